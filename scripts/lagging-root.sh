#!/usr/bin/env bash
# The install step on a machine that is behind on its updates: mmdebstrap makes a
# throwaway Debian root from the release's main suite alone (its packages as the release
# was cut, older than the updates and security suites), this machine's own apt sources
# and apt settings are then added to it, and install-deps.sh runs inside it (chroot, with
# /proc, /sys, /dev and a tmpfs on /tmp and /run) with every option that scripts/test.sh
# gives it (test_command_deps of scripts/lib.sh). It must end with status 0, remove
# nothing, add no dpkg architecture, and name in its "upgraded for the new packages" line
# every package that it upgraded; and the test command's host check (host-packages.sh)
# must pass on that first install.
#   scripts/lagging-root.sh [--summary FILE] [ROOT]
# ROOT defaults to build/lagging-root, removed afterwards. The downloads are kept in
# build/lagging-cache for the next run. Prints what it upgraded, and writes the two lines
# that say so (the packages' count, the upgrades) into FILE as well.
set -euo pipefail
# mount and chroot need root: as anyone else, the script runs again through sudo (and
# hands its download cache back at the end).
[ "$(id -u)" -eq 0 ] || exec sudo bash "$0" "$@"
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/lib.sh"
source "$top/scripts/roots.sh"
summary=""
if [ "${1:-}" = --summary ]; then summary=${2:?usage: lagging-root.sh [--summary FILE] [ROOT]}; shift 2; fi
root=${1:-$top/build/lagging-root}
cache="$top/build/lagging-cache"
deps=("${test_command_deps[@]}")
. /etc/os-release

# Whatever happens, nothing stays mounted below the root and the root goes away. The
# mounts are undone deepest first; --one-file-system keeps rm out of anything that would
# still be mounted.
cleanup() {
  local status=$? mount
  while read -r mount; do
    umount -l "$mount" || status=1
  done < <(findmnt -rn -o TARGET | grep -F "$root/" | sort -r || true)
  rm -rf --one-file-system "$root"
  [ ! -e "$root" ] || { echo "lagging-root: $root could not be removed" >&2; status=1; }
  exit $status
}
trap cleanup EXIT
trap 'exit 130' INT TERM
mkdir -p "$cache"
debian_root "$root" "$VERSION_CODENAME" "$(dpkg --print-architecture)" minbase main "" \
  --skip=essential/unlink \
  --setup-hook='mkdir -p "$1"/var/cache/apt/archives/' \
  --setup-hook="sync-in $cache /var/cache/apt/archives/"

# This machine's sources (and the settings with which it reaches them) replace the
# root's own, which name the main suite alone.
rm -f "$root/etc/apt/sources.list"
for folder in sources.list.d apt.conf.d trusted.gpg.d preferences.d; do
  [ -d "/etc/apt/$folder" ] && cp -a "/etc/apt/$folder/." "$root/etc/apt/$folder/"
done
[ -e /etc/apt/sources.list ] && cp -a /etc/apt/sources.list "$root/etc/apt/"
# The root keeps what it downloads, for the next run's cache (this machine's settings
# may say to throw it away).
rm -f "$root/etc/apt/apt.conf.d/docker-clean"

mount -t proc proc "$root/proc"
mount -t sysfs sysfs "$root/sys"
mount --rbind /dev "$root/dev"
mount --make-rslave "$root/dev"
mount -t tmpfs tmpfs "$root/tmp"
mount -t tmpfs tmpfs "$root/run"
cp "$top/scripts/install-deps.sh" "$top/scripts/host-packages.sh" "$root/tmp/"
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root "$@"; }

in_root bash /tmp/host-packages.sh snapshot /tmp/before.txt
status=0
in_root bash /tmp/install-deps.sh "${deps[@]}" >"$root/tmp/install.log" 2>&1 || status=$?
in_root bash /tmp/host-packages.sh snapshot /tmp/after.txt
# The test command's own last check on this first install (the root's apt log its
# history): it must pass, and find every new package named by install-deps or marked
# automatic (as apt names it: an architecture-independent one too).
in_root bash /tmp/install-deps.sh --list "${deps[@]}" >"$root/tmp/allowed.txt"
in_root bash /tmp/host-packages.sh snapshot /tmp/end.txt
host_check=0
in_root bash /tmp/host-packages.sh compare /tmp/before.txt /tmp/after.txt /tmp/end.txt \
  /tmp/allowed.txt >"$root/tmp/host-check.log" 2>&1 || host_check=$?
cp -a "$root/var/cache/apt/archives/." "$cache/" 2>/dev/null || true
rm -f "$cache/lock"; rm -rf "$cache/partial"
[ -z "${SUDO_UID:-}" ] || chown -R "$SUDO_UID:${SUDO_GID:-$SUDO_UID}" "$cache"
echo "lagging-root: install-deps.sh ${deps[*]} in a $VERSION_CODENAME root from the main" \
     "suite alone, with this machine's sources added: exit status $status"
tail -n 5 "$root/tmp/install.log" | sed 's/^/   | /'
[ $status -eq 0 ] || exit 1

# What the install did, from the two snapshots: removals, architectures, and upgrades,
# each of which install-deps must have named.
upgraded_line=$(sed -n 's/^install-deps: upgraded for the new packages: //p' "$root/tmp/install.log")
problems=0
if [ $host_check -ne 0 ] || grep -q 'named by nothing' "$root/tmp/host-check.log"; then
  echo "lagging-root: host-packages.sh compare on the root's first install (status $host_check):"
  cut -c1-300 "$root/tmp/host-check.log" | sed 's/^/   | /'
  problems=1
else
  echo "lagging-root: host-packages.sh compare on the root's first install passed:" \
       "$(tail -n 1 "$root/tmp/host-check.log")"
fi
arch_before=$(sed -n 's/^foreign-architectures: *//p' "$root/tmp/before.txt" | xargs)
arch_after=$(sed -n 's/^foreign-architectures: *//p' "$root/tmp/after.txt" | xargs)
if [ "$arch_before" != "$arch_after" ]; then
  echo "lagging-root: foreign architectures were '${arch_before:-none}', are '${arch_after:-none}'"
  problems=1
fi
declare -A was=()
while read -r name _ version _; do was[$name]=$version; done < <(grep -E '^[^ ]+:[^ ]+ ' "$root/tmp/before.txt")
declare -A now=()
upgraded=()
while read -r name _ version _; do
  now[$name]=$version
  if [ -n "${was[$name]+set}" ] && [ "${was[$name]}" != "$version" ]; then
    upgraded+=("${name%:*} ${was[$name]} -> $version")
    if ! grep -qF "${name%:*} ${was[$name]} -> $version" <<<"$upgraded_line"; then
      echo "lagging-root: ${name%:*} went from ${was[$name]} to $version, unnamed by install-deps"
      problems=1
    fi
  fi
done < <(grep -E '^[^ ]+:[^ ]+ ' "$root/tmp/after.txt")
for name in "${!was[@]}"; do
  if [ -z "${now[$name]+set}" ]; then
    echo "lagging-root: $name was removed"
    problems=1
  fi
done
{
  echo "lagging-root: ${#was[@]} packages before, ${#now[@]} after, ${#upgraded[@]} upgraded;" \
       "foreign architectures: ${arch_after:-none}"
  [ ${#upgraded[@]} -eq 0 ] ||
    echo "lagging-root: upgraded: $(printf '%s\n' "${upgraded[@]}" | sort | paste -sd, - | sed 's/,/, /g')"
} | if [ -n "$summary" ]; then tee "$summary"; else cat; fi
[ -z "$summary" ] || [ -z "${SUDO_UID:-}" ] || chown "$SUDO_UID:${SUDO_GID:-$SUDO_UID}" "$summary"
[ $problems -eq 0 ]
