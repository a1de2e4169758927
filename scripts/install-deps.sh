#!/usr/bin/env bash
# Installs the Debian packages that building and running the intro need, and with
#   --test     those that the test suite needs (phoc, weston, XWayland, grim and wtype
#              for the compositor tests among them);
#   --capture  those that the capture tool needs (ffmpeg, and Xvfb for a run without a
#              display);
#   --mixcheck those that the mix check (tools/mixcheck) needs: ffmpeg, and numpy for the system's
#              python3;
#   --fuzz     those that scripts/fuzz.sh needs (clang and its libFuzzer runtime);
#   --coverage those that scripts/coverage.sh needs (clang, llvm-profdata and llvm-cov);
#   --aarch64  those that scripts/test-aarch64.sh needs: the cross compiler, qemu-user and
#              mmdebstrap, which makes the arm64 libraries a private folder of their own
#              (no arm64 architecture is added to dpkg, no arm64 package is installed here);
#   --package  those that scripts/package.sh needs for the .deb (dpkg-shlibdeps);
#   --package-check  those that its --check needs (lintian, mmdebstrap);
#   --release  those that scripts/release.sh needs: the cross compiler, mmdebstrap (the
#              bullseye sysroots), dpkg-dev (dpkg-source for GLFW's source package), ffmpeg
#              and Xvfb (the capture), zip;
#   --release-check  those that its --check needs besides: qemu-user, PulseAudio, the
#              Python modules of the end-to-end tests, and phoc with XWayland, grim, wtype
#              and PipeWire for the run as on a phone;
#   --bench    those that bench/run.sh compares against.
# Several may be given. Only packages that are missing are installed, and only packages
# for this machine's own architecture; no architecture is ever added to dpkg. As with any
# apt-get install, apt may upgrade installed packages of the same release that the new
# ones need (they are named in one line). It may not remove anything: when what is missing
# cannot be installed without a removal, nothing is installed and the packages apt would
# remove are named.
#   --list     prints the packages the other options name, one a line, and installs nothing.
set -euo pipefail

# GLFW is built from Debian's source package (scripts/glfw-source.sh: dpkg-source, patch)
# against the X11 extension headers it asks for.
packages=(build-essential cmake pkg-config dpkg-dev patch libgl-dev libglu1-mesa-dev
          libglvnd-dev libpulse-dev libstb-dev libx11-dev libxrandr-dev libxinerama-dev
          libxcursor-dev libxi-dev libgl1-mesa-dri x11-utils pulseaudio-utils)
list=0
for option in "$@"; do
  case $option in
    --test)
      packages+=(libgtest-dev googletest xvfb xauth pulseaudio python3-xlib python3-numpy
                 xdotool sox pipewire pipewire-pulse wireplumber dbus ffmpeg
                 desktop-file-utils phoc weston xwayland grim wtype) ;;
    --capture)
      packages+=(ffmpeg xvfb xauth) ;;
    --mixcheck)
      packages+=(python3-numpy ffmpeg) ;;
    --fuzz)
      packages+=(libgtest-dev googletest clang libclang-rt-14-dev) ;;
    --coverage)
      packages+=(libgtest-dev googletest clang libclang-rt-14-dev llvm-14) ;;
    --aarch64)
      packages+=(g++-aarch64-linux-gnu qemu-user mmdebstrap) ;;
    --package)
      packages+=(dpkg-dev file) ;;
    --package-check)
      packages+=(dpkg-dev file lintian mmdebstrap) ;;
    --release)
      packages+=(g++-aarch64-linux-gnu mmdebstrap dpkg-dev ffmpeg xvfb xauth zip unzip) ;;
    --release-check)
      packages+=(g++-aarch64-linux-gnu mmdebstrap dpkg-dev ffmpeg xvfb xauth zip unzip
                 qemu-user pulseaudio python3-xlib python3-numpy phoc xwayland grim wtype
                 pipewire pipewire-pulse wireplumber dbus pulseaudio-utils) ;;
    --bench)
      packages+=(xvfb xauth pulseaudio python3-xlib python3-numpy pipewire pipewire-pulse
                 wireplumber dbus libbenchmark-dev libopenmpt-dev openmpt123 libxmp-dev
                 mesa-utils time binutils tecnoballz-data) ;;
    --list) list=1 ;;
    *) echo "install-deps: unknown option $option" >&2; exit 2 ;;
  esac
done
if [ $list -eq 1 ]; then
  printf '%s\n' "${packages[@]}" | sort -u
  exit 0
fi

# A package counts as present when it is installed for this machine's own architecture
# (or for all); an installed copy for another architecture does not count.
native=$(dpkg --print-architecture)
installed() {
  { dpkg-query -W -f='${Architecture} ${db:Status-Abbrev}\n' "$1" 2>/dev/null || true; } |
    grep -qE "^($native|all) ii"
}
missing=()
for p in $(printf '%s\n' "${packages[@]}" | sort -u); do
  installed "$p" || missing+=("$p:$native")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]%:"$native"}"
# sudo clears the environment: the setting goes through env. Without a terminal (CI has
# no stdin) an upgraded package whose configuration file was edited here keeps the edited
# file instead of asking.
apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600
     -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold)
# Another apt run on the machine (unattended upgrades, apt's daily update and download)
# holds its locks for a while: wait. DPkg::Lock::Timeout covers dpkg's lock only; apt-get
# gives up at once on the lists' and the downloads' lock, before it changes anything, so
# then it runs again (for up to 10 minutes). Its output is shown as it comes.
apt_run() {  # apt_run ARGUMENTS...
  local waited=0 status locked line
  while :; do
    locked=0
    while IFS= read -r line || [ -n "$line" ]; do
      printf '%s\n' "$line"
      [[ $line != "E: Could not get lock"* ]] || locked=1
    done < <("${apt[@]}" "$@" 2>&1)
    status=0
    wait $! || status=$?
    [ $status -ne 0 ] || return 0
    [ $locked -eq 1 ] && [ $waited -lt 600 ] || return $status
    echo "install-deps: another apt run holds apt's lock; trying again in 10 s"
    sleep 10
    waited=$((waited + 10))
  done
}
apt_run update -q
# apt's plan first: "Inst name [installed version] (new version ...)" is an upgrade,
# "Remv name [version]" a removal.
if ! plan=$(apt-get install -s -q --no-install-recommends "${missing[@]}" 2>&1); then
  echo "install-deps: apt cannot install ${missing[*]%:"$native"}; nothing was installed:" >&2
  echo "$plan" >&2
  exit 1
fi
removals=$(sed -n 's/^Remv \([^ ]*\).*/\1/p' <<<"$plan" | tr '\n' ' ')
if [ -n "$removals" ]; then
  echo "install-deps: installing ${missing[*]%:"$native"} would remove ${removals% }; nothing" \
       "was installed. apt's plan:" >&2
  grep -E '^Remv ' <<<"$plan" >&2
  exit 1
fi
# "libc6 2.36-9+deb12u14 -> 2.36-9+deb12u15" for each upgrade in the plan.
upgrades=$(sed -n 's/^Inst \([^ ]*\) \[\([^]]*\)\] (\([^ ]*\) .*/\1 \2 -> \3/p' <<<"$plan" |
           paste -sd, - | sed 's/,/, /g')
# --no-remove: should the archive or the package set change between the plan and the
# install, apt stops rather than remove anything.
apt_run install -y -q --no-install-recommends --no-remove "${missing[@]}"
[ -z "$upgrades" ] || echo "install-deps: upgraded for the new packages: $upgrades"
