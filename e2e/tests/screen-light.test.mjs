// The screen light's page in the real host with the simulated device set: the
// strip answers its LED-count read with 60 × 34 LEDs (15 × 9 cells). The
// colour tab is pure HID; the capture and music tabs drive the native screen
// capture (of this journey's Xvfb) and audio capture, and send the four edge
// reports of every frame.

import assert from 'node:assert/strict'
import { after, before, describe, test } from 'node:test'
import {
  Harness,
  byTestId,
  chooseOption,
  clickAt,
  clickTestId,
  screenshot,
  sleep,
  textOf,
  waitFor,
} from '../harness.mjs'
import {
  backToCard,
  clickCard,
  dragHue,
  expectReports,
  readout,
  reportsOf,
  slide,
  sliderValue,
  toggle,
} from '../pages.mjs'

const STRIP = 'SIMFF010010' // 65281
const COLOUR_LIGHT = 'SIM47010011' // 18177
const EDGE_COMMANDS = [23, 24, 25, 32]
// 15 cells along the top and bottom, 9 along the sides, four LEDs each.
const EDGE_LENGTHS = { 23: 77, 24: 47, 25: 77, 32: 47 }

/** @type {Harness} */
let harness
/** @type {import('playwright-core').Page} */
let page

// --- reports ---------------------------------------------------------------

/**
 * Waits until the strip has received `frames` complete frames of edge reports
 * since `mark`. A stream may be running already when the mark is taken, so the
 * reports before the first top edge (the rest of a frame) are passed over.
 */
async function edgeFrames(mark, frames) {
  const reports = await waitFor(
    () => {
      const all = harness
        .reportsSince(mark, STRIP)
        .filter((report) => report.data[0] === 170 && EDGE_COMMANDS.includes(report.data[1]))
      const first = all.findIndex((report) => report.data[1] === 23)
      const edges = first < 0 ? [] : all.slice(first)
      return edges.length >= frames * 4 && edges
    },
    { what: `${frames} frame(s) of edge reports to ${STRIP}` },
  )
  return reports.map((report) => report.data)
}

function assertEdgeShapes(reports) {
  assert.equal(reports[0][1], 23, 'a frame begins with the top edge')
  for (const report of reports) {
    assert.equal(report.length, EDGE_LENGTHS[report[1]], `length of edge ${report[1]}`)
    for (let group = 2; group < report.length; group += 5) {
      const k = (group - 2) / 5
      assert.deepEqual(report.slice(group, group + 2), [k * 4, k * 4 + 3], `LEDs of group ${k}`)
    }
  }
}

/** Waits for the end of a stream of reports to the strip, then checks that none follows. */
async function assertStreamEnds(what) {
  await sleep(400) // writes already on their way may still land
  const mark = harness.reportMark()
  await sleep(600)
  assert.deepEqual(
    harness.reportsSince(mark).map((report) => [report.serial, report.data.slice(0, 2)]),
    [],
    `no report after ${what}`,
  )
}

/** Answers the native command's error text when the host lacks the command, else nothing. */
async function missingCommand(name) {
  const answer = await page.evaluate(
    (command) =>
      window.__native.invoke(command, {}).then(
        () => '',
        (error) => String(error),
      ),
    name,
  )
  return answer === `Command ${name} not found` ? answer : undefined
}

// --- controls --------------------------------------------------------------

/** Opens the strip's page from its card; opening it sends nothing. */
async function openStrip() {
  await backToCard(page, STRIP)
  await expectReports(
    harness,
    STRIP,
    () => clickCard(page, STRIP, byTestId('screen-light-page'), 'the screen-light page'),
    [],
  )
}

async function showTab(tab, shown) {
  await clickTestId(page, `screen-tab-${tab}`)
  await waitFor(() => page.$(byTestId(shown)), { what: `the ${tab} tab` })
}

// --- the journeys ------------------------------------------------------------

describe('the screen light', { timeout: 300_000 }, () => {
  before(async () => {
    harness = await Harness.create({ name: 'screen-light' })
    ;({ page } = await harness.startHost())
    await clickAt(page, '.sidebar-item[data-index="2"]')
  })

  after(async () => {
    await harness?.close()
  })

  test('colour tab: each control sends its report with id 170', async () => {
    await openStrip()
    assert.ok(await page.$(byTestId('region-tab')), 'the page opens on the colour tab')
    assert.match(await textOf(page, byTestId('screen-resolution')), /：1920 × 1080$/)

    const brightness = await reportsOf(
      harness,
      STRIP,
      () => slide(page, 'control-brightness', 0.75),
      {
        count: 1,
      },
    )
    assert.deepEqual(brightness[0].data, [170, 17, await sliderValue(page, 'control-brightness')])
    const speed = await reportsOf(harness, STRIP, () => slide(page, 'control-speed', 0.001), {
      count: 1,
    })
    assert.deepEqual(speed[0].data, [170, 18, 3], 'speed starts at 3')

    const steps = [
      [() => clickTestId(page, 'mode-card-2'), [[170, 20, 2]]],
      [() => chooseOption(page, 'control-line-order', 3), [[170, 21, 3]]],
      [() => clickTestId(page, 'custom-color-2'), [[170, 19, 77, 34, 178]]],
      [() => clickTestId(page, 'base-color-0'), [[170, 19, 255, 0, 0]]],
    ]
    for (const [action, expected] of steps) await expectReports(harness, STRIP, action, expected)
    assert.ok(await page.$(`${byTestId('mode-card-2')}.is-selected`), 'the clicked mode is marked')

    await sleep(250) // past the throttle's window
    let dragMs = 0
    const burst = await reportsOf(
      harness,
      STRIP,
      async () => {
        const started = Date.now()
        await dragHue(page, 900)
        dragMs = Date.now() - started
      },
      { count: 2, settleMs: 500 },
    )
    assert.ok(burst.every((r) => r.data[0] === 170 && r.data[1] === 19 && r.data.length === 5))
    const meanGap = (burst.at(-1).timestamp_ms - burst[0].timestamp_ms) / (burst.length - 1)
    assert.ok(meanGap >= 180, `at most one colour report per 200 ms; mean gap ${meanGap}`)
    assert.ok(
      burst.length <= Math.floor(dragMs / 200) + 2,
      `${burst.length} reports in ${dragMs} ms`,
    )
    assert.deepEqual(burst.at(-1).data.slice(2), await readout(page), 'the last colour is sent')
    await screenshot(page, 'page-screen-light-colour')
  })

  test('capture tab: the screen goes to the four edges until the tab is left', async (t) => {
    const missing = await missingCommand('get_capture_status')
    if (missing) {
      t.todo(`waits for the native capture commands (${missing})`)
      return
    }
    await openStrip()
    const mark = harness.reportMark()
    await showTab('capture', 'capture-tab')
    const frames = await edgeFrames(mark, 3)
    assertEdgeShapes(frames)
    assert.equal(await page.evaluate(() => document.querySelector('canvas')?.width), 1920)

    // Frequency, overlay and direction change the running capture, not its reports.
    await chooseOption(page, 'control-frequency', 120)
    await toggle(page, 'control-region')
    await toggle(page, 'control-entering-direction')
    assertEdgeShapes(await edgeFrames(harness.reportMark(), 2))
    await screenshot(page, 'page-screen-light-capture')

    await showTab('color', 'region-tab')
    await assertStreamEnds('leaving the capture tab')
  })

  test('music tab: the band levels go to the four edges until the tab is left', async (t) => {
    const missing = await missingCommand('get_audio_spectrum')
    if (missing) {
      t.todo(`waits for the native audio commands (${missing})`)
      return
    }
    await openStrip()
    const mark = harness.reportMark()
    await showTab('music', 'music-tab')
    assertEdgeShapes(await edgeFrames(mark, 3))
    assert.equal(await page.evaluate(() => document.querySelectorAll('.led-pixel').length), 240)
    await screenshot(page, 'page-screen-light-music')
    await showTab('capture', 'capture-tab')
    await showTab('color', 'region-tab')
    await assertStreamEnds('leaving the music tab')
  })

  test('Return ends every stream: nothing reaches the strip or the next device', async (t) => {
    const missing =
      (await missingCommand('get_capture_status')) ?? (await missingCommand('get_audio_spectrum'))
    if (missing) {
      t.todo(`waits for the native capture and audio commands (${missing})`)
      return
    }
    for (const [tab, shown] of [
      ['capture', 'capture-tab'],
      ['music', 'music-tab'],
    ]) {
      await openStrip()
      const mark = harness.reportMark()
      await showTab(tab, shown)
      await edgeFrames(mark, 2)
      await clickTestId(page, 'equipment-back')
      await clickTestId(page, `device-card-${COLOUR_LIGHT}`)
      await assertStreamEnds(`Return from the ${tab} tab`)
    }
  })

  test('the host exits with 0', async () => {
    assert.equal(await harness.stopHost(), 0)
  })
})
