#!/usr/bin/env bash
# The test command's check that it left nothing of its own in the temporary folder.
#   tmp-leftovers.sh snapshot FILE [FOLDER]
#       writes the names of FOLDER's (default /tmp) top-level entries to FILE;
#   tmp-leftovers.sh compare FILE [FOLDER]
#       fails when FOLDER holds an entry that FILE does not and that is named as the test
#       command's own scratch folders and files are: intro-* (the tests' homes, servers'
#       run folders, captures, installs), mixcheck.* (the mix check), mldbm-elf-*
#       (lintian's, which package.sh sends to the build tree), and an X server's
#       .X<N>-lock whose server is no longer running (one that was killed without
#       cleaning up). /tmp/.X11-unix, new and holding no running X server's socket, is
#       named as the test command's X servers' own, and does not fail. Other new entries
#       are another process's (this
#       folder is shared by everything on the machine): they are named, and do not fail.
#       So is an entry that a running process still works in (its current folder or an
#       open file lies inside, or its environment names it: a server's HOME or
#       XDG_RUNTIME_DIR): when compare runs, every process of the test command but the
#       ones running this check has ended, so such an entry belongs to another run on this
#       machine. (Where other runs of these tests share the machine, a folder that one of
#       them left behind looks like ours.)
set -euo pipefail
folder=${3:-/tmp}
in_use=""
ours() {  # ours NAME: 0 when NAME is one of the test command's leftovers
  grep -qxF -- "$1" <<<"$in_use" && return 1
  case $1 in
    intro-* | mixcheck.* | mldbm-elf-*) return 0 ;;
    .X[0-9]*-lock)
      local pid
      pid=$(tr -dc '0-9' <"$folder/$1" 2>/dev/null || true)
      [ -z "$pid" ] || ! kill -0 "$pid" 2>/dev/null ;;
    *) return 1 ;;
  esac
}
# The X socket folder, when new: the test command's X servers made it (Xvfb does when it
# is missing) when it holds no socket of a running X server (its .X<N>-lock names a
# live process).
x_sockets_ended() {
  local socket pid
  for socket in "$folder/.X11-unix"/X*; do
    [ -e "$socket" ] || continue
    pid=$(tr -dc '0-9' <"$folder/.X${socket##*/X}-lock" 2>/dev/null || true)
    [ -z "$pid" ] || ! kill -0 "$pid" 2>/dev/null || return 1
  done
  return 0
}
# One line: WHAT and the names; names too many for a line go into a file beside FILE,
# the line giving their number and the file, the first three following, one a line.
names() {  # names WHAT FILE KIND NAME...
  local what=$1 list="${2%.txt}-$3.txt" joined
  shift 3
  joined="$*"
  if [ ${#joined} -le 60 ]; then echo "$folder: $what: $joined"; return; fi
  printf '%s\n' "$@" >"$list"
  echo "$folder: $what: $# (all in ${list#"$PWD/"}):"
  printf '%s\n' "${@:1:3}" | cut -c1-97 | sed 's/^/   /'
}
case ${1:-} in
  snapshot) ls -A "$folder" >"${2:?FILE}" ;;
  compare)
    leftovers=() others=()
    # This check's own process and those that started it do not count (the parent's
    # number is the second field after the name in parentheses, which may hold spaces).
    self=" " pid=$$
    while [ "$pid" -gt 1 ]; do
      self+="$pid "
      pid=$(awk -F') ' '{ split($NF, f, " "); print f[2] }' "/proc/$pid/stat" 2>/dev/null || echo 1)
    done
    # The list of processes is taken here, in this shell, before the scan starts any
    # process of its own: those inherit this check's environment and current folder (a
    # PULSE_SERVER or TMPDIR that names one of our folders), which would make the very
    # leftover they name look in use.
    in_use=""
    for process in /proc/[0-9]*; do
      [[ $self != *" ${process#/proc/} "* ]] || continue
      in_use+=$(
        find "$process/cwd" "$process/fd" -maxdepth 1 -lname "$folder/*" -printf '%l\n' 2>/dev/null
        tr '\0' '\n' 2>/dev/null <"$process/environ" | grep -oE "$folder/[^/:]+" || true
      )$'\n'
    done
    in_use=$(sed "s|^$folder/||; s|/.*||" <<<"$in_use" | sort -u)
    x_folder=0
    while read -r name; do
      if [ "$name" = .X11-unix ] && x_sockets_ended; then x_folder=1
      elif ours "$name"; then leftovers+=("$name")
      else others+=("$name"); fi
    done < <(ls -A "$folder" | grep -vxF -f "${2:?FILE}" || true)
    [ $x_folder -eq 0 ] || echo "$folder/.X11-unix: made by the test command's X servers" \
      "(empty again; the next X server would make it)"
    [ ${#others[@]} -eq 0 ] ||
      names "new since the start, not the test command's" "$2" others "${others[@]}"
    if [ ${#leftovers[@]} -gt 0 ]; then
      names "LEFT BEHIND by the test command" "$2" left "${leftovers[@]}"
      exit 1
    fi
    echo "$folder: nothing of the test command's left" ;;
  *) echo "usage: tmp-leftovers.sh snapshot|compare FILE [FOLDER]" >&2; exit 2 ;;
esac
