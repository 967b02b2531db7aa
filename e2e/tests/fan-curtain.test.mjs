// The fan controller's curtain in the real host, on a controller with all ten
// ports lit (240 and 255 LEDs: the most colours a port takes). The colours in
// the simulator's log are held against the effects' formulas, worked out in
// e2e/curtain.mjs frame by frame from each effect's reset state; the
// settings survive a restart, a stored document that is not JSON gives the
// defaults, and closed to the tray the curtain keeps its shown pace.

import assert from 'node:assert/strict'
import { after, before, describe, test } from 'node:test'
import {
  DEFAULT_PALETTE,
  buildingBlocks,
  defaultPosition,
  flat,
  framesIn,
  portLayout,
  rainbow,
  samplePoints,
  stepRate,
  stepsOfFrames,
} from '../curtain.mjs'
import {
  Harness,
  byTestId,
  clickAt,
  clickTestId,
  screenshot,
  simulatedInterface,
  sleep,
  waitFor,
} from '../harness.mjs'
import { backToCard, clickCard, devicePage, sliderValue } from '../pages.mjs'

const FAN = 'E2E-FAN'
/** The controller's answer at opening: the LED counts of its ten ports. */
const answering = (leds) =>
  simulatedInterface({
    vid: 63385,
    pid: 18186,
    serial: FAN,
    product: 'QV-FanController',
    extra: { input_reports: [{ when: 'always', data: [1, 0, ...leds, ...Array(52).fill(0)] }] },
  })
// All ten ports with the most colours a port takes (seven packets each).
const FULL_LEDS = [240, 255, 240, 255, 240, 255, 240, 255, 240, 255]
// Four ports of one to seven packets: light enough that the writes keep up
// with the frames on a busy machine.
const MIXED_LEDS = [30, 0, 12, 60, 0, 0, 0, 0, 0, 240]
/** The port numbers with LEDs. */
const litPorts = (leds) => leds.flatMap((count, index) => (count > 0 ? [index + 1] : []))
const STORE_KEY = 'multiFancontroller'
const WATCH_MS = 2500
const SHOWN_S = 5
const HIDDEN_S = 20

/** @type {Harness} */
let harness
/** @type {import('playwright-core').Page} */
let page
let leds = FULL_LEDS

// --- the page ------------------------------------------------------------------

const stored = () =>
  page.evaluate((key) => JSON.parse(localStorage.getItem(key) ?? 'null'), STORE_KEY)

const selectedEffect = () =>
  page.evaluate(() =>
    [...document.querySelectorAll('[data-testid^="curtain-effect-"]')]
      .filter((card) => card.classList.contains('is-selected'))
      .map((card) => Number(card.dataset.testid.slice('curtain-effect-'.length))),
  )

async function openCurtain() {
  await clickAt(page, '.sidebar-item[data-index="2"]')
  await backToCard(page, FAN)
  await clickCard(page, FAN, devicePage(18186), 'the fan controller page')
  await waitFor(
    async () => {
      const counts = (await stored())?.ioPortConfigs
      return counts && leds.every((count, index) => counts[index]?.ledCount === count)
    },
    { what: 'the LED counts of the answer' },
  )
  await clickTestId(page, 'fan-tab-curtain')
  await waitFor(() => page.$(byTestId('curtain-canvas')), { what: 'the curtain tab' })
}

/** The controller answers with other LED counts; the page is opened again to read them. */
async function plugIn(next) {
  leds = next
  harness.writeSimulator([answering(leds)])
  await clickTestId(page, 'equipment-back')
  await openCurtain()
}

/** Clicks the effect's card and waits until the tab shows it selected. */
async function chooseEffect(effect) {
  await clickTestId(page, `curtain-effect-${effect}`)
  await waitFor(async () => String(await selectedEffect()) === String(effect), {
    what: `effect ${effect} selected`,
  })
}

/** Starts the effect over from its reset state: another effect first, then this one. */
async function restartEffect(effect) {
  await chooseEffect(effect === 3 ? 0 : 3)
  await chooseEffect(effect)
}

/** The canvas size and, per port number, the points its LEDs are sampled at. */
async function sampling() {
  const size = await page.evaluate((s) => {
    const canvas = document.querySelector(s)
    return { width: canvas.width, height: canvas.height }
  }, byTestId('curtain-canvas'))
  const ports = (await stored()).ioPortConfigs
  const pointsOf = {}
  for (const port of litPorts(leds)) {
    const config = ports[port - 1]
    const layout = portLayout(leds[port - 1], config.placement)
    pointsOf[port] = samplePoints(config, layout, size, config.order)
  }
  return { size, pointsOf }
}

/** The whole curtain frames logged from `mark` on. */
const framesSince = (mark) => framesIn(harness.reports().slice(mark), FAN, litPorts(leds))

/** Display frames a second, as the page gets them now. */
const displayRate = () =>
  page.evaluate(
    () =>
      new Promise((resolve) => {
        let frames = 0
        const start = performance.now()
        const count = (now) => {
          frames += 1
          if (now - start < 1000) requestAnimationFrame(count)
          else resolve((frames * 1000) / (now - start))
        }
        requestAnimationFrame(count)
      }),
  )

/**
 * Holds the frames against the model from its reset state; answers the step
 * counts of the frames. At least `least` frames must have come.
 */
function expectSteps(model, frames, pointsOf, what, least = 5) {
  assert.ok(frames.length >= least, `${what}: ${frames.length} whole frames`)
  const { counts, failed } = stepsOfFrames(model, frames, pointsOf)
  assert.equal(failed, undefined, `${what}: ${JSON.stringify(failed)}`)
  assert.ok(counts.at(-1) > counts[0], `${what}: the effect moves (${counts})`)
  return counts
}

/** Restarts the effect and answers the whole frames of the next `ms`. */
async function framesAfterRestart(effect, ms = WATCH_MS) {
  await restartEffect(effect)
  const mark = harness.reportMark()
  await sleep(ms)
  return framesSince(mark)
}

// --- the journeys ------------------------------------------------------------

describe('the fan controller curtain', { timeout: 300_000 }, () => {
  before(async () => {
    harness = await Harness.create({ name: 'fan-curtain', interfaces: [answering(leds)] })
    ;({ page } = await harness.startHost())
    await openCurtain()
  })

  after(async () => {
    await harness?.close()
  })

  test('the default window holds the whole tab: nothing scrolls sideways', async () => {
    assert.deepEqual(await page.evaluate(() => [innerWidth, innerHeight]), [1450, 850])
    const layout = await page.evaluate(() => {
      const scrolling = [...document.querySelectorAll('*')]
        .filter((element) => {
          const overflow = getComputedStyle(element).overflowX
          return (
            element.scrollWidth > element.clientWidth + 1 &&
            (overflow === 'auto' || overflow === 'scroll' || element === document.scrollingElement)
          )
        })
        .map((element) => element.className || element.tagName)
      const card = document.querySelector('.curtainlight-right').getBoundingClientRect()
      const select = document.querySelector('[data-testid="control-fan-gear"]')
      const gear = select.getBoundingClientRect()
      return { scrolling, inside: gear.left >= card.left && gear.right <= card.right }
    })
    assert.deepEqual(layout, { scrolling: [], inside: true })
    await screenshot(page, 'fan-curtain-ten-ports')
  })

  test('ten ports of 240 and 255 LEDs: 9 × 14 blocks at their default cells, seven packets each', async () => {
    const ports = (await stored()).ioPortConfigs
    FULL_LEDS.forEach((count, index) => {
      const layout = portLayout(count, 'vertical')
      assert.deepEqual([layout.cols, layout.rows, layout.drawCount], [9, 14, 120])
      const { x, y } = ports[index]
      assert.deepEqual({ x, y }, defaultPosition(index, layout), `port ${index + 1}`)
    })
    const mark = harness.reportMark()
    // 70 packets a frame: when the writes lag, frames overlap and finish late.
    const frames = await waitFor(
      () => {
        const whole = framesSince(mark)
        return whole.length >= 3 && whole
      },
      { limitMs: 20_000, what: 'three whole frames' },
    )
    const chunkHeader = (port) =>
      Array.from({ length: 7 }, (_, chunk) => [1, 33, port, chunk, 7, chunk < 6 ? 57 : 18])
    for (const frame of frames) {
      assert.deepEqual(
        frame.packets.map((packet) => packet.slice(0, 6)),
        litPorts(FULL_LEDS).flatMap(chunkHeader),
      )
      assert.ok(frame.packets.every((packet) => packet.length <= 63))
    }
    await plugIn(MIXED_LEDS)
  })

  test('flat, building blocks and rainbow colour every LED as their formulas say', async () => {
    const { size, pointsOf } = await sampling()
    const level = 3 // the speed a card click stores
    const flatFrames = await framesAfterRestart(3)
    assert.deepEqual((await stored()).curtainModeConfigs['3'], {
      speed: 3,
      custList: ['#FF0000', '#00FF00', '#0000FF', '#FFFF00'],
    })
    expectSteps(flat({ level, size, palette: DEFAULT_PALETTE }), flatFrames, pointsOf, 'flat')

    const blockFrames = await framesAfterRestart(2)
    expectSteps(buildingBlocks({ level, size }), blockFrames, pointsOf, 'building blocks')

    const rainbowFrames = await framesAfterRestart(0)
    expectSteps(rainbow({ level, size }), rainbowFrames, pointsOf, 'rainbow')
    await screenshot(page, 'fan-curtain-rainbow')
  })

  test('End on the speed slider: the rainbow chosen again steps at level 5', async () => {
    const { size, pointsOf } = await sampling()
    await chooseEffect(0)
    await clickAt(page, `${byTestId('curtain-speed')} .el-slider__button`)
    await page.keyboard.press('End')
    await waitFor(async () => (await stored()).curtainModeConfigs['0']?.speed === 5, {
      what: 'speed 5 stored',
    })
    assert.equal(await sliderValue(page, 'curtain-speed'), 5)
    const label = await page.evaluate(
      (s) =>
        document.querySelector(s)?.closest('.control-row')?.querySelector('.control-row-value')
          ?.textContent,
      byTestId('curtain-speed'),
    )
    assert.equal(label?.trim(), '5')

    const rate = await displayRate()
    const frames = await framesAfterRestart(0)
    const counts = expectSteps(rainbow({ level: 5, size }), frames, pointsOf, 'rainbow at level 5')
    const { failed } = stepsOfFrames(rainbow({ level: 3, size }), frames, pointsOf)
    assert.notEqual(failed, undefined, 'the frames are not those of level 3')
    const steps = stepRate(frames, counts)
    assert.ok(
      steps > rate * 0.5 && steps < rate * 1.5,
      `${steps.toFixed(1)} steps a second with ${rate.toFixed(1)} display frames a second`,
    )
  })

  test('a restart keeps the positions and settings; the selections are back at 0', async () => {
    await chooseEffect(2)
    await clickTestId(page, 'curtain-order-reverse') // port 1, the selected one
    await waitFor(async () => (await stored()).ioPortConfigs['0'].order === 'reverse', {
      what: 'the reverse order stored',
    })
    const before = await stored()
    assert.equal(before.activeModeList[2], 2)

    ;({ page } = await harness.restartHost())
    await openCurtain()
    const afterRestart = await stored()
    assert.deepEqual(afterRestart.ioPortConfigs, before.ioPortConfigs)
    assert.deepEqual(afterRestart.curtainModeConfigs, before.curtainModeConfigs)
    assert.deepEqual(afterRestart.activeModeList, [0, 0, 0])
    assert.deepEqual(await selectedEffect(), [0])

    // The rainbow runs from its reset state at the stored level 5, port 1 in reverse.
    const { size, pointsOf } = await sampling()
    const mark = harness.reportMark()
    await sleep(WATCH_MS)
    expectSteps(rainbow({ level: 5, size }), framesSince(mark), pointsOf, 'rainbow after restart')
  })

  test('a stored document that is not JSON: the controller starts from the defaults', async () => {
    await clickTestId(page, 'equipment-back')
    await waitFor(() => page.$(byTestId('device-list')), { what: 'the list' })
    await page.evaluate(
      (key) => localStorage.setItem(key, '{"ioPortConfigs": {"0": {"x": 3,'),
      STORE_KEY,
    )

    ;({ page } = await harness.restartHost())
    await openCurtain()
    const document = await stored()
    assert.deepEqual(document.curtainModeConfigs, { 0: {} })
    for (const port of litPorts(leds)) {
      const layout = portLayout(leds[port - 1], 'vertical')
      const { x, y, order, placement } = document.ioPortConfigs[port - 1]
      assert.deepEqual(
        { x, y, order, placement },
        { ...defaultPosition(port - 1, layout), order: 'forward', placement: 'vertical' },
      )
    }
    assert.equal(await sliderValue(page, 'curtain-speed'), 3)
    const { size, pointsOf } = await sampling()
    const mark = harness.reportMark()
    await sleep(WATCH_MS)
    expectSteps(rainbow({ level: 3, size }), framesSince(mark), pointsOf, 'rainbow without speed')
  })

  test('closed to the tray for 20 s, the curtain moves on at its shown pace', async (t) => {
    const { size, pointsOf } = await sampling()
    await restartEffect(0)
    const mark = harness.reportMark()
    await harness.detach() // an attached Playwright keeps the page counted as seen
    await sleep(SHOWN_S * 1000)
    const hiddenFrom = harness.host.lines.length
    harness.command('close main')
    await harness.waitHook('window main hidden', { from: hiddenFrom })
    const hiddenAt = Date.now()
    await sleep(HIDDEN_S * 1000)

    const frames = framesSince(mark)
    const { counts, failed } = stepsOfFrames(rainbow({ level: 3, size }), frames, pointsOf)
    assert.equal(failed, undefined, JSON.stringify(failed))
    const shown = frames
      .map((frame, i) => ({ frame, steps: counts[i] }))
      .filter((f) => f.frame.at < hiddenAt)
    const hidden = frames
      .map((frame, i) => ({ frame, steps: counts[i] }))
      .filter((f) => f.frame.at > hiddenAt + 1000) // the hiding takes hold
    assert.ok(hidden.length >= HIDDEN_S * 3, `${hidden.length} frames in ${HIDDEN_S} s hidden`)
    const rateOf = (part) =>
      stepRate(
        part.map((f) => f.frame),
        part.map((f) => f.steps),
      )
    const [shownRate, hiddenRate] = [rateOf(shown), rateOf(hidden)]
    const picture = (f) => JSON.stringify(f.frame.colours)
    const pictures = new Set(hidden.map(picture))
    t.diagnostic(
      `steps a second shown ${shownRate.toFixed(1)}, hidden ${hiddenRate.toFixed(1)}; ` +
        `${pictures.size} distinct of ${hidden.length} hidden frames`,
    )
    assert.ok(
      hiddenRate > shownRate * 0.6 && hiddenRate < shownRate * 1.5,
      `steps a second: ${hiddenRate.toFixed(1)} hidden, ${shownRate.toFixed(1)} shown`,
    )
    const repeated = hidden.filter((f, i) => i > 0 && picture(f) === picture(hidden[i - 1]))
    assert.equal(repeated.length, 0, `${repeated.length} of ${hidden.length} hidden frames repeat`)

    assert.equal(await harness.stopHost(), 0)
  })
})
