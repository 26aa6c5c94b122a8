# Writes the Debian package's changelog.gz from CHANGELOG.md: one Debian
# changelog entry for each released version (the "Unreleased" section is left
# out), its date taken from the section's heading, so that the file is the
# same for every build of one commit. Run with cmake -P and
#   -D changelog=<CHANGELOG.md> -D output=<changelog.gz> -D maintainer=<name <address>>
file(STRINGS "${changelog}" lines ENCODING UTF-8)
set(text "")
set(entry_end "")
set(in_release OFF)
foreach(line IN LISTS lines)
  if(line MATCHES "^## ([0-9][^ ]*) - ([0-9]+-[0-9]+-[0-9]+)$")
    string(APPEND text "${entry_end}")
    set(version ${CMAKE_MATCH_1})
    execute_process(COMMAND date -u -d "${CMAKE_MATCH_2}" "+%a, %d %b %Y %H:%M:%S +0000"
      OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    string(APPEND text "patchcmp (${version}) unstable; urgency=medium\n\n")
    set(entry_end "\n -- ${maintainer}  ${date}\n\n")
    set(in_release ON)
  elseif(line MATCHES "^## ")
    set(in_release OFF)
  elseif(in_release AND line MATCHES "^- (.*)")
    string(APPEND text "  * ${CMAKE_MATCH_1}\n")
  elseif(in_release AND line MATCHES "^  +(.*)")
    string(APPEND text "    ${CMAKE_MATCH_1}\n")
  elseif(in_release AND line MATCHES ".")
    string(APPEND text "  ${line}\n")
  endif()
endforeach()
string(APPEND text "${entry_end}")
string(REGEX REPLACE "\n\n+" "\n\n" text "${text}")
string(REGEX REPLACE "\n+$" "\n" text "${text}")

get_filename_component(plain "${output}" NAME_WLE)
get_filename_component(folder "${output}" DIRECTORY)
file(WRITE "${folder}/${plain}" "${text}")
execute_process(COMMAND gzip -9n -c "${folder}/${plain}" OUTPUT_FILE "${output}"
  COMMAND_ERROR_IS_FATAL ANY)
