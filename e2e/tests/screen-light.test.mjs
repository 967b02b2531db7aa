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
  visibleBox,
  waitFor,
} from '../harness.mjs'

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
 * Runs the action and answers the reports it caused, after they have all
 * arrived and a moment has passed in which no further one came. None of them
 * may have gone to another device than `serial`.
 */
async function reportsOf(serial, action, { count, settleMs = 350 } = {}) {
  const mark = harness.reportMark()
  await action()
  if (count > 0) {
    await waitFor(() => harness.reportsSince(mark).length >= count, {
      what: `${count} report(s) to ${serial}; so far ${JSON.stringify(harness.reportsSince(mark).map((r) => r.data))}`,
    })
  }
  await sleep(settleMs)
  const all = harness.reportsSince(mark)
  assert.deepEqual(
    all.filter((report) => report.serial !== serial).map((report) => [report.serial, report.data]),
    [],
    'reports went to another device',
  )
  return all
}

async function expectReports(serial, action, expected) {
  const got = await reportsOf(serial, action, { count: expected.length })
  assert.deepEqual(
    got.map((report) => report.data),
    expected,
  )
  return got
}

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

async function openStrip() {
  if (await page.$(byTestId('equipment-back'))) await clickTestId(page, 'equipment-back')
  await waitFor(() => page.$(byTestId(`device-card-${STRIP}`)), {
    limitMs: 20_000,
    what: `the card of ${STRIP}`,
  })
  await expectReports(STRIP, async () => {
    await clickTestId(page, `device-card-${STRIP}`)
    await waitFor(() => page.$(byTestId('screen-light-page')), { what: 'the screen-light page' })
  }, [])
}

async function showTab(tab, shown) {
  await clickTestId(page, `screen-tab-${tab}`)
  await waitFor(() => page.$(byTestId(shown)), { what: `the ${tab} tab` })
}

async function slide(id, fraction) {
  const before = await sliderValue(id)
  await clickAt(page, `${byTestId(id)} .el-slider__runway`, { at: { x: fraction, y: 0.5 } })
  return waitFor(
    async () => {
      const value = await sliderValue(id)
      return value !== before && value
    },
    { what: `a new value of ${id}` },
  )
}

const sliderValue = (id) =>
  page.evaluate(
    (s) => Number(document.querySelector(s)?.getAttribute('aria-valuenow')),
    `${byTestId(id)} [role="slider"]`,
  )

const isOn = (id) =>
  page.evaluate(
    (s) => document.querySelector(s)?.classList.contains('is-checked') ?? false,
    byTestId(id),
  )

async function toggle(id) {
  const was = await isOn(id)
  await clickTestId(page, id)
  await waitFor(async () => (await isOn(id)) !== was, { what: `${id} to flip` })
}

/** Drags around the hue ring for about `ms`, the way a person turns it. */
async function dragHue(ms) {
  const ring = await visibleBox(page, byTestId('hue-ring'))
  const centre = { x: ring.x + ring.width / 2, y: ring.y + ring.height / 2 }
  const radius = (ring.width / 2) * 0.85
  const at = (degrees) => {
    const angle = (degrees * Math.PI) / 180
    return { x: centre.x + radius * Math.sin(angle), y: centre.y - radius * Math.cos(angle) }
  }
  const steps = Math.round(ms / 25)
  let point = at(30)
  await page.mouse.move(point.x, point.y)
  await page.mouse.down()
  for (let step = 1; step <= steps; step += 1) {
    point = at(30 + (step * 270) / steps)
    await page.mouse.move(point.x, point.y)
    await sleep(25)
  }
  await page.mouse.up()
}

const readout = async () => (await textOf(page, byTestId('rgb-readout'))).match(/\d+/g).map(Number)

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

    const brightness = await reportsOf(STRIP, () => slide('control-brightness', 0.75), {
      count: 1,
    })
    assert.deepEqual(brightness[0].data, [170, 17, await sliderValue('control-brightness')])
    const speed = await reportsOf(STRIP, () => slide('control-speed', 0.001), { count: 1 })
    assert.deepEqual(speed[0].data, [170, 18, 3], 'speed starts at 3')

    const steps = [
      [() => clickTestId(page, 'mode-card-2'), [[170, 20, 2]]],
      [() => chooseOption(page, 'control-line-order', 3), [[170, 21, 3]]],
      [() => clickTestId(page, 'custom-color-2'), [[170, 19, 77, 34, 178]]],
      [() => clickTestId(page, 'base-color-0'), [[170, 19, 255, 0, 0]]],
    ]
    for (const [action, expected] of steps) await expectReports(STRIP, action, expected)
    assert.ok(await page.$(`${byTestId('mode-card-2')}.is-selected`), 'the clicked mode is marked')

    await sleep(250) // past the throttle's window
    let dragMs = 0
    const burst = await reportsOf(
      STRIP,
      async () => {
        const started = Date.now()
        await dragHue(900)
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
    assert.deepEqual(burst.at(-1).data.slice(2), await readout(), 'the last colour is sent')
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
    await toggle('control-region')
    await toggle('control-entering-direction')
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
