// The screen light's page in the real host with the simulated device set: the
// strip answers its LED-count read with 60 × 34 LEDs (15 × 9 cells). The
// colour tab is pure HID; the capture and music tabs drive the native screen
// capture (of this journey's Xvfb) and audio capture, and send the four edge
// reports of every frame.

import assert from 'node:assert/strict'
import fs from 'node:fs'
import path from 'node:path'
import { after, before, describe, test } from 'node:test'
import {
  HOST_PATH,
  Harness,
  byTestId,
  chooseOption,
  clickAt,
  clickTestId,
  screenshot,
  sleep,
  spawnTracked,
  waitExit,
  textOf,
  waitFor,
} from '../harness.mjs'
import {
  backToCard,
  clickCard,
  dragHue,
  expectReports,
  isOn,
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

// --- the screen ----------------------------------------------------------------

/** The small X client of the build that puts coloured rectangles on the screen. */
const PAINTER = path.resolve(path.dirname(HOST_PATH), '../../capture/paint-screen')

const hex = (rgb) => rgb.map((channel) => channel.toString(16).padStart(2, '0')).join('')

/**
 * Paints `rectangles` ([x, y, width, height, [r, g, b]], later ones on top)
 * over everything on the journey's screen; answers the call that takes them
 * away again.
 */
async function paintScreen(rectangles) {
  const painter = spawnTracked(
    PAINTER,
    rectangles.map(([x, y, width, height, rgb]) => `${x},${y},${width},${height},${hex(rgb)}`),
    { env: { ...process.env, DISPLAY: harness.display }, stdio: ['pipe', 'pipe', 'inherit'] },
  )
  let output = ''
  painter.stdout.on('data', (chunk) => (output += chunk))
  await waitFor(() => output.includes('painted') || painter.exitCode !== null, {
    what: 'the rectangles on the screen',
  })
  assert.ok(output.includes('painted'), `paint-screen ended with ${painter.exitCode}`)
  return async () => {
    painter.stdin.end()
    assert.equal(await waitExit(painter), 0)
  }
}

// 15 × 9 cells on the 1920 × 1080 screen: cells of 128 × 120 px, sampled from
// strips 205 px high at the top and bottom and 15 px wide at the sides.
const COLS = 15
const ROWS = 9
const top = (col) => [30 + col * 14, 200, 60]
const bottom = (col) => [60, 30 + col * 14, 200]
const left = (row) => [200, 60, 30 + row * 20]
const right = (row) => [30 + row * 20, 70, 180]

const range = (n) => Array.from({ length: n }, (_, i) => i)

/** Each cell's own colour in its strip, the side strips over the corners. */
const knownColours = () => [
  ...range(COLS).map((col) => [col * 128, 0, 128, 205, top(col)]),
  ...range(COLS).map((col) => [col * 128, 875, 128, 205, bottom(col)]),
  ...range(ROWS).map((row) => [0, row * 120, 15, 120, left(row)]),
  ...range(ROWS).map((row) => [1905, row * 120, 15, 120, right(row)]),
]

/** The groups of an edge report for the colours of its cells in edge order. */
const edgeReport = (command, colours) => [
  170,
  command,
  ...colours.flatMap((rgb, k) => [k * 4, k * 4 + 3, ...rgb]),
]

/** The four edge reports of the known colours: clockwise from the top-left corner. */
const knownEdges = () => [
  edgeReport(23, [left(0), ...range(COLS - 2).map((i) => top(i + 1)), right(0)]),
  edgeReport(24, range(ROWS).map(right)),
  edgeReport(25, [
    right(ROWS - 1),
    ...range(COLS - 2).map((i) => bottom(COLS - 2 - i)),
    left(ROWS - 1),
  ]),
  edgeReport(
    32,
    range(ROWS).map((i) => left(ROWS - 1 - i)),
  ),
]

/** Waits for a frame of four edge reports equal to `expected`; answers the last frame seen. */
async function frameEqualTo(expected, what) {
  let last = []
  const matched = await waitFor(
    async () => {
      last = (await edgeFrames(harness.reportMark(), 1)).slice(0, 4)
      return JSON.stringify(last) === JSON.stringify(expected)
    },
    { what, limitMs: 15_000, everyMs: 0 },
  ).catch(() => false)
  assert.deepEqual(last, expected, what)
  return matched
}

/** The colour of band index k in silence: HSV(hue of k, 40 %, 3 %), channels rounded. */
function quietColour(k) {
  const t = k / 23
  const hue =
    t < 0.33
      ? (k / (23 * 0.33)) * 60
      : t < 0.66
        ? 60 + ((t - 0.33) / 0.33) * 60
        : 120 + ((t - 0.66) / 0.34) * 120
  const s = 0.4
  const v = (5 * 0.6) / 100
  const c = v * s
  const h = (hue % 360) / 60
  const x = c * (1 - Math.abs((h % 2) - 1))
  const m = v - c
  const [r, g, b] =
    h < 1
      ? [c, x, 0]
      : h < 2
        ? [x, c, 0]
        : h < 3
          ? [0, c, x]
          : h < 4
            ? [0, x, c]
            : h < 5
              ? [x, 0, c]
              : [c, 0, x]
  return [r, g, b].map((channel) => Math.round((channel + m) * 255))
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

  test('capture tab: the screen goes to the four edges until the tab is left', async () => {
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

  test('capture tab: the strip gets the colours on the screen, and the overlay colours none', async () => {
    assert.ok(fs.existsSync(PAINTER), `the painter is built at ${PAINTER}`)
    const unpaint = await paintScreen(knownColours())
    try {
      await openStrip()
      await showTab('capture', 'capture-tab')
      // Edge order clockwise from the top-left corner.
      if (await isOn(page, 'control-entering-direction')) {
        await toggle(page, 'control-entering-direction')
      }
      await frameEqualTo(knownEdges(), 'each edge cell in the colour of its strip')
    } finally {
      await unpaint()
    }

    // A dark screen with the green frame of the overlay on it: nothing of
    // the frame may reach the strip.
    const darken = await paintScreen([[0, 0, 1920, 1080, [0, 0, 0]]])
    try {
      await toggle(page, 'control-region')
      const dark = knownEdges().map((report) =>
        report.map((byte, i) => (i < 2 || (i - 2) % 5 < 2 ? byte : 0)),
      )
      await frameEqualTo(dark, 'a dark screen, the overlay shown, gives dark edges')
      for (const report of await edgeFrames(harness.reportMark(), 3)) {
        assert.ok(!report.slice(2).includes(255), `no overlay green in ${report}`)
      }
      await toggle(page, 'control-region')
    } finally {
      await darken()
    }
    await showTab('color', 'region-tab')
    await assertStreamEnds('leaving the capture tab')
  })

  test('music tab: quiet audio lights the edges in the hues of their bands', async () => {
    await openStrip()
    await showTab('music', 'music-tab')
    // Nothing plays: every level is 0 and no beat comes, so each cell has the
    // hue of its band index, saturation 40 % and value 5 × 0.6 = 3 %.
    const n = 24
    const top = range(COLS).map((c) => Math.floor((c / COLS) * n * 0.5))
    const right = range(ROWS).map((c) => Math.floor(n * 0.4 + (c / ROWS) * n * 0.4))
    const bottom = range(COLS)
      .map((c) => Math.floor(n * 0.5 + (c / COLS) * n * 0.5))
      .reverse()
    const left = range(ROWS).map((c) => Math.floor(n * 0.1 + ((ROWS - 1 - c) / ROWS) * n * 0.4))
    const colour = (index) => quietColour(Math.min(index, n - 1))
    await frameEqualTo(
      [
        edgeReport(23, top.map(colour)),
        edgeReport(24, right.map(colour)),
        edgeReport(25, bottom.map(colour)),
        edgeReport(32, left.map(colour)),
      ],
      'the quiet colours of the band hues',
    )
    await showTab('color', 'region-tab')
    await assertStreamEnds('leaving the music tab')
  })

  test('music tab: the band levels go to the four edges until the tab is left', async () => {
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

  test('Return ends every stream: nothing reaches the strip or the next device', async () => {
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
