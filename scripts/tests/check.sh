# What the checks of the project's scripts share (sourced, not run): each
# check prints "ok - <what>" or "not ok - <what>: <why>", and the run exits
# non-zero when one failed.

checks_failed=0

pass() { echo "ok - $1"; }
fail() {
  echo "not ok - $1: $2"
  checks_failed=1
}

# expect_equal <what> <expected> <actual>
expect_equal() {
  if [ "$2" = "$3" ]; then pass "$1"; else fail "$1" "expected \"$2\", got \"$3\""; fi
}

checks_done() { exit "$checks_failed"; }
