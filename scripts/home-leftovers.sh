#!/usr/bin/env bash
# The test command's check that it wrote nothing into the account's home: the entries of
# ~/.cache, ~/.config and ~/.local, two levels deep (so ~/.cache/mesa_shader_cache, Mesa's
# shader cache, and a new folder inside one that was there, ~/.config/pulse/cookie too),
# and those three folders themselves. The home is the account's (getpwuid), not HOME:
# Mesa and libpulse find it so when XDG_CACHE_HOME or HOME do not name another.
#   home-leftovers.sh snapshot FILE
#       writes the entries' names to FILE;
#   home-leftovers.sh compare FILE
#       fails when an entry is there that FILE does not hold, giving their number and the
#       first three, one a line (all of them in FILE's name with -new for .txt). Every stage of the test command runs with a home and XDG
#       folders of its own: a new entry is a program that found the account's home anyway
#       (or another program of the session writing there meanwhile, which the list shows).
set -euo pipefail
home=$(getent passwd "$(id -u)" | cut -d: -f6)
entries() {
  local folder
  for folder in .cache .config .local; do
    [ -e "$home/$folder" ] || continue
    find "$home/$folder" -maxdepth 2 -printf '%p\n' 2>/dev/null | sed "s|^$home/|~/|"
  done | sort
}
case ${1:-} in
  snapshot) entries >"${2:?FILE}" ;;
  compare)
    new=$(entries | comm -13 "${2:?FILE}" - | grep -v '^$' || true)
    if [ -n "$new" ]; then
      list="${2%.txt}-new.txt"
      echo "$new" >"$list"
      echo "$home: $(wc -l <<<"$new") NEW in ~/.cache, ~/.config or ~/.local" \
           "(all in ${list#"$PWD/"}):" | cut -c1-100
      head -n 3 <<<"$new" | cut -c1-97 | sed 's/^/   /'
      exit 1
    fi
    echo "$home: nothing new in ~/.cache, ~/.config or ~/.local" ;;
  *) echo "usage: home-leftovers.sh snapshot|compare FILE" >&2; exit 2 ;;
esac
