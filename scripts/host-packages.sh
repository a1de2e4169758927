#!/usr/bin/env bash
# The test command's check that it left this machine's package set as it was.
#   host-packages.sh snapshot FILE
#       writes dpkg's foreign architectures, and each package's selection (as in
#       dpkg --get-selections), version and state, to FILE;
#   host-packages.sh compare BEFORE AFTER ALLOWED
#       fails unless AFTER has the same foreign architectures as BEFORE and every package
#       of BEFORE with the same selection, version and state; a package new in AFTER must
#       be one that ALLOWED names (one a line: what install-deps installs) or one that apt
#       installed as a dependency (marked automatic). Prints one line of what it found.
set -euo pipefail

snapshot() {
  {
    echo "foreign-architectures: $(dpkg --print-foreign-architectures | sort | tr '\n' ' ')"
    # name:arch, the selection (what dpkg --get-selections says), version, state
    dpkg-query -W -f='${Package}:${Architecture} ${db:Status-Want} ${Version} ${db:Status-Abbrev}\n' '*' |
      sed 's/ *$//' | grep -v ' un$' | sort
  } >"$1"
}

compare() {
  local before=$1 after=$2 allowed=$3 problems=() new=()
  local arch_before arch_after
  arch_before=$(sed -n 's/^foreign-architectures: *//p' "$before" | xargs)
  arch_after=$(sed -n 's/^foreign-architectures: *//p' "$after" | xargs)
  [ "$arch_before" = "$arch_after" ] ||
    problems+=("foreign architectures were '${arch_before:-none}', are '${arch_after:-none}'")

  local native auto
  native=$(dpkg --print-architecture)
  auto=$(apt-mark showauto 2>/dev/null | sed "/:/!s/\$/:$native/" | sort -u)
  local -A was=() now=()
  local name rest
  while read -r name rest; do was[$name]=$rest; done < <(grep -v '^foreign-architectures:' "$before")
  while read -r name rest; do now[$name]=$rest; done < <(grep -v '^foreign-architectures:' "$after")
  for name in "${!now[@]}"; do
    if [ -z "${was[$name]+set}" ]; then
      local bare=${name%:*}
      if grep -qxF "$bare" "$allowed" || grep -qxF "$name" <<<"$auto"; then
        new+=("$bare")
      else
        problems+=("$name appeared (${now[$name]}), named by nothing the test command installs")
      fi
    elif [ "${was[$name]}" != "${now[$name]}" ]; then
      problems+=("$name changed: was '${was[$name]}', is '${now[$name]}'")
    fi
  done
  for name in "${!was[@]}"; do
    [ -n "${now[$name]+set}" ] || problems+=("$name was removed (was '${was[$name]}')")
  done

  local count
  count=$(grep -vc '^foreign-architectures:' "$before")
  if [ ${#problems[@]} -gt 0 ]; then
    echo "host packages CHANGED:"
    printf '   %s\n' "${problems[@]}"
    return 1
  fi
  echo -n "host packages: the $count there before unchanged; foreign architectures as" \
          "before (${arch_before:-none})"
  if [ ${#new[@]} -gt 0 ]; then
    echo "; installed by install-deps: ${new[*]}"
  else
    echo "; nothing installed"
  fi
}

case ${1:-} in
  snapshot) snapshot "${2:?FILE}" ;;
  compare) compare "${2:?BEFORE}" "${3:?AFTER}" "${4:?ALLOWED}" ;;
  *) echo "usage: host-packages.sh snapshot FILE | compare BEFORE AFTER ALLOWED" >&2; exit 2 ;;
esac
