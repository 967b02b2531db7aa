// The device control pages in the real host with the simulated device set:
// each page is opened from its card, each control changed once, and the
// reports the simulated device received are compared with the expected bytes
// and order.

import assert from 'node:assert/strict'
import { after, before, describe, test } from 'node:test'
import {
  Harness,
  byTestId,
  centreOf,
  chooseOption,
  clickAt,
  clickTestId,
  notices,
  screenshot,
  sleep,
  visibleBox,
  waitFor,
} from '../harness.mjs'
import {
  backToCard,
  clickCard,
  devicePage,
  dragHue,
  expectReports,
  isOn,
  readout,
  reportsOf,
  slide,
  sliderValue,
  toggle,
} from '../pages.mjs'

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

// --- controls --------------------------------------------------------------

/** Opens the page of `serial` from its card; opening it sends nothing. */
async function openPage(serial, productId) {
  await backToCard(page, serial)
  await expectReports(
    harness,
    serial,
    () => clickCard(page, serial, devicePage(productId), `the page of ${productId}`),
    [],
  )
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

const successShown = async () =>
  waitFor(
    async () =>
      (await notices(page)).some((n) => n.type === 'success' && n.text === 'operation Success'),
    {
      what: 'the success notice',
    },
  )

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
    const brightness = await reportsOf(
      harness,
      serial,
      () => slide(page, 'control-brightness', 0.8),
      { count: 1 },
    )
    assert.deepEqual(brightness[0].data, [1, 17, await sliderValue(page, 'control-brightness')])
    const switchedOn = !(await isOn(page, 'control-switch'))
    await expectReports(harness, serial, () => toggle(page, 'control-switch'), [
      [1, 16, switchedOn ? 0 : 1],
    ])
    await expectReports(harness, serial, () => choose('control-show', 1), [[1, 2, 1]])
    await expectReports(harness, serial, () => choose('control-digit-brightness', 2), [[1, 4, 2]])
    await expectReports(harness, serial, () => choose('control-signal', 1), [[1, 5, 1]])
    await expectReports(harness, serial, () => choose('control-line-order', 4), [[1, 21, 4]])
    const speed = await reportsOf(harness, serial, () => slide(page, 'control-speed', 0.3), {
      count: 1,
    })
    assert.deepEqual(speed[0].data, [1, 18, await sliderValue(page, 'control-speed')])
    assert.deepEqual(await optionValues('control-mode'), [...Array(15).keys()])

    // Apply: direction on, mode 5, the four colours of a fresh start.
    await expectReports(harness, serial, () => toggle(page, 'control-direction'), [])
    assert.equal(await isOn(page, 'control-direction'), true)
    await expectReports(harness, serial, () => choose('control-mode', 5), [[1, 20, 5]])
    assert.deepEqual(await customColours(), DEFAULT_CUSTOM)
    const applied = await expectReports(
      harness,
      serial,
      () => clickTestId(page, 'control-confirm'),
      [[1, 20, 5], coloursReport(5, true, DEFAULT_CUSTOM)],
    )
    assert.equal(applied[1].data[3], 130 + 1) // direction bit and four colours
    assert.ok(
      applied[1].timestamp_ms - applied[0].timestamp_ms >= 100,
      'the colours follow 100 ms after the mode',
    )
    await successShown()
    await screenshot(page, 'page-nixietube')

    // Reset: the rainbow list, the mode cleared; nothing is sent.
    await expectReports(harness, serial, () => clickTestId(page, 'control-reset'), [])
    assert.deepEqual(await customColours(), RAINBOW)
    assert.ok(
      await page.$(`${byTestId('control-confirm')}.is-disabled`),
      'confirm is disabled without a mode',
    )

    // Apply with the seven colours and direction off: byte 3 is 6, no zero fill.
    await expectReports(harness, serial, () => toggle(page, 'control-direction'), [])
    await expectReports(harness, serial, () => choose('control-mode', 9), [[1, 20, 9]])
    const seven = await expectReports(harness, serial, () => clickTestId(page, 'control-confirm'), [
      [1, 20, 9],
      coloursReport(9, false, RAINBOW),
    ])
    assert.equal(seven[1].data[3], 6)

    // Colours: a custom swatch at once, a base colour, then a burst on the ring.
    await expectReports(harness, serial, () => clickTestId(page, 'custom-color-2'), [
      [1, 19, ...rgb(RAINBOW[2])],
    ])
    await expectReports(harness, serial, () => clickTestId(page, 'base-color-1'), [
      [1, 19, 0, 255, 0],
    ])
    await sleep(250) // past the throttle's window
    let dragMs = 0
    const burst = await reportsOf(
      harness,
      serial,
      async () => {
        const started = Date.now()
        await dragHue(page, 900)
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
    // The log's times are taken when the native side writes, some time after
    // the page sent, and on a busy machine single gaps wobble by 100 ms and
    // more; their mean and the count per drag do not.
    const meanGap = (burst.at(-1).timestamp_ms - burst[0].timestamp_ms) / (burst.length - 1)
    assert.ok(meanGap >= 180, `at most one colour report per 200 ms; gaps ${gaps}`)
    assert.ok(
      burst.length <= Math.floor(dragMs / 200) + 2,
      `${burst.length} colour reports for a drag of ${dragMs} ms`,
    )
    assert.deepEqual(burst.at(-1).data.slice(2), await readout(page), 'the last colour is sent')
    assert.deepEqual(
      (await customColours())[2],
      `#${(await readout(page)).map((v) => v.toString(16).padStart(2, '0')).join('')}`.toUpperCase(),
      'the picked colour replaces the selected custom colour',
    )
  })

  test('Nixietube (18178): a dragged slider knob sends on release, not while it moves', async () => {
    const serial = SERIAL.nixie
    await openPage(serial, 18178)
    const runway = await visibleBox(page, `${byTestId('control-brightness')} .el-slider__runway`)
    const knob = await visibleBox(page, `${byTestId('control-brightness')} .el-slider__button`)
    const start = { x: knob.x + knob.width / 2, y: knob.y + knob.height / 2 }
    const before = await sliderValue(page, 'control-brightness')
    const towards = start.x < runway.x + runway.width / 2 ? 1 : -1
    const mark = harness.reportMark()
    await page.mouse.move(start.x, start.y)
    await page.mouse.down()
    for (let step = 1; step <= 12; step += 1) {
      await page.mouse.move(start.x + towards * step * runway.width * 0.03, start.y)
      await sleep(40)
    }
    await sleep(400)
    const held = await sliderValue(page, 'control-brightness')
    assert.notEqual(held, before, 'the knob moved with the mouse')
    assert.deepEqual(
      harness.reportsSince(mark, serial).map((r) => r.data),
      [],
      'nothing is sent while the knob is dragged',
    )
    const sent = await reportsOf(harness, serial, () => page.mouse.up(), { count: 1 })
    assert.deepEqual(
      sent.map((r) => r.data),
      [[1, 17, held]],
    )
    assert.equal(await sliderValue(page, 'control-brightness'), held)
  })

  test('base red, custom colour 1, base red again: red is sent and entry 1 turns red', async () => {
    for (const [serial, productId] of [
      [SERIAL.nixie, 18178],
      [SERIAL.colourLight, 18177],
    ]) {
      await openPage(serial, productId)
      // Entry 1 green, then base red with entry 0 selected, then custom colour 1.
      for (const swatch of ['custom-color-1', 'base-color-1', 'custom-color-0', 'base-color-0']) {
        await clickTestId(page, swatch)
        await sleep(250) // past the colour throttle's window
      }
      await clickTestId(page, 'custom-color-1')
      await sleep(250)
      assert.deepEqual(await readout(page), [0, 255, 0])
      await expectReports(harness, serial, () => clickTestId(page, 'base-color-0'), [
        [1, 19, 255, 0, 0],
      ])
      assert.equal((await customColours())[1], '#FF0000', `entry 1 of ${productId}`)
      assert.deepEqual(await readout(page), [255, 0, 0])
    }
  })

  test('Nixietube (18179): the third source and fourteen modes', async () => {
    const serial = SERIAL.nixieWithPower
    await openPage(serial, 18179)
    assert.deepEqual(await optionValues('control-show'), [0, 1, 2])
    await expectReports(harness, serial, () => choose('control-show', 2), [[1, 2, 2]])
    assert.deepEqual(await optionValues('control-mode'), [...Array(14).keys()])
    await expectReports(harness, serial, () => choose('control-mode', 13), [[1, 20, 13]])
    await expectReports(harness, serial, () => choose('control-signal', 0), [[1, 5, 0]])
  })

  test('Doubledigit (18187): the switch in the panel, eight modes, apply and its own reset', async () => {
    const serial = SERIAL.doubledigit
    await openPage(serial, 18187)
    const switchedOn = !(await isOn(page, 'control-switch'))
    await expectReports(harness, serial, () => toggle(page, 'control-switch'), [
      [1, 16, switchedOn ? 0 : 1],
    ])
    assert.deepEqual(await optionValues('control-mode'), [...Array(8).keys()])
    await expectReports(harness, serial, () => choose('control-mode', 7), [[1, 20, 7]])
    const colours = await customColours()
    const direction = await isOn(page, 'control-direction')
    await expectReports(harness, serial, () => clickTestId(page, 'control-confirm'), [
      [1, 20, 7],
      coloursReport(7, direction, colours),
    ])
    await expectReports(harness, serial, () => clickTestId(page, 'control-reset'), [[1, 20, 0]])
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
    const direction = await isOn(page, 'control-direction')
    const click = await expectReports(harness, serial, () => clickTestId(page, 'mode-card-1'), [
      [170, 20, 1],
      [1, 20, 1],
      [1, 20, 1],
      coloursReport(1, direction, colours),
    ])
    assert.ok(
      click[3].timestamp_ms - click[2].timestamp_ms >= 100,
      'the colours follow 100 ms after the mode',
    )
    await expectReports(harness, serial, () => clickTestId(page, 'mode-card-1'), [
      [170, 20, 1],
      [1, 20, 1],
      coloursReport(1, direction, colours),
    ])
    const brightness = await reportsOf(
      harness,
      serial,
      () => slide(page, 'control-brightness', 0.001),
      {
        count: 1,
      },
    )
    assert.deepEqual(brightness[0].data, [1, 17, 1], 'brightness starts at 1')
    const speed = await reportsOf(harness, serial, () => slide(page, 'control-speed', 0.001), {
      count: 1,
    })
    assert.deepEqual(speed[0].data, [1, 18, 3], 'speed starts at 3')
    await expectReports(harness, serial, () => choose('control-line-order', 0), [[1, 21, 0]])
    await expectReports(harness, serial, () => toggle(page, 'control-direction'), [])
    await expectReports(harness, serial, () => clickTestId(page, 'custom-color-0'), [
      [1, 19, ...rgb(colours[0])],
    ])
    await expectReports(harness, serial, () => clickTestId(page, 'base-color-2'), [
      [1, 19, 0, 0, 255],
    ])
    await screenshot(page, 'page-lightingcontrol')
  })

  test('lightingcontrol (18177): two mode clicks 50 ms apart both go out, each with its notice', async () => {
    const serial = SERIAL.colourLight
    await openPage(serial, 18177)
    const successes = async () =>
      (await notices(page)).filter((n) => n.type === 'success' && n.text === 'operation Success')
        .length
    await waitFor(async () => (await successes()) === 0, {
      what: 'the earlier success notices to go',
    })
    const colours = await customColours()
    const direction = await isOn(page, 'control-direction')
    // Both points first, so that the two clicks are only the wait apart.
    const first = await centreOf(page, byTestId('mode-card-3'))
    const second = await centreOf(page, byTestId('mode-card-5'))
    const sent = await expectReports(
      harness,
      serial,
      async () => {
        await page.mouse.click(first.x, first.y)
        await sleep(50)
        await page.mouse.click(second.x, second.y)
      },
      [
        [170, 20, 3],
        [1, 20, 3],
        [1, 20, 3],
        [170, 20, 5],
        [1, 20, 5],
        [1, 20, 5],
        coloursReport(3, direction, colours),
        coloursReport(5, direction, colours),
      ],
    )
    const at = sent.map((report) => report.timestamp_ms)
    assert.ok(at[3] - at[0] < 100, `the second click came ${at[3] - at[0]} ms after the first`)
    assert.ok(at[6] - at[2] >= 100, 'the first colours follow 100 ms after its mode')
    assert.ok(at[7] - at[5] >= 100, 'the second colours follow 100 ms after its mode')
    await waitFor(async () => (await successes()) === 2, { what: 'two success notices' })
    assert.deepEqual(
      (await notices(page)).filter((n) => n.type === 'error'),
      [],
    )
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
        const action = kind === 'toggle' ? () => toggle(page, id) : () => choose(id, step[2])
        await expectReports(harness, serial, action, expected)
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
