// A process that runs the companion's file name outside the journeys'
// namespaces, as another run's companion or the user's own would, outlives a
// journey whose host exits (host-exit.test.mjs, through e2e/run): the host's
// exit ends every companion it can see, and it must see only its own run's.
// The same holds for the native tests that end every companion they can see
// or start the host (run through ctest from the Linux build).
// Runs outside e2e/run (scripts/test starts it under scripts/with-test-servers).

import assert from 'node:assert/strict'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { test } from 'node:test'
import {
  COMPANION_FILE,
  REPO_ROOT,
  commandLineOf,
  exited,
  spawnTracked,
  startCompanionNamesake,
  waitExit,
  waitFor,
} from '../harness.mjs'

const RUN = path.join(REPO_ROOT, 'e2e', 'run')
const JOURNEY = path.join(REPO_ROOT, 'e2e', 'isolation', 'host-exit.test.mjs')
const JOURNEY_NAME = 'its exit ends its companion and a namesake started before it'
const JOURNEY_LIMIT_MS = 240_000
const NATIVE_BUILD = process.env.VELTRAMONDE_NATIVE_BUILD ?? path.join(REPO_ROOT, 'build', 'native')
// The shell's tests that start the companion and end it, and the host's own
// start-and-exit test.
const NATIVE_TESTS = '^(StartedCompanion\\.|veltramonde_end_to_end$)'
const NATIVE_LIMIT_MS = 300_000

async function withNamesakeOutside(body) {
  assert.ok(
    !process.env.VELTRAMONDE_E2E_ISOLATED,
    'this test runs outside e2e/run: the namesake must be outside the namespaces',
  )
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'veltramonde-outside-'))
  const namesake = startCompanionNamesake(folder)
  try {
    const file = path.join(folder, COMPANION_FILE)
    const runsTheFile = () => !exited(namesake) && commandLineOf(namesake.pid)[0] === file
    await waitFor(runsTheFile, { what: 'the namesake outside' })
    await body(runsTheFile)
  } finally {
    namesake.kill('SIGKILL')
    fs.rmSync(folder, { recursive: true, force: true })
  }
}

async function run(command, args, limitMs, env = process.env) {
  const child = spawnTracked(command, args, { env, stdio: ['ignore', 'pipe', 'pipe'] })
  let output = ''
  child.stdout.on('data', (chunk) => (output += chunk))
  child.stderr.on('data', (chunk) => (output += chunk))
  const code = await waitExit(child, limitMs)
  return { code, output }
}

test("a namesake of the companion outside the namespaces outlives a journey's host", async () => {
  await withNamesakeOutside(async (runsTheFile) => {
    // Without NODE_TEST_CONTEXT: with it, the journey's runner would take
    // itself for a part of this test and run nothing.
    const { NODE_TEST_CONTEXT, ...env } = process.env
    const { code, output } = await run(RUN, [JOURNEY], JOURNEY_LIMIT_MS, env)

    assert.equal(code, 0, `the journey passed:\n${output}`)
    assert.match(output, new RegExp(`^\\s*ok \\d+ - ${JOURNEY_NAME}$`, 'm'), 'the journey ran')
    assert.ok(runsTheFile(), `the namesake outside still runs\n${output}`)
  })
})

test('a namesake of the companion outside outlives the native tests that end companions', async () => {
  await withNamesakeOutside(async (runsTheFile) => {
    const { code, output } = await run(
      'ctest',
      ['--test-dir', NATIVE_BUILD, '-R', NATIVE_TESTS, '--output-on-failure'],
      NATIVE_LIMIT_MS,
    )
    assert.equal(code, 0, `the native tests passed:\n${output}`)
    assert.match(output, /StartedCompanion\.RunsUntilTheExitEndsIt .*Passed/, 'they ran')
    assert.match(output, /veltramonde_end_to_end .*Passed/, 'the host test ran')
    assert.ok(runsTheFile(), `the namesake outside still runs\n${output}`)
  })
})
