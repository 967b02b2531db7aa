# How scripts/test counts what its test runners report (sourced, not run).
#
# Keeps the counts in `passed`, `failed`, `todos` and `skips`, a line per
# skipped, disabled or to-do test in `skip_notes`, and the tests that passed
# only when run once more in `rerun_passes`. A run that ends without its
# summary, or with no tests at all, counts as one failed test. In CI
# (CI=true) every to-do test, every disabled test and every skip counts as a
# failed test too, unless the skip gives a reason that the allow-list
# (ALLOWED_SKIPS, default scripts/allowed-skips) names with a check that
# holds on this machine.

ALLOWED_SKIPS=${ALLOWED_SKIPS:-"$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/allowed-skips"}

count_reset() {
  passed=0
  failed=0
  todos=0
  skips=0
  skip_notes=()
  rerun_passes=()
}
count_reset

in_ci() { [ "${CI:-}" = true ]; }

# skip_allowed <reason>: the allow-list names the reason (a line: the reason,
# a tab, a shell command) and the command succeeds here.
skip_allowed() {
  local reason=$1 listed check
  [ -n "$reason" ] && [ -f "$ALLOWED_SKIPS" ] || return 1
  while IFS=$'\t' read -r listed check; do
    case "$listed" in '' | '#'*) continue ;; esac
    [ "$listed" = "$reason" ] || continue
    bash -c "$check" </dev/null >/dev/null 2>&1
    return
  done <"$ALLOWED_SKIPS"
  return 1
}

# note_skip <suite> <skipped|disabled|todo> <test> [reason]
note_skip() {
  local suite=$1 kind=$2 name=$3 reason=${4:-} verdict
  if [ "$kind" = todo ]; then todos=$((todos + 1)); else skips=$((skips + 1)); fi
  if [ "$kind" = skipped ] && skip_allowed "$reason"; then
    verdict="allowed here"
  elif in_ci; then
    verdict="fails in CI"
    failed=$((failed + 1))
  else
    verdict="would fail in CI"
  fi
  skip_notes+=("$suite: $name: $kind${reason:+ \"$reason\"}: $verdict")
}

# ---- ctest -------------------------------------------------------------------

# ctest_totals <log>: "<total> <failed>" from the summary line, or nothing.
ctest_totals() {
  grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -n 1 |
    sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2 \1/'
}

# ctest_list <log> <heading>: "<test><TAB><status>" for each test that ctest
# lists under the heading ("The following tests FAILED:", "... did not run:").
ctest_list() {
  HEADING=$2 awk '
    $0 == ENVIRON["HEADING"] { inside = 1; next }
    inside && /^[[:space:]]+[0-9]+ - .* \([^()]*\)$/ {
      line = $0
      sub(/^[[:space:]]+[0-9]+ - /, "", line)
      status = line
      sub(/ \([^()]*\)$/, "", line)
      sub(/.* \(/, "", status)
      sub(/\)$/, "", status)
      print line "\t" status
      next
    }
    { inside = 0 }' "$1"
}

# ctest_skip_reason <LastTest.log> <test>: what the test said when it skipped
# (GoogleTest: the lines between "<file>:<line>: Skipped" and "[  SKIPPED ]").
ctest_skip_reason() {
  [ -f "$1" ] || return 0
  TEST=$2 awk '
    /^[0-9]+\/[0-9]+ Test: / { current = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", current); next }
    current != ENVIRON["TEST"] { next }
    /: Skipped$/ { reading = 1; reason = ""; next }
    reading && /^\[  SKIPPED \]/ { print reason; exit }
    reading { reason = reason (reason == "" ? "" : " ") $0 }' "$1"
}

# Notes the skipped and disabled tests of a ctest log; sets ctest_skipped to
# the number of them that the summary line counted among its tests (the
# skipped ones: a disabled test is not among them).
ctest_note_skips() {
  local suite=$1 log=$2 last_test=$3 name status
  ctest_skipped=0
  while IFS=$'\t' read -r name status; do
    case "$status" in
      Skipped)
        note_skip "$suite" skipped "$name" "$(ctest_skip_reason "$last_test" "$name")"
        ctest_skipped=$((ctest_skipped + 1))
        ;;
      *) note_skip "$suite" disabled "$name" ;;
    esac
  done < <(ctest_list "$log" 'The following tests did not run:')
}

# count_ctest <suite> <log> [LastTest.log]
count_ctest() {
  local suite=$1 log=$2 last_test=${3:-} total bad
  read -r total bad < <(ctest_totals "$log")
  if [ -z "$total" ] || [ "$total" -eq 0 ]; then
    failed=$((failed + 1))
    return 0
  fi
  ctest_note_skips "$suite" "$log" "$last_test"
  passed=$((passed + total - bad - ctest_skipped))
  failed=$((failed + bad))
}

# count_ctest_rerun <suite> <log> <LastTest.log> <log of the rerun of the failed tests>
# Counts the failed tests by the rerun and keeps the names of those that
# passed only there.
count_ctest_rerun() {
  local suite=$1 log=$2 last_test=$3 rerun_log=$4 total bad again again_bad name status
  read -r total bad < <(ctest_totals "$log")
  read -r again again_bad < <(ctest_totals "$rerun_log")
  if [ -z "$total" ] || [ -z "$again" ]; then
    count_ctest "$suite" "$log" "$last_test"
    return 0
  fi
  ctest_note_skips "$suite" "$log" "$last_test"
  passed=$((passed + total - again_bad - ctest_skipped))
  failed=$((failed + again_bad))
  local -A failed_again=()
  while IFS=$'\t' read -r name status; do
    failed_again[$name]=1
  done < <(ctest_list "$rerun_log" 'The following tests FAILED:')
  while IFS=$'\t' read -r name status; do
    [ -n "${failed_again[$name]:-}" ] || rerun_passes+=("$suite: $name")
  done < <(ctest_list "$log" 'The following tests FAILED:')
}

# ---- Node's test runner (TAP) -------------------------------------------------

# count_node_tap <suite> <log>: "# pass N", "# fail N", "# cancelled N" (a
# cancelled test, one whose set-up failed, is a failure), "# todo N" and
# "# skipped N" with the "# TODO" and "# SKIP" lines that name them.
tap_summary() { grep -E "^# $2 [0-9]+\$" "$1" | tail -n 1 | awk '{print $3}'; }
count_node_tap() {
  local suite=$1 log=$2 tests p f c t s kind name reason named_todos=0 named_skips=0
  tests=$(tap_summary "$log" tests)
  p=$(tap_summary "$log" pass)
  f=$(tap_summary "$log" fail)
  c=$(tap_summary "$log" cancelled)
  t=$(tap_summary "$log" todo)
  s=$(tap_summary "$log" skipped)
  if [ -z "$p" ] || [ -z "$f" ] || [ "${tests:-0}" -eq 0 ]; then
    failed=$((failed + 1))
    return 0
  fi
  passed=$((passed + p))
  failed=$((failed + f + ${c:-0}))
  while IFS=$'\t' read -r kind name reason; do
    if [ "$kind" = TODO ]; then
      note_skip "$suite" todo "$name" "$reason"
      named_todos=$((named_todos + 1))
    else
      note_skip "$suite" skipped "$name" "$reason"
      named_skips=$((named_skips + 1))
    fi
  done < <(sed -nE 's/^[[:space:]]*(not )?ok [0-9]+ - (.*) # (TODO|SKIP)( (.*))?$/\3\t\2\t\5/p' "$log")
  for ((; named_todos < ${t:-0}; named_todos++)); do note_skip "$suite" todo "(a test without a name)"; done
  for ((; named_skips < ${s:-0}; named_skips++)); do note_skip "$suite" skipped "(a test without a name)"; done
}

# ---- Vitest (its JSON report) -------------------------------------------------

# count_vitest_json <suite> <report.json>: a run that failed without a failed
# test (a file that would not load) or that found no tests is one failure.
# Vitest keeps no reason for a skip, so none is allowed.
count_vitest_json() {
  local suite=$1 report=$2 lines p f kind name
  if ! lines=$(node -e '
    const r = require(process.argv[1])
    const unexplained = (!r.success && r.numFailedTests === 0) || r.numTotalTests === 0 ? 1 : 0
    console.log(`${r.numPassedTests}\t${r.numFailedTests + unexplained}`)
    for (const file of r.testResults ?? [])
      for (const t of file.assertionResults ?? [])
        if (t.status !== "passed" && t.status !== "failed") console.log(`${t.status}\t${t.fullName}`)
  ' "$report" 2>/dev/null); then
    failed=$((failed + 1))
    return 0
  fi
  IFS=$'\t' read -r p f <<<"${lines%%$'\n'*}"
  passed=$((passed + p))
  failed=$((failed + f))
  while IFS=$'\t' read -r kind name; do
    if [ "$kind" = todo ]; then
      note_skip "$suite" todo "$name"
    else
      note_skip "$suite" skipped "$name"
    fi
  done < <(tail -n +2 <<<"$lines")
}

# ---- the checks of the project's own scripts ------------------------------------

# count_checks <log> <exit status>: "ok - ..." and "not ok - ..." lines; a
# failed run without a "not ok" line, or one without any line, is a failure.
count_checks() {
  local log=$1 status=$2 ok bad
  ok=$(grep -c '^ok ' "$log")
  bad=$(grep -c '^not ok ' "$log")
  passed=$((passed + ok))
  failed=$((failed + bad))
  if { [ "$status" -ne 0 ] && [ "$bad" -eq 0 ]; } || [ $((ok + bad)) -eq 0 ]; then
    failed=$((failed + 1))
  fi
}

# ---- the closing lines ----------------------------------------------------------

# Prints the to-do and skipped tests and those that passed only on a rerun.
count_report() {
  local line
  echo "$todos todo, $skips skipped or disabled"
  for line in "${skip_notes[@]}"; do echo "  $line"; done
  if [ "${#rerun_passes[@]}" -gt 0 ]; then
    echo "${#rerun_passes[@]} passed only when run once more:"
    for line in "${rerun_passes[@]}"; do echo "  $line"; done
  fi
}
