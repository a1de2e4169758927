#!/usr/bin/env bash
# Makes the GLFW that every build of the intro links statically: Debian 12's source package
# of GLFW 3.3.8, unpacked with Debian's own patches applied and then ours, in the order
# packaging/glfw/series names them, into FOLDER. The source package is fetched with
# apt-get source through a private sources list (deb-src lines for this machine's mirrors)
# and private lists in FOLDER.apt; nothing of this machine's apt state is touched.
# FOLDER/.intro-patches holds the checksums of the patches applied: a folder made with
# other patches is made again, one made with these is left as it is.
#   scripts/glfw-source.sh FOLDER
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/roots.sh"
dest=${1:?usage: glfw-source.sh FOLDER}
patches="$top/packaging/glfw"
suite=bookworm   # GLFW 3.3.8
wanted=$(cd "$patches" && sha256sum series $(cat series))
if [ -f "$dest/.intro-patches" ] && [ "$(cat "$dest/.intro-patches")" = "$wanted" ]; then
  exit 0
fi

apt="$dest.apt"
opts=(-o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts=/nonexistent
      -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache" -o Debug::NoLocking=1 -q)
if ! compgen -G "$apt/src/glfw3_3.3.8-*.dsc" >/dev/null; then
  rm -rf "$apt"
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/src"
  debian_sources "$suite" deb-src >"$apt/sources.list"
  apt-get "${opts[@]}" update
  (cd "$apt/src" && apt-get "${opts[@]}" source --download-only glfw3=3.3.8-1)
fi
# Unpacked beside the source package, where dpkg-source also leaves its upstream tarball.
new="$apt/src/glfw"
rm -rf "$dest" "$new"
dpkg-source --no-check -x "$apt"/src/glfw3_3.3.8-*.dsc "$new"
while read -r patch; do
  patch -d "$new" -p1 --no-backup-if-mismatch <"$patches/$patch"
done <"$patches/series"
printf '%s\n' "$wanted" >"$new/.intro-patches"
mv "$new" "$dest"
