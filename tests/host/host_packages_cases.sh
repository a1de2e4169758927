#!/usr/bin/env bash
# scripts/host-packages.sh compare on a table of snapshots: START, INSTALLED (after the
# install stage), END and apt's history log, each case with the exit status it must give
# and a line its report must hold.
#   host_packages_cases.sh SOURCE_FOLDER
set -euo pipefail
check=${1:?usage: host_packages_cases.sh SOURCE_FOLDER}/scripts/host-packages.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/intro-host-packages.XXXXXX")
trap 'rm -rf "$work"' EXIT
printf '%s\n' cmake libglfw3-dev >"$work/allowed"

# A snapshot: its time, then lines as the snapshot writes them ("+arm64" sets the foreign
# architectures, "auto NAME" marks a package automatic).
snap() {  # snap FILE TIME LINE...
  local file=$1 line
  {
    echo "taken: $2"
    echo "native: amd64"
    shift 2
    local foreign=""
    for line in "$@"; do
      case $line in
        +*) foreign+="${line#+} " ;;
        auto\ *) echo "auto: ${line#auto }" ;;
        *) echo "$line" ;;
      esac
    done
    echo "foreign-architectures: $foreign"
  } >"$file"
}
base=("libc6:amd64 install 2.36-9+deb12u14 ii" "perl-modules-5.36:all install 5.36.0-7+deb12u2 ii"
      "bash:amd64 install 5.2.15-2+b2 ii")
installed=("${base[@]}" "cmake:amd64 install 3.25.1-1 ii" "cmake-data:all install 3.25.1-1 ii"
           "auto cmake-data" "libglfw3:amd64 install 3.3.8-1 ii" "auto libglfw3")
upgraded=("libc6:amd64 install 2.36-9+deb12u15 ii" "perl-modules-5.36:all install 5.36.0-7+deb12u2 ii"
          "bash:amd64 install 5.2.15-2+b2 ii" "cmake:amd64 install 3.25.1-1 ii")
t0="2026-12-25 07:00:00" t1="2026-12-25 07:02:00" later="2026-12-25  07:20:05"
earlier="2026-12-25  07:01:00"
ours="apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends --no-remove cmake:amd64"

source "$(dirname "$0")/report_case.sh"
# run_case NAME STATUS PATTERN: compare on the files that setup made last.
run_case() {
  local got=0 report
  report=$(HOST_PACKAGES_APT_HISTORY="$work/history" \
             bash "$check" compare "$work/start" "$work/installed" "$work/end" "$work/allowed" 2>&1) ||
    got=$?
  report_case "$1" "$2" "$got" "$3" "$report"
}
# Sets up the three snapshots from arrays named by $1 $2 $3 and the history from $4.
setup() {
  local -n a=$1 b=$2 c=$3
  snap "$work/start" "$t0" "${a[@]}"
  snap "$work/installed" "$t1" "${b[@]}"
  snap "$work/end" "2026-12-25 07:30:00" "${c[@]}"
  printf '%s' "${4:-}" >"$work/history"
}

# Nothing installed, nothing changed.
setup base base base
run_case unchanged 0 'installed by install-deps: nothing$'
# A fresh root: the install stage installs named packages and their automatic
# dependencies, one of them architecture-independent (NAME:all, which apt-mark names
# without an architecture), and upgrades libc6; all listed in one line.
setup base installed installed
run_case fresh-root-installs-all 0 \
  '^host packages: installed by install-deps: cmake cmake-data libglfw3$'
with_upgrade=("${installed[@]}")
with_upgrade[0]="libc6:amd64 install 2.36-9+deb12u15 ii"
setup base with_upgrade with_upgrade
run_case install-stage-upgrades 0 \
  'installed by install-deps: cmake cmake-data libglfw3; upgraded: libc6 2.36-9\+deb12u14 -> 2.36-9\+deb12u15$'
# A package new in the install stage that nothing names (not automatic, not allowed):
# reported, not a failure.
stray=("${installed[@]}" "htop:amd64 install 3.2.2-2 ii")
setup base stray stray
run_case install-stage-unnamed 0 'named by nothing install-deps installs .*: htop$'
# An architecture added, during the install stage or later.
arm=("${installed[@]}" +arm64)
setup base installed arm
run_case architecture-added 1 "foreign architectures were 'none', are 'arm64'"
setup base arm arm
run_case architecture-added-in-install-stage 1 "foreign architectures were 'none', are 'arm64'"
# The install stage removed a package.
no_bash=("${base[@]:0:2}" "cmake:amd64 install 3.25.1-1 ii")
setup base no_bash no_bash
run_case install-stage-removal 1 'bash was removed by the install stage'
# After the install stage, with no apt run of another to explain it: a change, an
# appearance, a removal all fail.
setup base installed upgraded
run_case changed-after 1 "libc6 changed: was 'install 2.36-9\+deb12u14 ii', is 'install 2.36-9\+deb12u15 ii' after the install stage"
appeared=("${installed[@]}" "xterm:amd64 install 379-1 ii")
setup base installed appeared
run_case appeared-after 1 "xterm appeared \('install 379-1 ii'\) after the install stage"
gone=("${installed[@]:1}")
setup base installed gone
run_case removed-after 1 "libc6 was removed \(was 'install 2.36-9\+deb12u14 ii'\) after the install stage"
held=("${installed[@]}")
held[2]="bash:amd64 hold 5.2.15-2+b2 hi"
setup base installed held
run_case selection-changed-after 1 "bash changed: was 'install 5.2.15-2\+b2 ii', is 'hold 5.2.15-2\+b2 hi'"
# Another apt run during the test (unattended upgrades): reported, not a failure. Its log
# names architecture-independent packages NAME:amd64.
other_upgrade=("${installed[@]}")
other_upgrade[0]="libc6:amd64 install 2.36-9+deb12u15 ii"
other_upgrade[1]="perl-modules-5.36:all install 5.36.0-7+deb12u4 ii"
unattended="Start-Date: $later
Commandline: /usr/bin/unattended-upgrade
Upgrade: libc6:amd64 (2.36-9+deb12u14, 2.36-9+deb12u15), perl-modules-5.36:amd64 (5.36.0-7+deb12u2, 5.36.0-7+deb12u4)
End-Date: $later
"
setup base installed other_upgrade "$unattended"
run_case unattended-upgrade 0 'perl-modules-5.36 changed: .* by another apt run at 2026-12-25 07:20:05 \(/usr/bin/unattended-upgrade\)'
# The same entry, but from before the install stage's snapshot: it does not explain
# what changed later.
setup base installed other_upgrade "${unattended//$later/$earlier}"
run_case apt-run-before-install-snapshot 1 'libc6 changed: .* after the install stage'
# An apt run with install-deps' own command line after the install stage is the test
# command's own.
setup base installed other_upgrade "${unattended//\/usr\/bin\/unattended-upgrade/$ours}"
run_case install-deps-run-again 1 'perl-modules-5.36 changed: .* after the install stage'
# Another apt run that went to another version than the one now there.
setup base installed other_upgrade "${unattended//5.36.0-7+deb12u4)/5.36.0-7+deb12u3)}"
run_case other-run-other-version 1 'perl-modules-5.36 changed: .* after the install stage'
# Removals and installs by another apt run.
other_removal=("${installed[@]:0:2}" "${installed[@]:3}" "xterm:amd64 install 379-1 ii")
removal="Start-Date: $later
Commandline: apt-get remove bash
Remove: bash:amd64 (5.2.15-2+b2)
End-Date: $later

Start-Date: $later
Commandline: apt-get install xterm
Install: xterm:amd64 (379-1), libxaw7:amd64 (2:1.0.14-1, automatic)
End-Date: $later
"
setup base installed other_removal "$removal"
run_case other-run-removes-and-installs 0 'bash was removed .* by another apt run at .*apt-get remove bash'
run_case other-run-removes-and-installs 0 'xterm appeared .* by another apt run at .*apt-get install xterm'
# A removal that keeps the configuration files leaves the package in state rc.
conffiles_kept=("${installed[@]:0:2}" "bash:amd64 deinstall 5.2.15-2+b2 rc" "${installed[@]:3}"
                "xterm:amd64 install 379-1 ii")
setup base installed conffiles_kept "$removal"
run_case other-run-removes-keeping-conffiles 0 \
  "bash changed: was 'install 5.2.15-2\+b2 ii', is 'deinstall 5.2.15-2\+b2 rc': by another apt run at .*apt-get remove bash"

end_cases
