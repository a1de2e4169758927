# Sourced by the scripts that need a Debian root or sysroot: the mirrors they come from and
# the one routine that makes them with mmdebstrap. Every root comes from the very archives
# this machine installs from; nothing is installed into this machine's dpkg and no
# architecture is added to it.
#   host_source_files
#       prints the files of this machine's apt sources, one a line, one-line and deb822
#       files alike, for mmdebstrap to read as its mirrors;
#   debian_sources CODENAME [deb|deb-src]
#       prints one-line apt sources for another Debian release from this machine's own
#       mirrors: every archive of this machine's apt sources that serves its own release
#       (bookworm, bookworm-updates, ...) named again with CODENAME in its place. The
#       security archive is left out: these roots are the release as published (its point
#       release and -updates), which is what the program is built and tested against, and
#       an old release's security archive need not be mirrored;
#   main_suite_source
#       prints "deb MIRROR CODENAME main": this machine's release's main suite alone (its
#       packages as the release was cut, older than its updates), from the archive this
#       machine takes it from;
#   debian_root [--keep] [--sysroot] FOLDER SUITE ARCH VARIANT SOURCES PACKAGES [OPTION...]
#       makes FOLDER afresh with mmdebstrap (as root: through sudo for anyone else) from
#       SOURCES: host (host_source_files), release (debian_sources SUITE) or main
#       (main_suite_source), with PACKAGES (comma-separated, or empty) and mmdebstrap's
#       OPTIONs (hooks, --skip);
#       --keep     FOLDER.packages records SUITE ARCH VARIANT PACKAGES, and a root made
#                  before from the same is used again (a changed list makes it afresh);
#       --sysroot  a folder that builds read from outside: handed to the caller, its
#                  absolute symbolic links (usr/lib/aarch64-linux-gnu/libm.so -> /lib/...,
#                  which would point into this machine's own folders, where the linker
#                  finds nothing and falls back to the static archive) pointed at their
#                  targets inside it.
# Prints one line: the root, made or up to date, and what it holds.

declare -F as_root >/dev/null || source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

host_source_files() {
  local file found=0
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    if [ -s "$file" ]; then echo "$file"; found=1; fi
  done
  [ $found -eq 1 ] || { echo "roots: no apt sources found" >&2; return 1; }
}

debian_sources() {  # debian_sources CODENAME [deb|deb-src]
  local target=${1:?usage: debian_sources CODENAME [deb|deb-src]} type=${2:-deb}
  local files pairs uri suite found=0 VERSION_CODENAME
  VERSION_CODENAME=$(. /etc/os-release && echo "$VERSION_CODENAME")
  files=$(host_source_files)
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
  while read -r uri suite; do
    case $suite in
      *-security) ;;
      "$VERSION_CODENAME"|"$VERSION_CODENAME"-*)
        echo "$type $uri ${suite/#$VERSION_CODENAME/$target} main"; found=1 ;;
    esac
  done <<<"$pairs"
  [ $found -eq 1 ] || { echo "roots: no source of $VERSION_CODENAME to name $target from" >&2; return 1; }
}

main_suite_source() {
  local codename mirror
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  mirror=$(apt-cache policy | awk -v suite="$codename/main" \
             '$2 ~ /^https?:/ && $3 == suite { print $2; exit }')
  [ -n "$mirror" ] || { echo "roots: no $codename/main in apt's sources" >&2; return 1; }
  echo "deb $mirror $codename main"
}

debian_root() {
  local keep=0 sysroot=0
  while :; do
    case ${1:-} in
      --keep) keep=1; shift ;;
      --sysroot) sysroot=1; shift ;;
      *) break ;;
    esac
  done
  local folder=${1:?} suite=${2:?} arch=${3:?} variant=${4:?} kind=${5:?} include=$6
  shift 6
  local stamp="$folder.packages" wanted="$suite $arch $variant${include:+ $include}" sources
  if [ $keep -eq 1 ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ] &&
     [ -d "$folder/usr/lib" ]; then
    echo "$folder: up to date ($wanted)"
    return 0
  fi
  case $kind in
    host) sources=$(host_source_files) ;;
    release) sources=$(debian_sources "$suite") ;;
    main) sources=$(main_suite_source) ;;
    *) echo "roots: unknown sources $kind" >&2; return 2 ;;
  esac
  local mirrors packages=()
  mapfile -t mirrors <<<"$sources"
  [ -z "$include" ] || packages=(--include="$include")
  as_root rm -rf --one-file-system "$folder" "$stamp"
  mkdir -p "$(dirname "$folder")"
  as_root mmdebstrap --variant="$variant" --architectures="$arch" "${packages[@]}" \
    "$@" "$suite" "$folder" "${mirrors[@]}"
  if [ $sysroot -eq 1 ]; then
    [ "$(id -u)" -eq 0 ] || sudo chown -R -h "$(id -u):$(id -g)" "$folder"
    local link
    find "$folder" -type l -lname '/*' -print0 |
      while IFS= read -r -d '' link; do
        ln -sfnr "$folder$(readlink "$link")" "$link"
      done
  fi
  [ $keep -eq 0 ] || echo "$wanted" >"$stamp"
  echo "$folder: made ($wanted)"
}
