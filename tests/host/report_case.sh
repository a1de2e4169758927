# The cases' common report, sourced by the scripts of tests/host.
failures=0
# report_case NAME WANT GOT PATTERN REPORT: "ok   NAME", or "FAIL NAME" and the report
# (counted in failures) when the exit status GOT is not WANT or REPORT lacks PATTERN.
report_case() {
  if [ "$3" -ne "$2" ] || ! grep -qE -- "$4" <<<"$5"; then
    echo "FAIL $1: exit status $3 (want $2), report lacks /$4/:"
    sed 's/^/   | /' <<<"$5"
    failures=$((failures + 1))
  else
    echo "ok   $1"
  fi
}
# Ends the script: status 1 when a case failed.
end_cases() {
  [ $failures -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
  echo "all cases passed"
}
