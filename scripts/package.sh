#!/usr/bin/env bash
# The release package: builds the intro for release in build/package and makes
# build/package/intro_<version>_amd64.deb with cpack (its Depends from the libraries the
# program links against).
#   scripts/package.sh [--verbose] [--check]
# --check also: lintian on the package (no error and no warning may remain; its other
# findings are printed); the arm64 package
# from a cross build against the sysroot of scripts/test-aarch64.sh (made if missing),
# checked by lintian as well; and the install test: mmdebstrap makes a throwaway Debian
# root from this machine's apt sources, `apt-get install ./intro_*.deb` installs the
# package there, the installed /usr/bin/intro runs on a private Xvfb and PulseAudio and
# is photographed and ended with Escape, and `apt-get purge` removes it again
# (tests/package/installed_run.py). This machine's own package set is not touched.
# Each step prints one line; the output goes to build/logs/package-*.log.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/lib.sh"
source "$top/scripts/roots.sh"
take_verbose "$@"; set -- "${script_args[@]}"
check=0
[ "${1:-}" = --check ] && check=1
build="$top/build/package"
cross="$top/build/package-aarch64"
sysroot="$top/build/aarch64-sysroot"
# The presets package and package-aarch64 build with Debian's hardening (INTRO_HARDENING).
make_package() {  # make_package TREE PRESET [CMAKE OPTIONS...]
  local tree=$1 preset=$2
  shift 2
  rm -f "$tree"/intro_*.deb
  cmake -S "$top" --preset "$preset" "$@"
  cmake --build "$tree" -j"$jobs"
  (cd "$tree" && cpack)
  ls "$tree"/intro_*.deb
}

# lintian's errors and warnings fail; the rest (information, pedantic notes) is shown, the
# count of its notes (I:) on the stage's line. Its scratch files (mldbm-elf-*) go to a
# folder of the build tree, not the temporary folder.
lint() {
  local report scratch="$build/lintian-tmp" notes
  rm -rf "$scratch" && mkdir -p "$scratch"
  report=$(TMPDIR=$scratch lintian --display-info --pedantic "$1" 2>&1 |
             grep -v '^running with root privileges' || true)
  rm -rf "$scratch"
  echo "$report"
  notes=$(grep -c '^I: ' <<<"$report" || true)
  [ "$notes" -eq 0 ] || echo "lintian's notes (I:): $notes, in its log" >"$STAGE_NOTE"
  ! grep -qE '^[EW]: ' <<<"$report"
}

# The cross-built program needs the very libraries of this machine's (the dynamic loader,
# named by the program on arm64 only, is libc6's on both): then the Depends that
# dpkg-shlibdeps made here hold for it too.
cross_package() {
  local depends needed_host needed_cross
  depends=$(dpkg-deb -f "$build"/intro_*_amd64.deb Depends)
  needed_host=$(objdump -p "$build/src/frame/intro" |
                  awk '$1 == "NEEDED" && $2 !~ /^ld-linux/ { print $2 }' | sort)
  make_package "$cross" package-aarch64 "-DINTRO_PACKAGE_DEPENDS=$depends"
  needed_cross=$(aarch64-linux-gnu-objdump -p "$cross/src/frame/intro" |
                   awk '$1 == "NEEDED" && $2 !~ /^ld-linux/ { print $2 }' | sort)
  if [ "$needed_host" != "$needed_cross" ]; then
    echo "the arm64 program needs other libraries than this machine's:" >&2
    diff <(echo "$needed_host") <(echo "$needed_cross") >&2 || true
    return 1
  fi
  echo "both programs need: $(echo $needed_host); Depends: $depends"
}

# A throwaway root with apt, its downloads kept in build/package-cache for the next run.
install_test() {
  local cache="$top/build/package-cache" root="$build/root"
  . /etc/os-release
  mkdir -p "$cache"
  # mmdebstrap and the chroot of the run need root: through sudo for anyone else.
  debian_root "$root" "$VERSION_CODENAME" "$(dpkg --print-architecture)" apt host "" \
    --skip=essential/unlink \
    --setup-hook='mkdir -p "$1"/var/cache/apt/archives/' \
    --setup-hook="sync-in $cache /var/cache/apt/archives/" \
    --customize-hook="INTRO_ARTIFACTS=$build PYTHONPATH=$top/tests PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 $top/tests/package/installed_run.py \"\$1\" $(ls "$build"/intro_*_amd64.deb)" \
    --customize-hook="sync-out /var/cache/apt/archives $cache"
  as_root rm -rf "$root"
  [ "$(id -u)" -eq 0 ] || sudo chown -R -h "$(id -u):$(id -g)" "$cache" "$build"
}

deps=(--package)
[ $check -eq 0 ] || deps+=(--package-check)
need_packages package "${deps[@]}"
stage package-build "package: release build and cpack (build/package/intro_*_amd64.deb)" \
  make_package "$build" package
[ $check -eq 1 ] || exit 0

# lintian's findings other than its notes (I:), each on a line.
lint_report() {
  grep -E '^[A-HJ-Z]: ' "$INTRO_LOG_DIR/$1.log" | cut -c1-88 | sed 's/^/   lintian: /' || true
}
stage package-lintian "package: lintian on the amd64 package" lint "$build"/intro_*_amd64.deb
lint_report package-lintian
[ -d "$sysroot/usr/include" ] ||
  stage package-sysroot "package: arm64 sysroot (build/aarch64-sysroot)" \
    "$top/scripts/aarch64-sysroot.sh" "$sysroot"
stage package-arm64 "package: the arm64 package from the cross build (build/package-aarch64)" \
  cross_package
stage package-lintian-arm64 "package: lintian on the arm64 package" lint "$cross"/intro_*_arm64.deb
lint_report package-lintian-arm64
stage package-install "package: apt-get install into a throwaway root, run, purge" install_test
