# Run by cpack after it has packed the Windows .zip. cpack stores the files in
# the order in which the file system lists its folder, which differs from one
# file system to another, and with the access and change times of the files.
# The .zip is packed again from the same folder by Info-ZIP's zip, with the
# names sorted, every time at SOURCE_DATE_EPOCH and no extra fields (owner,
# further times), so that it is the same wherever it is built.
get_filename_component(folder_name "${CPACK_TEMPORARY_DIRECTORY}" NAME)
get_filename_component(parent "${CPACK_TEMPORARY_DIRECTORY}" DIRECTORY)
file(GLOB_RECURSE names LIST_DIRECTORIES false RELATIVE "${parent}" "${CPACK_TEMPORARY_DIRECTORY}/*")
list(SORT names)
list(JOIN names "\n" listing)
file(WRITE "${parent}/${folder_name}.names" "${listing}\n")
execute_process(COMMAND touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" ${names}
  WORKING_DIRECTORY "${parent}" COMMAND_ERROR_IS_FATAL ANY)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  file(REMOVE "${package}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC zip -q -X -D "${package}" -@
    INPUT_FILE "${folder_name}.names" WORKING_DIRECTORY "${parent}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
