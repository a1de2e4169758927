#!/usr/bin/env bash
# The test command's check that it left this machine's package set as it was.
#   host-packages.sh snapshot FILE
#       writes the time, this machine's architecture, dpkg's foreign architectures, the
#       packages apt marks automatic, and each package's selection (as in
#       dpkg --get-selections), version and state, to FILE;
#   host-packages.sh compare START INSTALLED END ALLOWED [LIST]
#       START is taken when the test command starts, INSTALLED right after its install
#       stage (install-deps), END at its end; ALLOWED names what install-deps installs,
#       one a line. It prints in one line what the install stage installed and upgraded
#       (with LIST: how many, the names going into the file LIST, one a line),
#       and fails only for what the test command could have done wrong: a foreign
#       architecture added (or gone), a package removed by the install stage, or a package
#       that appeared, changed or went after it. A change after the install stage that
#       another apt run on this machine made (unattended upgrades, someone's apt-get) is
#       reported as such and does not fail; see changed_by_others below.
# Packages are named as apt names them: NAME for this machine's architecture and for
# architecture-independent packages (dpkg's NAME:all), NAME:ARCH for any other.
# HOST_PACKAGES_APT_HISTORY (default /var/log/apt/history.log) is apt's log that compare
# reads; tests give their own.
set -euo pipefail

snapshot() {
  local native
  native=$(dpkg --print-architecture)
  {
    echo "taken: $(date '+%Y-%m-%d %H:%M:%S')"
    echo "native: $native"
    echo "foreign-architectures: $(dpkg --print-foreign-architectures | sort | tr '\n' ' ')"
    apt-mark showauto 2>/dev/null | sed 's/^/auto: /'
    # name:arch, the selection (what dpkg --get-selections says), version, state
    dpkg-query -W -f='${Package}:${Architecture} ${db:Status-Want} ${Version} ${db:Status-Abbrev}\n' '*' |
      sed 's/ *$//' | grep -v ' un$'
  } | sort >"$1"
}

# field FILE NAME: the value of a snapshot's header field.
field() { sed -n "s/^$2: *//p" "$1" | xargs; }
# Reads a snapshot into the associative arrays named PACKAGES (apt's name -> "selection
# version state") and AUTO (apt's names of the automatic packages -> 1).
read_packages() {  # read_packages FILE PACKAGES AUTO
  local -n packages=$2 auto=$3
  local native name rest
  native=$(field "$1" native)
  while read -r name rest; do
    case $name in
      auto:) auto[${rest%":$native"}]=1 ;;
      taken: | native: | foreign-architectures:) ;;
      *)
        name=${name%:all}
        packages[${name%":$native"}]=$rest ;;
    esac
  done <"$1"
}

# A change after the install stage is put down to another process when apt's history
# log has an entry that started after the INSTALLED snapshot and names the package with
# the change: upgraded, downgraded or installed to the version now there, or removed or
# purged. The test command runs apt on this machine only in its install stage, through
# install-deps, before that snapshot; its later stages make throwaway roots, whose apt
# logs into the root. An entry with install-deps' own command line (its
# "--no-install-recommends --no-remove") is still the test command's: a script that ran
# install-deps again. A change with no such entry (dpkg run by hand, as a script would do
# it, or a package's state changed otherwise) is the test command's as well.
# Prints "name|how|when|command line" for each change of another apt run.
changed_by_others() {  # changed_by_others SINCE NATIVE
  local history=${HOST_PACKAGES_APT_HISTORY:-/var/log/apt/history.log}
  [ -r "$history" ] || return 0
  awk -v since="$1" -v native="$2" '
    function name(full) { sub(":(" native "|all)$", "", full); return full }
    /^Start-Date: / { when = $2 " " $3; command = ""; next }
    /^Commandline: / { command = substr($0, 14); next }
    /^(Install|Upgrade|Downgrade|Reinstall|Remove|Purge): / {
      if (when < since || command ~ /--no-install-recommends --no-remove/) next
      how = $1; sub(":", "", how)
      line = substr($0, length($1) + 2)
      # "name:arch (version)", "name:arch (old, new)", "name:arch (version, automatic)"
      while (match(line, /[^ ,()]+ \([^)]*\)/)) {
        entry = substr(line, RSTART, RLENGTH); line = substr(line, RSTART + RLENGTH)
        split(entry, part, " \\(")
        versions = part[2]; sub(/\)$/, "", versions); sub(/, automatic$/, "", versions)
        n = split(versions, v, ", ")
        print name(part[1]) "|" how "|" v[n] "|" when "|" command
      }
    }' "$history"
}

compare() {
  local start=$1 installed=$2 end=$3 allowed=$4 list=$5 problems=() others=()
  local arch_start arch_end native since
  arch_start=$(field "$start" foreign-architectures)
  arch_end=$(field "$end" foreign-architectures)
  native=$(field "$start" native)
  since=$(field "$installed" taken)
  [ "$arch_start" = "$arch_end" ] ||
    problems+=("foreign architectures were '${arch_start:-none}', are '${arch_end:-none}'")

  local -A was=() mid=() now=() auto_mid=() auto_now=() auto_was=()
  read_packages "$start" was auto_was
  read_packages "$installed" mid auto_mid
  read_packages "$end" now auto_now

  # The install stage: what it installed and upgraded (listed), what it removed (fails).
  local name new=() upgraded=() unnamed=()
  for name in $(printf '%s\n' "${!mid[@]}" | sort); do
    if [ -z "${was[$name]+set}" ]; then
      new+=("$name")
      grep -qxF "${name%:*}" "$allowed" || [ -n "${auto_mid[$name]+set}" ] ||
        unnamed+=("$name")
    elif [ "${was[$name]}" != "${mid[$name]}" ]; then
      upgraded+=("$name $(cut -d' ' -f2 <<<"${was[$name]}") -> $(cut -d' ' -f2 <<<"${mid[$name]}")")
    fi
  done
  for name in "${!was[@]}"; do
    [ -n "${mid[$name]+set}" ] ||
      problems+=("$name was removed by the install stage (was '${was[$name]}')")
  done

  # After the install stage: every change is the test command's unless another apt run
  # made it.
  local -A other=()
  local how version when command
  while IFS='|' read -r name how version when command; do
    other[$name]="$how|$version|$when|$command"
  done < <(changed_by_others "$since" "$native")
  local after
  explained() {  # explained NAME NOW ("selection version state" now, or empty)
    [ -n "${other[$1]+set}" ] || return 1
    IFS='|' read -r how version when command <<<"${other[$1]}"
    local now_version now_state
    read -r _ now_version now_state <<<"$2"
    case $how in
      # A removal leaves the configuration files (state rc), a purge nothing.
      Remove) [ -z "$2" ] || [ "$now_state" = rc ] ;;
      Purge) [ -z "$2" ] ;;
      *) [ "$version" = "$now_version" ] ;;
    esac
  }
  for name in $(printf '%s\n' "${!now[@]}" "${!mid[@]}" | sort -u); do
    if [ -z "${mid[$name]+set}" ]; then
      after="appeared ('${now[$name]}')"
    elif [ -z "${now[$name]+set}" ]; then
      after="was removed (was '${mid[$name]}')"
    elif [ "${mid[$name]}" != "${now[$name]}" ]; then
      after="changed: was '${mid[$name]}', is '${now[$name]}'"
    else
      continue
    fi
    if explained "$name" "${now[$name]:-}"; then
      others+=("$name $after: by another apt run at $when ($command)")
    else
      problems+=("$name $after after the install stage")
    fi
  done

  if [ -n "$list" ]; then
    { printf 'installed by install-deps: %s\n' "${new[@]}"
      printf 'upgraded: %s\n' "${upgraded[@]}"; } | grep -v ': $' >"$list" || true
    echo "host packages: ${#new[@]} installed by install-deps, ${#upgraded[@]} upgraded" \
         "(listed in ${list#"$PWD/"})"
  else
    local installs="installed by install-deps: ${new[*]:-nothing}"
    [ ${#upgraded[@]} -eq 0 ] || installs+="; upgraded: $(printf '%s, ' "${upgraded[@]}" | sed 's/, $//')"
    echo "host packages: $installs"
  fi
  [ ${#unnamed[@]} -eq 0 ] ||
    echo "host packages: new in the install stage but named by nothing install-deps installs (another process?): ${unnamed[*]}"
  [ ${#others[@]} -eq 0 ] || {
    echo "host packages: changed during the run by another apt run, not by the test command:"
    printf '   %s\n' "${others[@]}"
  }
  if [ ${#problems[@]} -gt 0 ]; then
    echo "host packages CHANGED:"
    printf '   %s\n' "${problems[@]}"
    return 1
  fi
  local but=""
  [ ${#others[@]} -eq 0 ] || but=" but for the ${#others[@]} above"
  echo "host packages: the ${#mid[@]} after the install stage unchanged$but;" \
       "foreign architectures as before (${arch_start:-none})"
}

case ${1:-} in
  snapshot) snapshot "${2:?FILE}" ;;
  compare) compare "${2:?START}" "${3:?INSTALLED}" "${4:?END}" "${5:?ALLOWED}" "${6:-}" ;;
  *) echo "usage: host-packages.sh snapshot FILE | compare START INSTALLED END ALLOWED [LIST]" >&2
     exit 2 ;;
esac
