// A host that exits ends every process of its user that runs the companion's
// file name, as far as it can see: here the companion it started and a
// namesake that ran before it. companion-survives.test.mjs runs this journey
// through e2e/run while a namesake runs outside the journeys' namespaces.

import assert from 'node:assert/strict'
import path from 'node:path'
import { after, describe, test } from 'node:test'
import {
  Harness,
  commandLineOf,
  exited,
  processesRunning,
  startCompanionNamesake,
  waitExit,
  waitFor,
} from '../harness.mjs'

describe('a host in the journeys’ namespaces', { timeout: 180_000 }, () => {
  /** @type {Harness | undefined} */
  let harness

  after(async () => {
    await harness?.close()
  })

  test('its exit ends its companion and a namesake started before it', async () => {
    harness = await Harness.create({ name: 'host-exit', companion: true })
    const namesake = startCompanionNamesake(path.join(harness.root, 'namesake'))
    await waitFor(() => commandLineOf(namesake.pid).length > 0, { what: 'the namesake' })

    await harness.startHost()
    await waitFor(() => processesRunning(harness.companionPath).length > 0, {
      what: "the host's companion",
    })
    assert.ok(!exited(namesake), 'the start left the namesake alone')

    assert.equal(await harness.stopHost(), 0)
    await waitExit(namesake)
    await waitFor(() => processesRunning(harness.companionPath).length === 0, {
      what: "the host's companion to end",
    })
  })
})
