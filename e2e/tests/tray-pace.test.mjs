// The tray is where the application spends its life: with the window closed
// to the tray, the page's timed work keeps the pace it has on screen. The
// digit displays get their hardware-data report once a second, and the screen
// light's capture goes on sending its edge frames at the rate it had shown.

import assert from 'node:assert/strict'
import { after, before, describe, test } from 'node:test'
import {
  Harness,
  byTestId,
  clickAt,
  clickTestId,
  defaultInterfaces,
  sleep,
  waitFor,
} from '../harness.mjs'
import { backToCard, clickCard } from '../pages.mjs'

// The models that receive the hardware-data report (1, 1, ...).
const DIGIT_PRODUCT_IDS = [
  18178, 18181, 18179, 18180, 18184, 18182, 18183, 18185, 18192, 18187, 18188, 18189,
]
const STRIP = 'SIMFF010010' // 65281
const TOP_EDGE = [170, 23] // one per frame of edge reports
const SHOWN_S = 5
const HIDDEN_S = 20

/** @type {Harness} */
let harness
/** @type {import('playwright-core').Page} */
let page

/** The reports with a time stamp in [from, to). */
function reportsBetween(from, to) {
  return harness
    .reports()
    .filter((report) => report.timestamp_ms >= from && report.timestamp_ms < to)
}

const isTopEdge = (report) =>
  report.serial === STRIP && report.data[0] === TOP_EDGE[0] && report.data[1] === TOP_EDGE[1]

/** The reports of the next `seconds`, and the window's length as it came out. */
async function watch(seconds) {
  const from = Date.now()
  await sleep(seconds * 1000)
  const to = Date.now()
  await sleep(300) // writes of the window still on their way
  return { reports: reportsBetween(from, to), seconds: (to - from) / 1000 }
}

describe('in the tray', { timeout: 180_000 }, () => {
  before(async () => {
    harness = await Harness.create({ name: 'tray-pace' })
    ;({ page } = await harness.startHost())
    await clickAt(page, '.sidebar-item[data-index="2"]')
    await backToCard(page, STRIP)
    await clickCard(page, STRIP, byTestId('screen-light-page'), 'the screen-light page')
    await clickTestId(page, 'screen-tab-capture')
    await waitFor(() => page.$(byTestId('capture-tab')), { what: 'the capture tab' })
    const mark = harness.reportMark()
    await waitFor(() => harness.reportsSince(mark, STRIP).filter(isTopEdge).length >= 3, {
      what: 'the capture to send its edge frames',
    })
  })

  after(async () => {
    await harness?.close()
  })

  test('hardware-data reports and edge frames keep their shown pace', async () => {
    await harness.detach() // an attached Playwright keeps the page counted as seen
    const shown = await watch(SHOWN_S)
    const shownEdgeRate = shown.reports.filter(isTopEdge).length / shown.seconds

    const from = harness.host.lines.length
    harness.command('close main')
    await harness.waitHook('window main hidden', { from })
    await sleep(1000) // the hiding takes hold
    const { reports, seconds } = await watch(HIDDEN_S)

    const hiddenEdgeRate = reports.filter(isTopEdge).length / seconds
    assert.ok(
      hiddenEdgeRate >= shownEdgeRate * 0.5,
      `edge frames hidden: ${hiddenEdgeRate.toFixed(1)}/s, shown ${shownEdgeRate.toFixed(1)}/s`,
    )

    const digitSerials = defaultInterfaces()
      .filter((device) => DIGIT_PRODUCT_IDS.includes(device.product_id))
      .map((device) => device.serial_number)
    assert.equal(digitSerials.length, 12)
    const perDevice = Object.fromEntries(
      digitSerials.map((serial) => [
        serial,
        reports.filter((r) => r.serial === serial && r.data[0] === 1 && r.data[1] === 1).length,
      ]),
    )
    for (const [serial, count] of Object.entries(perDevice)) {
      assert.ok(
        count >= seconds * 0.7 && count <= seconds * 1.3 + 1,
        `${serial}: ${count} hardware-data reports in ${seconds.toFixed(1)} s hidden; all: ${JSON.stringify(perDevice)}`,
      )
    }
  })

  test('the host exits with 0', async () => {
    assert.equal(await harness.stopHost(), 0)
  })
})
