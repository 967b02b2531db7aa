// A stream that the user has left sends nothing more, in the real host with
// the simulated device set: the screen light's capture and music tabs stream
// to a strip that takes 0.9 s a write; the user goes to its colour tab and
// clicks blue. After the stream has stopped at most the report then in flight
// reaches the strip, and blue is the last report it takes.

import assert from 'node:assert/strict'
import { after, before, describe, test } from 'node:test'
import {
  Harness,
  byTestId,
  centreOf,
  clickAt,
  clickTestId,
  defaultInterfaces,
  sleep,
  waitFor,
} from '../harness.mjs'
import { backToCard, clickCard, waitForCard } from '../pages.mjs'

const STRIP = 'SIMFF010010'
const EDGE_COMMANDS = [23, 24, 25, 32]
const BLUE = [170, 19, 0, 0, 255]
const WRITE_MS = 900

/** The strip alone, changed by `change`. */
function devices(change = {}) {
  return defaultInterfaces()
    .filter((device) => device.serial_number === STRIP)
    .map((device) => ({ ...device, ...change }))
}

/** @type {Harness} */
let harness
/** @type {import('playwright-core').Page} */
let page

const isEdge = (report) => report.data[0] === 170 && EDGE_COMMANDS.includes(report.data[1])

const edgeReportsSince = (mark) => harness.reportsSince(mark, STRIP).filter(isEdge)

const landedAfter = (reports, time) => reports.filter((report) => report.timestamp_ms > time)

/**
 * Opens the strip's `tab` at normal speed, stalls the strip at 0.9 s a write
 * for a few seconds of the stream, goes to the colour tab and, 2.9 s after
 * leaving, clicks blue with the mouse. Answers what the strip took from the
 * stall on, and when the tab was left, the stream stopped and blue clicked.
 */
async function leaveStalledStream(tab) {
  harness.writeSimulator(devices())
  await backToCard(page, STRIP)
  await clickCard(page, STRIP, byTestId('screen-light-page'), 'the screen-light page')
  const streaming = harness.reportMark()
  await clickTestId(page, `screen-tab-${tab}`)
  await waitFor(() => page.$(byTestId(`${tab}-tab`)), { what: `the ${tab} tab` })
  await waitFor(() => edgeReportsSince(streaming).length >= 8, { what: 'the edge reports' })

  harness.writeSimulator(devices({ write_delay_ms: WRITE_MS }))
  await sleep(1000) // the file is read again at the next call
  const mark = harness.reportMark()
  await sleep(4000)

  const leftAt = Date.now()
  await clickTestId(page, 'screen-tab-color')
  await waitFor(async () => (await page.$(byTestId(`${tab}-tab`))) === null, {
    what: `the ${tab} tab to go`,
  })
  const stoppedAt = Date.now()
  const blue = await centreOf(page, byTestId('base-color-2'))
  await sleep(leftAt + 2900 - Date.now())
  await page.mouse.click(blue.x, blue.y)
  const clickedAt = Date.now()

  // Until the strip has taken nothing for more than three writes.
  await waitFor(
    () =>
      Date.now() -
        Math.max(clickedAt, ...harness.reportsSince(mark, STRIP).map((r) => r.timestamp_ms)) >
      4 * WRITE_MS,
    { limitMs: 40_000, what: 'the strip to take nothing more' },
  )
  const taken = harness.reportsSince(mark, STRIP)
  harness.writeSimulator(devices())
  return { taken, leftAt, stoppedAt, clickedAt }
}

function assertNothingAfterTheStop(tab, { taken, leftAt, stoppedAt, clickedAt }) {
  const edges = taken.filter(isEdge)
  const last = taken.at(-1)
  console.log(
    `# ${tab} stream on a strip at ${WRITE_MS} ms a write: ${landedAfter(edges, leftAt).length} ` +
      `edge reports landed after the tab was left, ${landedAfter(edges, stoppedAt).length} after ` +
      `the stream stopped (${stoppedAt - leftAt} ms later), ${landedAfter(edges, clickedAt).length} ` +
      `after blue was clicked; the strip's last report [${last?.data.slice(0, 5)}] ` +
      `${last ? last.timestamp_ms - clickedAt : '-'} ms after the click`,
  )
  assert.ok(edges.length >= 3, `the stalled stream still reached the strip (${edges.length})`)
  assert.ok(
    landedAfter(edges, stoppedAt).length <= 1,
    'after the stop at most the report in flight reaches the strip',
  )
  assert.deepEqual(last?.data, BLUE, 'blue is the last report')
  assert.equal(landedAfter(taken, clickedAt).length, 1, 'blue alone after the click')
}

describe('a stream that the user has left sends nothing more', { timeout: 300_000 }, () => {
  before(async () => {
    harness = await Harness.create({ name: 'slow-stream', interfaces: devices() })
    ;({ page } = await harness.startHost())
    await clickAt(page, '.sidebar-item[data-index="2"]')
    await waitForCard(page, STRIP)
  })

  after(async () => {
    await harness?.close()
  })

  for (const tab of ['capture', 'music']) {
    test(`the ${tab} tab of a strip at 0.9 s a write, left for the colour tab, then blue clicked`, async () => {
      assertNothingAfterTheStop(tab, await leaveStalledStream(tab))
    })
  }

  test('the host exits with 0', async () => {
    assert.equal(await harness.stopHost(), 0)
  })
})
