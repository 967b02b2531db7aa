#!/usr/bin/env bash
# The counting of scripts/test (scripts/lib-count.sh) on small outputs of the
# kinds its runners write: ctest with its LastTest.log, Node's TAP, Vitest's
# JSON report and the scripts' own checks. Each case states the counts that
# the output holds, read off the output itself.
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/check.sh"
source "$HERE/../lib-count.sh"

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export ALLOWED_SKIPS="$WORK/allowed-skips"
printf '# a comment\nholds here\ttrue\nholds elsewhere\tfalse\n' >"$ALLOWED_SKIPS"

# counts <what> <CI value> "<passed> <failed> <todo> <skipped>" <command...>
counts() {
  local what=$1 ci=$2 want=$3
  shift 3
  count_reset
  CI=$ci "$@"
  expect_equal "$what (CI=$ci)" "$want" "$passed $failed $todos $skips"
}

fixture() { cat >"$WORK/$1"; }

# ---- ctest ---------------------------------------------------------------------

fixture ctest-passed.log <<'EOF'
Test project /build/native
    Start 1: A.One
1/3 Test #1: A.One ............................   Passed    0.01 sec
    Start 2: A.Two
2/3 Test #2: A.Two ............................   Passed    0.01 sec
    Start 3: A.Three
3/3 Test #3: A.Three ..........................   Passed    0.01 sec

100% tests passed, 0 tests failed out of 3

Total Test time (real) =   0.05 sec
EOF
counts 'ctest: every test passed' true "3 0 0 0" count_ctest native "$WORK/ctest-passed.log"

fixture ctest-mixed.log <<'EOF'
Test project /build/native
1/8 Test #1: A.Passes .........................   Passed    0.25 sec
2/8 Test #2: A.SkipsHere ......................***Skipped   0.11 sec
3/8 Test #3: A.SkipsElsewhere .................***Skipped   0.11 sec
4/8 Test #4: A.SkipsUnlisted ..................***Skipped   0.18 sec
5/8 Test #5: A.Fails ..........................***Failed    0.26 sec
6/8 Test #6: A.Later ..........................***Not Run (Disabled)   0.00 sec
Unable to find executable: /no/such/program
7/8 Test #7: gone .............................***Not Run   0.00 sec
8/8 Test #8: off ..............................***Not Run (Disabled)   0.00 sec

67% tests passed, 2 tests failed out of 6

Total Test time (real) =   1.22 sec

The following tests did not run:
	  2 - A.SkipsHere (Skipped)
	  3 - A.SkipsElsewhere (Skipped)
	  4 - A.SkipsUnlisted (Skipped)
	  6 - A.Later (Disabled)
	  8 - off (Disabled)

The following tests FAILED:
	  5 - A.Fails (Failed)
	  7 - gone (Not Run)
Errors while running CTest
EOF
last_test_block() {
  printf '%s/8 Testing: %s\n%s/8 Test: %s\nOutput:\n%s\n' "$1" "$2" "$1" "$2" \
    '----------------------------------------------------------'
  printf '[ RUN      ] %s\n/src/t.cpp:%s: Skipped\n%s\n[  SKIPPED ] %s (0 ms)\n' "$2" "$1" "$3" "$2"
  printf '<end of output>\nTest Pass Reason:\nSkip regular expression found in output.\n\n'
}
{
  last_test_block 2 A.SkipsHere 'holds here'
  last_test_block 3 A.SkipsElsewhere 'holds elsewhere'
  last_test_block 4 A.SkipsUnlisted 'needs the sound server of scripts/with-test-servers'
} >"$WORK/LastTest-mixed.log"
# Of the six tests the summary counts, three skipped and two failed; the two
# disabled ones are not among the six. In CI the skip whose reason holds here
# passes as a skip; the other two skips and both disabled tests fail.
counts 'ctest: skips, disabled tests, a failure and a missing program' true "1 6 0 5" \
  count_ctest native "$WORK/ctest-mixed.log" "$WORK/LastTest-mixed.log"
counts 'ctest: skips, disabled tests, a failure and a missing program' false "1 2 0 5" \
  count_ctest native "$WORK/ctest-mixed.log" "$WORK/LastTest-mixed.log"
counts 'ctest: a skip whose output is not in LastTest.log has no reason' true "1 7 0 5" \
  count_ctest native "$WORK/ctest-mixed.log" "$WORK/no-such-LastTest.log"

count_reset
CI=true count_ctest native "$WORK/ctest-mixed.log" "$WORK/LastTest-mixed.log"
notes=$(printf '%s\n' "${skip_notes[@]}")
expect_equal 'ctest: each skip is noted with its own reason' \
  'native: A.SkipsHere: skipped "holds here": allowed here
native: A.SkipsElsewhere: skipped "holds elsewhere": fails in CI
native: A.SkipsUnlisted: skipped "needs the sound server of scripts/with-test-servers": fails in CI
native: A.Later: disabled: fails in CI
native: off: disabled: fails in CI' "$notes"

fixture ctest-none.log <<'EOF'
Test project /build/native
No tests were found!!!
EOF
counts 'ctest: "No tests were found"' true "0 1 0 0" count_ctest native "$WORK/ctest-none.log"
counts 'ctest: "No tests were found"' false "0 1 0 0" count_ctest native "$WORK/ctest-none.log"

fixture ctest-cut.log <<'EOF'
Test project /build/windows
    Start 1: W.One
1/40 Test  #1: W.One ..........................   Passed    0.41 sec
    Start 2: W.Two
EOF
counts 'ctest: a run without its summary line' false "0 1 0 0" count_ctest windows "$WORK/ctest-cut.log"

fixture ctest-first.log <<'EOF'
70% tests passed, 3 tests failed out of 10

The following tests FAILED:
	  3 - W.Flaky (Failed)
	  7 - W.Broken (Failed)
	  8 - W.AlsoFlaky (Timeout)
EOF
fixture ctest-rerun.log <<'EOF'
67% tests passed, 1 tests failed out of 3

The following tests FAILED:
	  7 - W.Broken (Failed)
EOF
counts 'ctest rerun: the failed tests are counted by the rerun' true "9 1 0 0" \
  count_ctest_rerun windows "$WORK/ctest-first.log" "$WORK/none" "$WORK/ctest-rerun.log"
expect_equal 'ctest rerun: the tests that passed only on the rerun are named' \
  'windows: W.Flaky|windows: W.AlsoFlaky' "$(IFS='|' && echo "${rerun_passes[*]}")"
report=$(count_report)
expect_equal 'ctest rerun: the report names them' \
  '0 todo, 0 skipped or disabled
2 passed only when run once more:
  windows: W.Flaky
  windows: W.AlsoFlaky' "$report"
counts 'ctest rerun: a rerun without a summary leaves the first count' true "7 3 0 0" \
  count_ctest_rerun windows "$WORK/ctest-first.log" "$WORK/none" "$WORK/ctest-cut.log"

# ---- Node's test runner ---------------------------------------------------------

fixture tap-todo.log <<'EOF'
TAP version 13
# Subtest: the screen light
    # Subtest: colour tab: each control sends its report with id 170
    ok 1 - colour tab: each control sends its report with id 170
      ---
      duration_ms: 1200.5
      ...
    # Subtest: music tab: the band levels go to the four edges until the tab is left
    ok 2 - music tab: the band levels go to the four edges until the tab is left # TODO waits for the native audio commands (Command get_audio_spectrum not found)
      ---
      duration_ms: 3.1
      ...
    1..2
ok 1 - the screen light
1..1
# tests 2
# suites 1
# pass 1
# fail 0
# cancelled 0
# skipped 0
# todo 1
# duration_ms 5000.2
EOF
counts 'TAP: a journey left as to do' true "1 1 1 0" count_node_tap e2e "$WORK/tap-todo.log"
counts 'TAP: a journey left as to do' false "1 0 1 0" count_node_tap e2e "$WORK/tap-todo.log"

fixture tap-skips.log <<'EOF'
TAP version 13
ok 1 - a # SKIP holds here
ok 2 - b # SKIP holds elsewhere
ok 3 - c # SKIP
not ok 4 - d \# not a directive
ok 5 - e
# tests 5
# suites 0
# pass 1
# fail 1
# cancelled 0
# skipped 3
# todo 0
EOF
counts 'TAP: skips with and without a reason that holds' true "1 3 0 3" count_node_tap e2e "$WORK/tap-skips.log"
counts 'TAP: skips with and without a reason that holds' false "1 1 0 3" count_node_tap e2e "$WORK/tap-skips.log"

fixture tap-unnamed.log <<'EOF'
# tests 3
# pass 1
# fail 0
# cancelled 0
# skipped 1
# todo 1
EOF
counts 'TAP: skips and todos the summary counts but no line names' true "1 2 1 1" \
  count_node_tap e2e "$WORK/tap-unnamed.log"

fixture tap-cancelled.log <<'EOF'
not ok 1 - the devices
  ---
  error: 'the host ended at start with 1'
  ...
# tests 4
# suites 1
# pass 0
# fail 1
# cancelled 3
# skipped 0
# todo 0
EOF
counts 'TAP: cancelled journeys are failures' false "0 4 0 0" count_node_tap e2e "$WORK/tap-cancelled.log"

fixture tap-empty.log <<'EOF'
TAP version 13
1..0
# tests 0
# suites 0
# pass 0
# fail 0
# cancelled 0
# skipped 0
# todo 0
EOF
counts 'TAP: no tests were found' false "0 1 0 0" count_node_tap e2e "$WORK/tap-empty.log"

fixture tap-missing.log <<'EOF'
Could not find '/repo/e2e/tests/*.test.mjs'
EOF
counts 'TAP: a run without its summary' false "0 1 0 0" count_node_tap e2e "$WORK/tap-missing.log"

# The runner on this machine, on a file whose test is left as to do.
cat >"$WORK/left.test.mjs" <<'EOF'
import { test } from 'node:test'
test('passes', () => {})
test('waits for a command', (t) => {
  t.todo('waits for the native audio commands')
})
EOF
node --test --test-reporter=tap "$WORK/left.test.mjs" >"$WORK/tap-real.log" 2>&1
counts "TAP: this machine's node on a test left as to do" true "1 1 1 0" count_node_tap e2e "$WORK/tap-real.log"

# ---- Vitest's JSON report -------------------------------------------------------

fixture vitest-skips.json <<'EOF'
{"numTotalTestSuites":2,"numPassedTestSuites":2,"numFailedTestSuites":0,"numPendingTestSuites":0,
 "numTotalTests":5,"numPassedTests":3,"numFailedTests":0,"numPendingTests":1,"numTodoTests":1,
 "success":true,
 "testResults":[{"name":"/repo/frontend/tests/a.test.ts","status":"passed","assertionResults":[
  {"fullName":"s passes","status":"passed"},
  {"fullName":"s passes too","status":"passed"},
  {"fullName":"s skipped","status":"skipped"},
  {"fullName":"s later","status":"todo"}]},
  {"name":"/repo/frontend/tests/b.test.ts","status":"passed","assertionResults":[
  {"fullName":"b passes","status":"passed"}]}]}
EOF
counts 'Vitest: a skip and a todo' true "3 2 1 1" count_vitest_json frontend "$WORK/vitest-skips.json"
counts 'Vitest: a skip and a todo' false "3 0 1 1" count_vitest_json frontend "$WORK/vitest-skips.json"

fixture vitest-unloaded.json <<'EOF'
{"numTotalTests":2,"numPassedTests":2,"numFailedTests":0,"numPendingTests":0,"numTodoTests":0,
 "success":false,"testResults":[{"name":"/repo/frontend/tests/a.test.ts","assertionResults":[
  {"fullName":"a","status":"passed"},{"fullName":"b","status":"passed"}]},
  {"name":"/repo/frontend/tests/broken.test.ts","status":"failed","assertionResults":[]}]}
EOF
counts 'Vitest: a file that would not load' false "2 1 0 0" count_vitest_json frontend "$WORK/vitest-unloaded.json"

fixture vitest-none.json <<'EOF'
{"numTotalTests":0,"numPassedTests":0,"numFailedTests":0,"numPendingTests":0,"numTodoTests":0,
 "success":true,"testResults":[]}
EOF
counts 'Vitest: no tests were found' false "0 1 0 0" count_vitest_json frontend "$WORK/vitest-none.json"
counts 'Vitest: no report' false "0 1 0 0" count_vitest_json frontend "$WORK/no-such-report.json"

# ---- the scripts' own checks ----------------------------------------------------

printf 'ok - a\nnot ok - b: expected 1, got 2\nok - c\n' >"$WORK/checks.log"
counts 'checks: ok and not ok lines' false "2 1 0 0" count_checks "$WORK/checks.log" 1
printf 'line 3: syntax error\n' >"$WORK/checks-broken.log"
counts 'checks: a failed run without a line' false "0 1 0 0" count_checks "$WORK/checks-broken.log" 2
: >"$WORK/checks-silent.log"
counts 'checks: a run that checked nothing' false "0 1 0 0" count_checks "$WORK/checks-silent.log" 0

checks_done
