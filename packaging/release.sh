#!/usr/bin/env bash
# make release: every release file of the current commit, into dist/ at the top
# of the clone and nothing else there:
#   patchcmp-<version>.tar.gz                  the source, with its time stamp
#   patchcmp_<version>_{amd64,arm64,armhf}.deb Debian packages
#   patchcmp-<version>-linux-{x86_64,aarch64,armhf}.tar.gz
#                                              static programs for any Linux
#                                              (patchcmp1, patchcmp2, vkptool)
#   patchcmp-<version>-win64.zip               the Windows programs
#   SHA256SUMS                                 for sha256sum -c
# Everything is built from the source archive's own files, and every time stamp
# is the commit's (SOURCE_DATE_EPOCH), so that two runs from two clones of one
# commit give the same files. PATCHCMP_MAINTAINER names the packages'
# maintainer. Needs git, the cross compilers, mingw-w64 and zip (.ci/run
# installs them).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
# The source archive is made from the commit, which an unpacked archive has not.
git rev-parse --verify -q HEAD >/dev/null 2>&1 ||
  { echo "release: make release needs a git clone; in an unpacked source archive, make build and make test" >&2; exit 1; }
version=$(sed -n 's/^project(patchcmp VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "release: no version in CMakeLists.txt" >&2; exit 1; }
epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export SOURCE_DATE_EPOCH=$epoch
maintainer=${PATCHCMP_MAINTAINER:-patchcmp maintainers <maintainers@patchcmp.invalid>}
jobs=$(nproc 2>/dev/null || echo 2)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf dist
mkdir dist

# A build step's output goes to a log, shown when the step fails.
quietly() {
  "$@" >"$work/step.log" 2>&1 || { cat "$work/step.log" >&2; return 1; }
}

# Files in a fixed order, owned by nobody in particular, at the commit's time.
pack() {  # folder-parent folder-name archive
  find "$1/$2" -type d -exec chmod 0755 {} +
  tar --sort=name --mtime="@$epoch" --owner=0 --group=0 --numeric-owner --format=gnu \
    -C "$1" -cf - "$2" | gzip -9n > "$3"
}

# The source: the commit's files and the time stamp, which a build of the
# unpacked archive takes for its packages.
source_name=patchcmp-$version
git archive --format=tar --prefix="$source_name/" HEAD | tar -x -C "$work"
echo "$epoch" > "$work/$source_name/SOURCE_DATE_EPOCH"
find "$work/$source_name" -type f -exec chmod u+rw,go+r,go-w {} +
pack "$work" "$source_name" "dist/$source_name.tar.gz"
src=$work/$source_name

# The Debian packages, for this machine and cross-built for ARM.
for target in native aarch64-linux-gnu arm-linux-gnueabihf; do
  toolchain=()
  [ "$target" = native ] || toolchain=("-DCMAKE_TOOLCHAIN_FILE=$src/cmake/$target.cmake")
  build=$work/deb-$target
  quietly cmake -S "$src" -B "$build" -DBUILD_TESTING=OFF "-DPATCHCMP_MAINTAINER=$maintainer" "${toolchain[@]}"
  quietly cmake --build "$build" --parallel "$jobs"
  (cd "$build" && quietly cpack)
  cp "$build"/patchcmp_*.deb dist/
done

# Static programs in a folder with their manual pages and documents.
for target in native:x86_64 aarch64-linux-gnu:aarch64 arm-linux-gnueabihf:armhf; do
  triplet=${target%%:*}
  arch=${target#*:}
  toolchain=()
  [ "$triplet" = native ] || toolchain=("-DCMAKE_TOOLCHAIN_FILE=$src/cmake/$triplet.cmake")
  build=$work/static-$arch
  quietly cmake -S "$src" -B "$build" -DBUILD_TESTING=OFF -DPATCHCMP_STATIC=ON "${toolchain[@]}"
  quietly cmake --build "$build" --parallel "$jobs"
  quietly cmake --install "$build" --prefix "$build/stage" --strip
  folder=patchcmp-$version-linux-$arch
  mkdir -p "$work/$folder"
  install -m 0755 "$build/stage/bin/patchcmp1" "$build/stage/bin/patchcmp2" "$build/stage/bin/vkptool" "$work/$folder/"
  install -m 0644 "$build/man/patchcmp1.1" "$build/man/patchcmp2.1" "$build/man/vkptool.1" "$build/release/README.md" "$src/LICENSE" \
    "$src/CHANGELOG.md" "$work/$folder/"
  pack "$work" "$folder" "dist/$folder.tar.gz"
done

# The Windows programs.
build=$work/windows
quietly cmake -S "$src" -B "$build" -DBUILD_TESTING=OFF -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-x86_64.cmake"
quietly cmake --build "$build" --parallel "$jobs"
(cd "$build" && quietly cpack)
cp "$build"/patchcmp-*-win64.zip dist/

(cd dist && sha256sum -- * > SHA256SUMS)
ls -l dist
