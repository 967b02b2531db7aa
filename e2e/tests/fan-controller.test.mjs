// The fan and lighting controller's page in the real host: the LED counts
// read at opening, the base light, the per-port light, the curtain's port
// packets with the locate blink, and the music and screen curtains on the
// real capture commands. Reports are checked in the simulator's log.

import assert from 'node:assert/strict'
import { spawn } from 'node:child_process'
import { after, before, describe, test } from 'node:test'
import {
  Harness,
  byTestId,
  chooseOption,
  clickAt,
  clickTestId,
  notices,
  screenshot,
  simulatedInterface,
  sleep,
  textOf,
  visibleBox,
  waitFor,
} from '../harness.mjs'
import {
  backToCard,
  clickCard,
  devicePage,
  expectReports,
  reportsOf,
  slide,
  sliderValue,
  toggle,
} from '../pages.mjs'

const FAN = 'E2E-FAN'
const LIGHT = 'E2E-LIGHT'
/** The controller's answer to the read at opening: port 1 with 30 LEDs, port 3 with 12. */
const LED_REPLY = [1, 0, 30, 0, 12, ...Array(59).fill(0)]
const FAN_DEVICE = simulatedInterface({
  vid: 63385,
  pid: 18186,
  serial: FAN,
  product: 'QV-FanController',
  extra: { input_reports: [{ when: 'always', data: LED_REPLY }] },
})
const LIGHT_DEVICE = simulatedInterface({
  vid: 63384,
  pid: 18177,
  serial: LIGHT,
  product: 'QV-COLOR-LIGHT',
})

const RED = [255, 0, 0]
const GREEN = [0, 255, 0]
const BLUE_BLINK = [0, 192, 255]

/** @type {Harness} */
let harness
/** @type {import('playwright-core').Page} */
let page

// --- reports ---------------------------------------------------------------
// The controller gets no hardware-data report, so nothing is filtered out
// here (the harness's own filter would drop the lamp check 1, 1, 1).

const reportsSince = (mark) => harness.reports().slice(mark)
const curtainPacket = (report) => report.data[0] === 1 && report.data[1] === 33

/**
 * Runs the action and answers the controller's reports it caused, once
 * `count` of them came and a moment passed without more. Curtain packets are
 * left out unless `curtain` is set. Nothing may reach another device.
 */
const controllerReports = (action, { curtain = false, ...options } = {}) =>
  reportsOf(harness, FAN, action, {
    ...options,
    everyReport: true,
    mine: (report) => curtain || !curtainPacket(report),
  })

const expectControllerReports = (action, expected) =>
  expectReports(harness, FAN, action, expected, {
    everyReport: true,
    mine: (report) => !curtainPacket(report),
  })

/** The curtain packets of the controller that arrive within `ms`. */
async function curtainPackets(ms) {
  const mark = harness.reportMark()
  await sleep(ms)
  return reportsSince(mark).filter((r) => r.serial === FAN && curtainPacket(r))
}

/** Packets grouped by frame: a frame starts at each first packet of port 1. */
function framesOf(packets) {
  const frames = []
  for (const packet of packets) {
    if (packet.data[2] === 1 && packet.data[3] === 0) frames.push([])
    frames.at(-1)?.push(packet)
  }
  return frames.filter((frame) => frame.length > 0)
}

const coloursIn = (packet) => {
  const bytes = packet.data.slice(6, 6 + packet.data[5])
  return Array.from({ length: bytes.length / 3 }, (_, i) => bytes.slice(i * 3, i * 3 + 3))
}

// --- controls --------------------------------------------------------------

const shown = (id) => page.evaluate((s) => document.querySelector(s) !== null, byTestId(id))

async function openTab(tab) {
  await clickTestId(page, `fan-tab-${tab}`)
  await waitFor(
    () =>
      page.evaluate(
        (s) => document.querySelector(s)?.classList.contains('is-active'),
        byTestId(`fan-tab-${tab}`),
      ),
    { what: `the ${tab} tab` },
  )
}

async function openFanPage() {
  await backToCard(page, FAN)
  await clickCard(page, FAN, devicePage(18186), 'the fan controller page')
}

/** The stored port records, as the page keeps them in local storage. */
const storedPorts = () =>
  page.evaluate(() => JSON.parse(localStorage.getItem('multiFancontroller') ?? '{}').ioPortConfigs)

/**
 * Plays white noise on the default sink of the test sound server for
 * `seconds`; answers the player process.
 */
function playNoise(seconds) {
  const player = spawn('pacat', ['--playback', '--format=s16le', '--rate=48000', '--channels=2'], {
    stdio: ['pipe', 'ignore', 'ignore'],
  })
  player.on('error', () => {})
  const samples = Buffer.alloc(48000 * 2 * 2 * seconds)
  for (let i = 0; i < samples.length; i += 2) {
    samples.writeInt16LE(Math.round((Math.random() * 2 - 1) * 12000), i)
  }
  player.stdin.on('error', () => {})
  player.stdin.end(samples)
  return player
}

/** The answer of a native command called from the page, or its error text. */
const nativeAnswer = (name, args = {}) =>
  page.evaluate(
    ([n, a]) =>
      window.__native.invoke(n, a).then(
        (value) => ({ value }),
        (error) => ({ error: String(error) }),
      ),
    [name, args],
  )

// --- the journeys ------------------------------------------------------------

describe('the fan controller page', { timeout: 300_000 }, () => {
  before(async () => {
    harness = await Harness.create({
      name: 'fan-controller',
      interfaces: [FAN_DEVICE, LIGHT_DEVICE],
    })
    // The host hears the test sound server, when there is one.
    const environment = harness.environment.bind(harness)
    harness.environment = () => ({
      ...environment(),
      ...(process.env.PULSE_SERVER ? { PULSE_SERVER: process.env.PULSE_SERVER } : {}),
    })
    ;({ page } = await harness.startHost())
    await clickAt(page, '.sidebar-item[data-index="2"]')
  })

  after(async () => {
    await harness?.close()
  })

  test('opening reads the LED counts and the base light sends its reports', async () => {
    const opening = await controllerReports(openFanPage)
    assert.deepEqual(opening, [], 'opening sends nothing')
    await waitFor(async () => (await storedPorts())?.[2]?.ledCount === 12, {
      what: 'the LED counts of the answer',
    })
    assert.equal(await shown('fan-port-0'), true, 'the page opens on the per-port tab')

    await openTab('base')
    await expectControllerReports(
      () => clickTestId(page, 'mode-card-5'),
      [[1, 0, 170, 5, 30, 8, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0]],
    )
    const brightness = await controllerReports(() => slide(page, 'control-brightness', 0.9), {
      count: 1,
    })
    const level = await sliderValue(page, 'control-brightness')
    assert.deepEqual(brightness[0].data.slice(0, 7), [1, 0, 170, 5, level, 8, 0])
    const speed = await controllerReports(() => slide(page, 'control-speed', 0.999), { count: 1 })
    assert.equal(speed[0].data[5], 10, 'speed 100 goes out as 10')
    await expectControllerReports(
      () => toggle(page, 'control-direction'),
      [[1, 0, 170, 5, level, 10, 1, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0]],
    )
    await expectControllerReports(() => clickTestId(page, 'custom-color-1'), [])
    await expectControllerReports(
      () => clickTestId(page, 'base-color-2'),
      [[1, 0, 170, 5, level, 10, 1, 255, 0, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0]],
    )
    await expectControllerReports(() => chooseOption(page, 'control-fan-gear', 2), [[1, 21, 2]])
    await screenshot(page, 'fan-base-light')

    // The page's own row: the external signals, the lamp check and the switch.
    await expectControllerReports(() => toggle(page, 'fan-external-speed'), [[1, 21, 4]])
    assert.equal(await shown('control-fan-gear'), false, 'no fan gear while the signal drives it')
    await expectControllerReports(() => toggle(page, 'fan-external-speed'), [])
    await expectControllerReports(() => clickTestId(page, 'fan-self-check'), [[1, 1, 1]])
    await expectControllerReports(() => toggle(page, 'fan-power-switch'), [])
    await expectControllerReports(() => toggle(page, 'fan-external-lighting'), [[1, 16, 1]])
    assert.equal(await shown('fan-signal-tips'), true)
    assert.equal(
      await textOf(page, byTestId('fan-signal-tips')),
      'External lighting signal has been taken over',
    )
    await expectControllerReports(() => toggle(page, 'fan-external-lighting'), [[1, 16, 0]])
  })

  test('the per-port light sends one port, then all ports merged', async () => {
    await openTab('color')
    const disabled = await page.evaluate(
      (s) => document.querySelector(s)?.disabled,
      byTestId('fan-port-1'),
    )
    assert.equal(disabled, true, 'a port without LEDs cannot be chosen')
    await expectControllerReports(() => clickTestId(page, 'fan-port-2'), [])
    await expectControllerReports(
      () => chooseOption(page, 'control-mode', 10),
      [[1, 2, 2, 10, 50, 50, 0, ...RED, ...GREEN]],
    )
    await expectControllerReports(
      () => toggle(page, 'control-direction'),
      [[1, 2, 2, 10, 50, 50, 1, ...RED, ...GREEN]],
    )
    await expectControllerReports(
      () => toggle(page, 'fan-merge'),
      [[1, 3, 170, 10, 50, 50, 1, ...RED, ...GREEN]],
    )
    const ports = await storedPorts()
    assert.deepEqual(
      [ports[0].mode, ports[0].direction, ports[0].custList],
      [10, true, ['#FF0000', '#00FF00']],
      'port 1 holds the merged light',
    )
    await screenshot(page, 'fan-per-port')
    await expectControllerReports(
      () => toggle(page, 'fan-merge'),
      [[1, 2, 2, 10, 50, 50, 1, ...RED, ...GREEN]],
    )
  })

  test('the curtain sends every port its cells every 200 ms and blinks a held block', async () => {
    await openTab('curtain')
    await clickTestId(page, 'curtain-effect-0')
    const packets = await curtainPackets(1500)
    const frames = framesOf(packets)
    assert.ok(frames.length >= 3, `${frames.length} frames in 1.5 s`)
    for (const frame of frames.slice(0, -1)) {
      assert.deepEqual(
        frame.map((p) => p.data.slice(0, 6)),
        [
          [1, 33, 1, 0, 1, 45], // 30 LEDs: 15 colours
          [1, 33, 3, 0, 1, 18], // 12 LEDs: 6 colours
        ],
      )
    }
    const starts = frames.map((frame) => frame[0].timestamp_ms)
    const meanGap = (starts.at(-1) - starts[0]) / (starts.length - 1)
    assert.ok(meanGap >= 150, `a frame every ${meanGap} ms, not more often than every 200 ms`)
    assert.ok(
      new Set(frames.map((frame) => JSON.stringify(coloursIn(frame[0])))).size > 1,
      'the rainbow moves',
    )
    await screenshot(page, 'fan-curtain-rainbow')

    // Hold port 1's block: only it is sent, blue and off in turn.
    const canvas = await visibleBox(page, byTestId('curtain-canvas'))
    const { x, y, width, height } = await page.evaluate((s) => {
      const element = document.querySelector(s)
      return {
        width: element.width,
        height: element.height,
        ...JSON.parse(localStorage.getItem('multiFancontroller')).ioPortConfigs[0],
      }
    }, byTestId('curtain-canvas'))
    const scale = { x: canvas.width / width, y: canvas.height / height }
    const centre = {
      x: canvas.x + (x + 2) * (width / 25) * scale.x,
      y: canvas.y + (y + 2) * (height / 25) * scale.y,
    }
    await page.mouse.move(centre.x, centre.y)
    await page.mouse.down()
    await sleep(300)
    const held = await curtainPackets(1000)
    await page.mouse.up()
    assert.ok(held.length >= 3, `${held.length} packets while held`)
    assert.deepEqual([...new Set(held.map((p) => p.data[2]))], [1], 'only the held port')
    const phases = held.map((p) => JSON.stringify(coloursIn(p)[0]))
    assert.deepEqual(
      [...new Set(phases)].sort(),
      [JSON.stringify([0, 0, 0]), JSON.stringify(BLUE_BLINK)].sort(),
    )
    assert.ok(
      phases.every((phase, i) => i === 0 || phase !== phases[i - 1]),
      'blue and off alternate',
    )
    const resumed = framesOf(await curtainPackets(700))
    assert.ok(
      resumed.some((frame) => frame.length === 2),
      'both ports again after release',
    )
    assert.equal(await textOf(page, byTestId('curtain-tag-port')), 'IO：1')

    // Dragged past the corner, the block stops at the last cells.
    await page.mouse.move(centre.x, centre.y)
    await page.mouse.down()
    await page.mouse.move(centre.x + canvas.width, centre.y + canvas.height, { steps: 8 })
    await page.mouse.up()
    await waitFor(async () => (await storedPorts())[0].x === 21, { what: 'the block moved' })
    assert.deepEqual([(await storedPorts())[0].x, (await storedPorts())[0].y], [21, 21])
    assert.equal(await textOf(page, byTestId('curtain-tag-xy')), 'xy：21 × 21')
  })

  test('music and screen curtains run on the native capture commands', async (t) => {
    const withSound = Boolean(process.env.PULSE_SERVER)
    if (!withSound) t.diagnostic('no PULSE_SERVER: the music curtain is checked without sound')
    const noise = withSound ? playNoise(12) : undefined
    try {
      // Port 1's block now sits at the bottom right, under the high bands' bars.
      await clickTestId(page, 'curtain-effect-5')
      if (withSound) {
        const lit = await waitFor(
          async () => {
            const frames = framesOf(await curtainPackets(400))
            return frames.find((frame) => coloursIn(frame[0]).some((c) => String(c) !== '0,0,0'))
          },
          { limitMs: 15_000, what: 'music bars on port 1' },
        )
        assert.equal(lit[0].data[5], 45)
        await screenshot(page, 'fan-curtain-music')
      } else {
        const frames = framesOf(await curtainPackets(600))
        assert.ok(frames.length >= 2, 'the music curtain sends frames')
      }

      await clickTestId(page, 'curtain-effect-6')
      await waitFor(async () => (await nativeAnswer('get_capture_status')).value?.[0] === true, {
        what: 'the screen capture to run',
      })
      // "average": one colour for every LED of a frame.
      const average = framesOf(await curtainPackets(1000)).slice(1, -1)
      assert.ok(average.length >= 2)
      for (const frame of average) {
        const colours = new Set(frame.flatMap(coloursIn).map(String))
        assert.equal(colours.size, 1, `one colour per frame, got ${[...colours]}`)
      }
      await screenshot(page, 'fan-curtain-screen')
      if (withSound) {
        const levels = (await nativeAnswer('get_audio_spectrum')).value
        assert.ok(
          levels.some((level) => level > 0),
          'the audio capture keeps running',
        )
      }

      await clickTestId(page, 'curtain-effect-0')
      await waitFor(async () => (await nativeAnswer('get_capture_status')).value?.[0] === false, {
        what: 'the screen capture to stop',
      })
    } finally {
      noise?.kill()
    }
  })

  test('Return stops the curtain: nothing more reaches any device', async () => {
    await openTab('curtain')
    await curtainPackets(300)
    await clickTestId(page, 'equipment-back')
    await waitFor(() => page.$(byTestId('device-list')), { what: 'the list' })
    await sleep(300) // a frame that was on its way
    const mark = harness.reportMark()
    await clickTestId(page, `device-card-${LIGHT}`)
    await sleep(1200)
    assert.deepEqual(
      reportsSince(mark).map((r) => [r.serial, r.data]),
      [],
      'no report after Return',
    )
    assert.deepEqual(
      (await notices(page)).filter((n) => n.type === 'error'),
      [],
    )
    await clickTestId(page, 'equipment-back')
    assert.equal(await harness.stopHost(), 0)
  })
})
