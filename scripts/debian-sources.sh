#!/usr/bin/env bash
# Prints one-line apt sources for another Debian release from this machine's own mirrors:
# every archive of this machine's apt sources that serves its own release (bookworm,
# bookworm-updates, bookworm-security, ...) is named again with CODENAME in its place.
# The release build's sysroots, the source package of GLFW and the test roots of other
# releases then come from the very mirrors this machine installs from. The security archive
# is left out: these roots are the release as published (its point release and -updates),
# which is what the program is built and tested against, and an old release's security
# archive need not be mirrored.
#   scripts/debian-sources.sh CODENAME [deb|deb-src]
set -euo pipefail
target=${1:?usage: debian-sources.sh CODENAME [deb|deb-src]}
type=${2:-deb}
. /etc/os-release
files=$("$(dirname "$0")/apt-sources.sh")
# "URI SUITE" for every suite of this machine's release, from one-line and deb822 files.
pairs=$(while read -r file; do
  case $file in
    *.sources)
      awk 'BEGIN { IGNORECASE = 1 }
           /^URIs:/ { uris = $0; sub(/^[^:]*:[ \t]*/, "", uris) }
           /^Suites:/ { suites = $0; sub(/^[^:]*:[ \t]*/, "", suites) }
           /^[ \t]*$/ { flush() }
           function flush(  u, s, nu, ns, i, j) {
             nu = split(uris, u, /[ \t]+/); ns = split(suites, s, /[ \t]+/)
             for (i = 1; i <= nu; i++) for (j = 1; j <= ns; j++) print u[i], s[j]
             uris = ""; suites = "" }
           END { flush() }' "$file" ;;
    *)
      sed -n 's/^deb[ \t]\+\(\[[^]]*\][ \t]\+\)\?\([^ \t]\+\)[ \t]\+\([^ \t]\+\).*/\2 \3/p' "$file" ;;
  esac
done <<<"$files")
found=0
while read -r uri suite; do
  case $suite in
    *-security) ;;
    "$VERSION_CODENAME"|"$VERSION_CODENAME"-*)
      echo "$type $uri ${suite/#$VERSION_CODENAME/$target} main"; found=1 ;;
  esac
done <<<"$pairs"
[ $found -eq 1 ] || { echo "debian-sources: no source of $VERSION_CODENAME to name $target from" >&2; exit 1; }
