// The device control pages in the real host with the simulated device set:
// each page is opened from its card, each control changed once, and the
// reports the simulated device received are compared with the expected bytes
// and order.

import assert from 'node:assert/strict'
import { after, before, describe, test } from 'node:test'
import {
  Harness,
  byTestId,
  chooseOption,
  clickAt,
  clickTestId,
  notices,
  screenshot,
  sleep,
  textOf,
  visibleBox,
  waitFor,
} from '../harness.mjs'

// Serial numbers of the repository's simulated device set.
const SERIAL = {
  nixie: 'SIM47020001', // 18178
  nixieWithPower: 'SIM47030002', // 18179
  multitube: 'SIM47060005', // 18182
  tmNixie: 'SIM47050004', // 18181
  digltw: 'SIM47080007', // 18184
  doubledigit: 'SIM470B0013', // 18187
  fourDigits: 'SIM470C0015', // 18188
  fourteen: 'SIM470D0016', // 18189
  colourLight: 'SIM47010011', // 18177
}
const DEFAULT_CUSTOM = ['#B18CFE', '#FF8C82', '#4D22B2', '#FFAB01']
const RAINBOW = ['#FF0000', '#FF7F00', '#FFFF00', '#00FF00', '#00FFFF', '#0000FF', '#8B00FF']

/** @type {Harness} */
let harness
/** @type {import('playwright-core').Page} */
let page

// --- reports ---------------------------------------------------------------

const rgb = (hex) => [1, 3, 5].map((at) => parseInt(hex.slice(at, at + 2), 16))

/** The 25-byte custom-colour report of mode m. */
function coloursReport(mode, direction, colours) {
  const bytes = colours.flatMap(rgb)
  return [
    1,
    32,
    mode,
    (direction ? 128 : 0) + colours.length - 1,
    ...bytes,
    ...Array(21 - bytes.length).fill(0),
  ]
}

/**
 * Runs the action and answers the reports it caused, after they have all
 * arrived and a moment has passed in which no further one came. Every one of
 * them must have gone to `serial`.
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

/** Runs the action and checks the exact reports it sent, in order. */
async function expectReports(serial, action, expected) {
  const got = await reportsOf(serial, action, { count: expected.length })
  assert.deepEqual(
    got.map((report) => report.data),
    expected,
  )
  return got
}

// --- controls --------------------------------------------------------------

async function openPage(serial, productId) {
  if (await page.$(byTestId('equipment-back'))) await clickTestId(page, 'equipment-back')
  await waitFor(() => page.$(byTestId(`device-card-${serial}`)), {
    limitMs: 20_000,
    what: `the card of ${serial}`,
  })
  await expectReports(serial, async () => {
    await clickTestId(page, `device-card-${serial}`)
    await waitFor(() => page.$(`${byTestId('device-page')}[data-product-id="${productId}"]`), {
      what: `the page of ${productId}`,
    })
  }, [])
}

/** Clicks the slider's track at a fraction of its width; answers the new value. */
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
  return !was
}

const choose = (selectId, value) => chooseOption(page, selectId, value)

/** Opens the select, answers the values it offers and closes it again. */
async function optionValues(selectId) {
  await clickTestId(page, selectId)
  await visibleBox(page, byTestId(`${selectId}-option-0`))
  const values = await page.evaluate(
    (prefix) =>
      [...document.querySelectorAll(`[data-testid^="${prefix}"]`)].map((option) =>
        Number(option.getAttribute('data-testid').slice(prefix.length)),
      ),
    `${selectId}-option-`,
  )
  await page.keyboard.press('Escape')
  await waitFor(
    () =>
      page.evaluate(
        (s) => {
          const option = document.querySelector(s)
          return !option || option.getBoundingClientRect().width === 0
        },
        byTestId(`${selectId}-option-0`),
      ),
    { what: `the list of ${selectId} to close` },
  )
  return values
}

/** The custom colours as the panel shows them, as "#RRGGBB". */
const customColours = () =>
  page.evaluate(() =>
    [...document.querySelectorAll('[data-testid^="custom-color-"]')]
      .filter((swatch) => /^custom-color-\d+$/.test(swatch.getAttribute('data-testid')))
      .map((swatch) => {
        const [r, g, b] = getComputedStyle(swatch).backgroundColor.match(/\d+/g).map(Number)
        return `#${[r, g, b].map((v) => v.toString(16).padStart(2, '0')).join('')}`.toUpperCase()
      }),
  )

const readout = async () => {
  const text = await textOf(page, byTestId('rgb-readout'))
  return text.match(/\d+/g).map(Number)
}

const successShown = async () =>
  waitFor(
    async () =>
      (await notices(page)).some((n) => n.type === 'success' && n.text === 'operation Success'),
    {
      what: 'the success notice',
    },
  )

/** Drags around the hue ring for about `ms`, the way a person turns it. */
async function dragHue(ms) {
  const ring = await visibleBox(page, byTestId('hue-ring'))
  const centre = { x: ring.x + ring.width / 2, y: ring.y + ring.height / 2 }
  const radius = (ring.width / 2) * 0.85 // inside the ring: 87.5 to 125 of 125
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

// --- the journeys ------------------------------------------------------------

describe('the device pages', { timeout: 300_000 }, () => {
  before(async () => {
    harness = await Harness.create({ name: 'device-pages' }) // the repository's sixteen devices
    ;({ page } = await harness.startHost())
    await clickAt(page, '.sidebar-item[data-index="2"]')
  })

  after(async () => {
    await harness?.close()
  })

  test('Nixietube (18178): every control, the apply sequence, the reset and the colour throttle', async () => {
    const serial = SERIAL.nixie
    await openPage(serial, 18178)
    const brightness = await reportsOf(serial, () => slide('control-brightness', 0.8), { count: 1 })
    assert.deepEqual(brightness[0].data, [1, 17, await sliderValue('control-brightness')])
    const switchedOn = !(await isOn('control-switch'))
    await expectReports(serial, () => toggle('control-switch'), [[1, 16, switchedOn ? 0 : 1]])
    await expectReports(serial, () => choose('control-show', 1), [[1, 2, 1]])
    await expectReports(serial, () => choose('control-digit-brightness', 2), [[1, 4, 2]])
    await expectReports(serial, () => choose('control-signal', 1), [[1, 5, 1]])
    await expectReports(serial, () => choose('control-line-order', 4), [[1, 21, 4]])
    const speed = await reportsOf(serial, () => slide('control-speed', 0.3), { count: 1 })
    assert.deepEqual(speed[0].data, [1, 18, await sliderValue('control-speed')])
    assert.deepEqual(await optionValues('control-mode'), [...Array(15).keys()])

    // Apply: direction on, mode 5, the four colours of a fresh start.
    await expectReports(serial, () => toggle('control-direction'), [])
    assert.equal(await isOn('control-direction'), true)
    await expectReports(serial, () => choose('control-mode', 5), [[1, 20, 5]])
    assert.deepEqual(await customColours(), DEFAULT_CUSTOM)
    const applied = await expectReports(serial, () => clickTestId(page, 'control-confirm'), [
      [1, 20, 5],
      coloursReport(5, true, DEFAULT_CUSTOM),
    ])
    assert.equal(applied[1].data[3], 130 + 1) // direction bit and four colours
    assert.ok(
      applied[1].timestamp_ms - applied[0].timestamp_ms >= 100,
      'the colours follow 100 ms after the mode',
    )
    await successShown()
    await screenshot(page, 'page-nixietube')

    // Reset: the rainbow list, the mode cleared; nothing is sent.
    await expectReports(serial, () => clickTestId(page, 'control-reset'), [])
    assert.deepEqual(await customColours(), RAINBOW)
    assert.ok(
      await page.$(`${byTestId('control-confirm')}.is-disabled`),
      'confirm is disabled without a mode',
    )

    // Apply with the seven colours and direction off: byte 3 is 6, no zero fill.
    await expectReports(serial, () => toggle('control-direction'), [])
    await expectReports(serial, () => choose('control-mode', 9), [[1, 20, 9]])
    const seven = await expectReports(serial, () => clickTestId(page, 'control-confirm'), [
      [1, 20, 9],
      coloursReport(9, false, RAINBOW),
    ])
    assert.equal(seven[1].data[3], 6)

    // Colours: a custom swatch at once, a base colour, then a burst on the ring.
    await expectReports(serial, () => clickTestId(page, 'custom-color-2'), [
      [1, 19, ...rgb(RAINBOW[2])],
    ])
    await expectReports(serial, () => clickTestId(page, 'base-color-1'), [[1, 19, 0, 255, 0]])
    await sleep(250) // past the throttle's window
    let dragMs = 0
    const burst = await reportsOf(
      serial,
      async () => {
        const started = Date.now()
        await dragHue(900)
        dragMs = Date.now() - started
      },
      { count: 2, settleMs: 500 },
    )
    assert.ok(
      burst.every(
        (report) => report.data[0] === 1 && report.data[1] === 19 && report.data.length === 5,
      ),
    )
    const gaps = burst
      .slice(1)
      .map((report, index) => report.timestamp_ms - burst[index].timestamp_ms)
    // The log's times are taken when the native side writes, a few tens of
    // milliseconds after the page sent: single gaps wobble, their mean does not.
    const meanGap = (burst.at(-1).timestamp_ms - burst[0].timestamp_ms) / (burst.length - 1)
    assert.ok(
      gaps.every((gap) => gap >= 100) && meanGap >= 180,
      `at most one colour report per 200 ms; gaps ${gaps}`,
    )
    assert.ok(
      burst.length <= Math.floor(dragMs / 200) + 2,
      `${burst.length} colour reports for a drag of ${dragMs} ms`,
    )
    assert.deepEqual(burst.at(-1).data.slice(2), await readout(), 'the last colour is sent')
    assert.deepEqual(
      (await customColours())[2],
      `#${(await readout()).map((v) => v.toString(16).padStart(2, '0')).join('')}`.toUpperCase(),
      'the picked colour replaces the selected custom colour',
    )
  })

  test('Nixietube (18179): the third source and fourteen modes', async () => {
    const serial = SERIAL.nixieWithPower
    await openPage(serial, 18179)
    assert.deepEqual(await optionValues('control-show'), [0, 1, 2])
    await expectReports(serial, () => choose('control-show', 2), [[1, 2, 2]])
    assert.deepEqual(await optionValues('control-mode'), [...Array(14).keys()])
    await expectReports(serial, () => choose('control-mode', 13), [[1, 20, 13]])
    await expectReports(serial, () => choose('control-signal', 0), [[1, 5, 0]])
  })

  test('Doubledigit (18187): the switch in the panel, eight modes, apply and its own reset', async () => {
    const serial = SERIAL.doubledigit
    await openPage(serial, 18187)
    const switchedOn = !(await isOn('control-switch'))
    await expectReports(serial, () => toggle('control-switch'), [[1, 16, switchedOn ? 0 : 1]])
    assert.deepEqual(await optionValues('control-mode'), [...Array(8).keys()])
    await expectReports(serial, () => choose('control-mode', 7), [[1, 20, 7]])
    const colours = await customColours()
    const direction = await isOn('control-direction')
    await expectReports(serial, () => clickTestId(page, 'control-confirm'), [
      [1, 20, 7],
      coloursReport(7, direction, colours),
    ])
    await expectReports(serial, () => clickTestId(page, 'control-reset'), [[1, 20, 0]])
    assert.deepEqual(await customColours(), RAINBOW.slice(0, 4))
    assert.equal(await page.$(byTestId('control-confirm')), null, 'mode 0 has no buttons')
    await screenshot(page, 'page-doubledigit')
  })

  test('lightingcontrol (18177): mode clicks, sliders from 1 and 3, line order and colours', async () => {
    const serial = SERIAL.colourLight
    await openPage(serial, 18177)
    assert.equal(
      await page.evaluate(
        (s) => document.querySelectorAll(s).length,
        '[data-testid^="mode-card-"]',
      ),
      15,
    )
    assert.equal(
      await page.evaluate((s) => document.querySelector(s)?.dataset.columns, byTestId('mode-grid')),
      '5',
    )
    const colours = await customColours()
    const direction = await isOn('control-direction')
    const click = await expectReports(serial, () => clickTestId(page, 'mode-card-1'), [
      [170, 20, 1],
      [1, 20, 1],
      [1, 20, 1],
      coloursReport(1, direction, colours),
    ])
    assert.ok(
      click[3].timestamp_ms - click[2].timestamp_ms >= 100,
      'the colours follow 100 ms after the mode',
    )
    await expectReports(serial, () => clickTestId(page, 'mode-card-1'), [
      [170, 20, 1],
      [1, 20, 1],
      coloursReport(1, direction, colours),
    ])
    const brightness = await reportsOf(serial, () => slide('control-brightness', 0.001), {
      count: 1,
    })
    assert.deepEqual(brightness[0].data, [1, 17, 1], 'brightness starts at 1')
    const speed = await reportsOf(serial, () => slide('control-speed', 0.001), { count: 1 })
    assert.deepEqual(speed[0].data, [1, 18, 3], 'speed starts at 3')
    await expectReports(serial, () => choose('control-line-order', 0), [[1, 21, 0]])
    await expectReports(serial, () => toggle('control-direction'), [])
    await expectReports(serial, () => clickTestId(page, 'custom-color-0'), [
      [1, 19, ...rgb(colours[0])],
    ])
    await expectReports(serial, () => clickTestId(page, 'base-color-2'), [[1, 19, 0, 0, 255]])
    await screenshot(page, 'page-lightingcontrol')
  })

  /** The pages with a few selects and switches: control → expected report. */
  const SMALL_PAGES = [
    {
      name: 'Multitube (18182)',
      serial: SERIAL.multitube,
      productId: 18182,
      steps: [
        ['toggle', 'control-cpu-unit', [[1, 2, 1]]],
        ['toggle', 'control-cpu-unit', [[1, 2, 0]]],
        ['toggle', 'control-gpu-unit', [[1, 3, 1]]],
        ['choose', 'control-digit-brightness', 1, [[1, 4, 1]]],
      ],
    },
    {
      name: 'TmNixietube (18181)',
      serial: SERIAL.tmNixie,
      productId: 18181,
      steps: [
        ['choose', 'control-show', 1, [[1, 2, 1]]],
        ['choose', 'control-digit-brightness', 0, [[1, 4, 0]]],
      ],
    },
    {
      name: 'Digltw (18184)',
      serial: SERIAL.digltw,
      productId: 18184,
      steps: [['choose', 'control-digit-brightness', 2, [[1, 4, 2]]]],
    },
    {
      name: 'FourDigits (18188)',
      serial: SERIAL.fourDigits,
      productId: 18188,
      steps: [
        ['choose', 'control-digit-brightness', 3, [[1, 4, 3]]],
        ['choose', 'control-show', 2, [[1, 2, 2]]],
      ],
    },
    {
      name: 'fourteenPositions (18189)',
      serial: SERIAL.fourteen,
      productId: 18189,
      steps: [['choose', 'control-digit-brightness', 1, [[1, 4, 1]]]],
    },
  ]

  for (const { name, serial, productId, steps } of SMALL_PAGES) {
    test(`${name}: each control sends its report`, async () => {
      await openPage(serial, productId)
      for (const step of steps) {
        const [kind, id] = step
        const expected = step.at(-1)
        const action = kind === 'toggle' ? () => toggle(id) : () => choose(id, step[2])
        await expectReports(serial, action, expected)
      }
      if (productId === 18182) await screenshot(page, 'page-multitube')
    })
  }

  test('Return leaves the page and the host exits with 0', async () => {
    await clickTestId(page, 'equipment-back')
    await waitFor(() => page.$(byTestId('device-list')), { what: 'the list' })
    assert.equal(await harness.stopHost(), 0)
  })
})
