// The dot-matrix lamp's page in the real host with the simulated device set:
// the clock report when the page opens, a built-in animation, a cropped
// picture and a text sent to the lamp frame by frame, the custom-light
// tab's reports, and nothing after "Return". The built-in animation the
// journey sends is a GIF of its own in the resource folder's images/2.gif,
// whose composited frames are written out below.

import assert from 'node:assert/strict'
import fs from 'node:fs'
import path from 'node:path'
import { after, before, describe, test } from 'node:test'
import zlib from 'node:zlib'
import {
  Harness,
  byTestId,
  chooseOption,
  clickAt,
  clickTestId,
  defaultInterfaces,
  notices,
  screenshot,
  sleep,
  waitFor,
} from '../harness.mjs'
import { clickCard, lampFrameReports, reportsOf, sliderValue, waitForCard } from '../pages.mjs'

const LAMP = 'SIMF0010012' // 61441

/** @type {Harness} */
let harness
/** @type {import('playwright-core').Page} */
let page

// --- reports ---------------------------------------------------------------

/**
 * Runs the action and answers the bytes of the lamp's reports it caused, once
 * `count` have arrived and a moment has passed without another. None may have
 * gone to another device than the lamp.
 */
const lampReports = async (action, { count, settleMs = 400 }) =>
  (await reportsOf(harness, LAMP, action, { count, settleMs, limitMs: 30_000 })).map(
    (report) => report.data,
  )

const nativeCall = (name, args) =>
  page.evaluate(({ name, args }) => window.__native.invoke(name, args), { name, args })

// --- a picture to upload -----------------------------------------------------

/** A PNG of `width` × `height` pixels coloured by `colourAt(x, y)` → [r, g, b]. */
function pngOf(width, height, colourAt) {
  const chunk = (type, data) => {
    const length = Buffer.alloc(4)
    length.writeUInt32BE(data.length)
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data])
    const crc = Buffer.alloc(4)
    crc.writeUInt32BE(zlib.crc32(body))
    return Buffer.concat([length, body, crc])
  }
  const header = Buffer.alloc(13)
  header.writeUInt32BE(width, 0)
  header.writeUInt32BE(height, 4)
  header.set([8, 2, 0, 0, 0], 8) // 8-bit RGB
  const rows = []
  for (let y = 0; y < height; y += 1) {
    rows.push(Buffer.from([0, ...Array.from({ length: width }, (_, x) => colourAt(x, y)).flat()]))
  }
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(Buffer.concat(rows))),
    chunk('IEND', Buffer.alloc(0)),
  ])
}

// --- the page --------------------------------------------------------------

async function openLamp() {
  await waitForCard(page, LAMP)
  return lampReports(() => clickCard(page, LAMP, byTestId('dot-matrix-page'), 'the lamp page'), {
    count: 1,
  })
}

const sendButtonEnabled = () =>
  page.evaluate((s) => document.querySelector(s)?.disabled === false, byTestId('matrix-send'))

/** Clicks the send button once it can be used and answers the reports of the transfer. */
async function send(count) {
  await waitFor(sendButtonEnabled, { what: 'an enabled send button' })
  const reports = await lampReports(() => clickTestId(page, 'matrix-send'), { count })
  await waitFor(async () => !(await page.$(byTestId('matrix-sending'))), {
    what: 'the end of the transfer',
  })
  return reports
}

/** The colour of preview cell (x, y), read back from the real canvas. */
const previewCell = (x, y) =>
  page.evaluate(
    ({ s, x, y }) => {
      const canvas = document.querySelector(s)
      if (!canvas) return undefined
      const cell = (canvas.width - 41) / 40
      const at = { x: x * cell + x + 1 + cell / 2, y: y * cell + y + 1 + cell / 2 }
      return [...canvas.getContext('2d').getImageData(at.x, at.y, 1, 1).data.slice(0, 3)]
    },
    { s: byTestId('matrix-preview'), x, y },
  )

async function typeText(text) {
  await clickTestId(page, 'matrix-text')
  await page.keyboard.type(text)
}

/**
 * A GIF of `count` frames of 1 × 1 pixel on a `screen` × `screen` logical
 * screen, each pixel coded as clear code, index, end code (3 bits each).
 */
function dotsGif(screen, count) {
  const word = (value) => [value & 255, value >> 8]
  const bytes = [...Buffer.from('GIF89a'), ...word(screen), ...word(screen), 0x81, 0, 0]
  bytes.push(0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255) // four colours
  for (let i = 0; i < count; i += 1) {
    const at = (i * 70) % screen
    const codes = 4 | ((1 + (i % 3)) << 3) | (5 << 6)
    bytes.push(0x2c, ...word(at), ...word(at), 1, 0, 1, 0, 0, 2, 2, ...word(codes), 0)
  }
  bytes.push(0x3b)
  return Buffer.from(bytes).toString('base64')
}

// --- a built-in animation whose frames are known ------------------------------

/** The GIF's eight colours, by letter, in palette order. */
const COLOURS = {
  K: [0, 0, 0],
  R: [255, 0, 0],
  G: [0, 255, 0],
  B: [0, 0, 255],
  W: [255, 255, 255],
  Y: [255, 255, 0],
  M: [255, 0, 255],
  C: [0, 255, 255],
}
const LETTERS = Object.keys(COLOURS)
const CLEAR = 8 // with a minimum code size of 3: 8 clear, 9 end
const END = 9

/**
 * Image data without compression: a clear code before every six indices keeps
 * every code at 4 bits, two codes a byte, the first in the low half.
 */
function uncompressedImageData(indices) {
  const codes = []
  for (let i = 0; i < indices.length; i += 6) codes.push(CLEAR, ...indices.slice(i, i + 6))
  codes.push(END)
  const data = []
  for (let i = 0; i < codes.length; i += 2) data.push(codes[i] | ((codes[i + 1] ?? 0) << 4))
  const blocks = []
  for (let i = 0; i < data.length; i += 255) {
    const block = data.slice(i, i + 255)
    blocks.push(block.length, ...block)
  }
  return [3, ...blocks, 0]
}

/**
 * A GIF89a on a 40 × 8 logical screen (the lamp's size, so no resize) with
 * the colours above. Each frame: its place, its rows in colour letters ("."
 * for a transparent pixel, coded as C, which such a frame does not use), its
 * delay in hundredths and its disposal method.
 */
function letterGif(frames) {
  const word = (value) => [value & 255, value >> 8]
  const bytes = [...Buffer.from('GIF89a'), ...word(40), ...word(8), 0xf2, 0, 0]
  bytes.push(...Object.values(COLOURS).flat())
  for (const { left, top, rows, delay, disposal } of frames) {
    const transparent = rows.some((row) => row.includes('.'))
    const index = (letter) => LETTERS.indexOf(letter === '.' ? 'C' : letter)
    bytes.push(0x21, 0xf9, 4, (disposal << 2) | (transparent ? 1 : 0), ...word(delay))
    bytes.push(transparent ? index('C') : 0, 0)
    bytes.push(0x2c, ...word(left), ...word(top), ...word(rows[0].length), ...word(rows.length), 0)
    bytes.push(...uncompressedImageData([...rows.join('')].map(index)))
  }
  bytes.push(0x3b)
  return Buffer.from(bytes)
}

/** The first frame covers the whole screen: the lamp shows it as it is. */
const FIRST_FRAME = [
  'RRRRRRRRGGGGGGGGBBBBBBBBWWWWWWWWYYYYYYYY',
  'GGGGGGGGBBBBBBBBWWWWWWWWYYYYYYYYMMMMMMMM',
  'BBBBBBBBWWWWWWWWYYYYYYYYMMMMMMMMCCCCCCCC',
  'WWWWWWWWYYYYYYYYMMMMMMMMCCCCCCCCKKKKKKKK',
  'YYYYYYYYMMMMMMMMCCCCCCCCKKKKKKKKRRRRRRRR',
  'MMMMMMMMCCCCCCCCKKKKKKKKRRRRRRRRGGGGGGGG',
  'CCCCCCCCKKKKKKKKRRRRRRRRGGGGGGGGBBBBBBBB',
  'KKKKKKKKRRRRRRRRGGGGGGGGBBBBBBBBWWWWWWWW',
]

/**
 * A full first frame; a framed box that reaches past the right and bottom
 * edges, with a transparent inside, that asks for the background afterwards;
 * a small ring at the bottom left that asks for the previous frame afterwards.
 */
const BUILTIN_GIF = letterGif([
  {
    left: 0,
    top: 0,
    delay: 30,
    disposal: 1,
    rows: FIRST_FRAME,
  },
  {
    left: 28,
    top: 3,
    delay: 50,
    disposal: 2,
    rows: [
      'WWWWWWWWWWWWWWWW',
      'W..............W',
      'W..KKKK........W',
      'W..KKKK........W',
      'W..............W',
      'WWWWWWWWWWWWWWWW',
    ],
  },
  { left: 1, top: 6, delay: 20, disposal: 3, rows: ['MMM', 'M.M', 'MMM'] },
])

/**
 * The frames the lamp must show: each drawn over all earlier ones, clipped to
 * the screen, transparent pixels and disposal methods leaving what was there.
 */
const BUILTIN_FRAMES = [
  FIRST_FRAME,
  [
    'RRRRRRRRGGGGGGGGBBBBBBBBWWWWWWWWYYYYYYYY',
    'GGGGGGGGBBBBBBBBWWWWWWWWYYYYYYYYMMMMMMMM',
    'BBBBBBBBWWWWWWWWYYYYYYYYMMMMMMMMCCCCCCCC',
    'WWWWWWWWYYYYYYYYMMMMMMMMCCCCWWWWWWWWWWWW',
    'YYYYYYYYMMMMMMMMCCCCCCCCKKKKWKKKRRRRRRRR',
    'MMMMMMMMCCCCCCCCKKKKKKKKRRRRWRRKKKKGGGGG',
    'CCCCCCCCKKKKKKKKRRRRRRRRGGGGWGGKKKKBBBBB',
    'KKKKKKKKRRRRRRRRGGGGGGGGBBBBWBBBWWWWWWWW',
  ],
  [
    'RRRRRRRRGGGGGGGGBBBBBBBBWWWWWWWWYYYYYYYY',
    'GGGGGGGGBBBBBBBBWWWWWWWWYYYYYYYYMMMMMMMM',
    'BBBBBBBBWWWWWWWWYYYYYYYYMMMMMMMMCCCCCCCC',
    'WWWWWWWWYYYYYYYYMMMMMMMMCCCCWWWWWWWWWWWW',
    'YYYYYYYYMMMMMMMMCCCCCCCCKKKKWKKKRRRRRRRR',
    'MMMMMMMMCCCCCCCCKKKKKKKKRRRRWRRKKKKGGGGG',
    'CMMMCCCCKKKKKKKKRRRRRRRRGGGGWGGKKKKBBBBB',
    'KMKMKKKKRRRRRRRRGGGGGGGGBBBBWBBBWWWWWWWW',
  ],
]

/** A frame's colour grid, row by row, from its rows of letters. */
const pixelsOf = (rows) => [...rows.join('')].map((letter) => COLOURS[letter])

const NIXIE = 'SIM47030002' // a digit display: one hardware-data report a second

const hardwareReportTimes = () =>
  harness
    .reports()
    .filter((r) => r.serial === NIXIE && r.data[0] === 1 && r.data[1] === 1)
    .map((r) => r.timestamp_ms)

// --- the journeys ------------------------------------------------------------

describe('the dot-matrix lamp', { timeout: 300_000 }, () => {
  before(async () => {
    harness = await Harness.create({ name: 'dot-matrix' })
    fs.mkdirSync(path.join(harness.root, 'resources/images'), { recursive: true })
    fs.writeFileSync(path.join(harness.root, 'resources/images/2.gif'), BUILTIN_GIF)
    ;({ page } = await harness.startHost())
    await clickAt(page, '.sidebar-item[data-index="2"]')
  })

  after(async () => {
    await harness?.close()
  })

  test('opening the page sets the lamp clock to the local time', async () => {
    const before = Date.now()
    const [time] = await openLamp()
    const [id, command, year, month, day, hour, minute, second] = time
    assert.deepEqual([id, command, time.length], [170, 35, 8])
    const sent = new Date(2000 + year, month - 1, day, hour, minute, second).getTime()
    assert.ok(
      sent >= Math.floor(before / 1000) * 1000 - 1000 && sent <= Date.now(),
      `clock ${time.slice(2).join(' ')} near now`,
    )
    assert.ok(await page.$(byTestId('matrix-region-tab')), 'the page opens on the custom-light tab')
  })

  test('custom-light tab: modes, line order and colour speak with id 170', async () => {
    const steps = [
      [() => clickTestId(page, 'mode-card-15'), [[170, 20, 15]]],
      [() => clickTestId(page, 'mode-card-16'), [[170, 20, 16]]],
      [() => chooseOption(page, 'control-line-order', 4), [[170, 21, 4]]],
      [() => clickTestId(page, 'base-color-2'), [[170, 19, 0, 0, 255]]],
    ]
    for (const [action, expected] of steps) {
      assert.deepEqual(await lampReports(action, { count: expected.length }), expected)
    }
  })

  test('a built-in animation goes to the lamp frame by frame', async () => {
    await clickTestId(page, 'matrix-tab-theme')
    await waitFor(() => page.$(byTestId('matrix-theme-tab')), { what: 'the theme tab' })
    await clickTestId(page, 'matrix-gif-2')
    await waitFor(() => page.$(`${byTestId('matrix-gif-2')}.is-selected`), { what: 'tile 2' })
    await waitFor(() => page.$(byTestId('matrix-preview')), { what: 'the preview' })

    const expected = BUILTIN_FRAMES.flatMap((rows, index) =>
      lampFrameReports(index, pixelsOf(rows)),
    )
    assert.deepEqual(await send(expected.length), expected)
    await screenshot(page, 'page-dot-matrix-gif')
  })

  test('a picture is cut to 5:1 in the crop dialog and sent as one frame', async () => {
    // 200 × 40, left half red, right half blue: the widest 5:1 box is the whole picture.
    const png = pngOf(200, 40, (x) => (x < 100 ? [255, 0, 0] : [0, 0, 255]))
    const input = await page.$(`${byTestId('matrix-upload')} input[type="file"]`)
    await input.setInputFiles({ name: 'banner.PNG', mimeType: 'image/png', buffer: png })
    await waitFor(() => page.$(byTestId('matrix-crop-box')), { what: 'the crop dialog' })
    const box = await page.evaluate((s) => {
      const { width, height } = document.querySelector(s).getBoundingClientRect()
      return { width, height }
    }, byTestId('matrix-crop-box'))
    assert.ok(Math.abs(box.width - 5 * box.height) < 1, `a 5:1 box, got ${JSON.stringify(box)}`)

    await clickTestId(page, 'matrix-crop-confirm')
    await waitFor(async () => !(await page.$(byTestId('matrix-crop-box'))), {
      what: 'the dialog to close',
    })
    await waitFor(() => page.$(byTestId('matrix-preview')), { what: 'the preview' })
    assert.deepEqual(await previewCell(0, 0), [255, 0, 0])
    assert.deepEqual(await previewCell(39, 7), [0, 0, 255])

    const reports = await send(17)
    assert.deepEqual(
      reports.map((report) => report.slice(0, 6)),
      Array.from({ length: 17 }, (_, chunk) => [170, 36, 0, chunk, 17, chunk === 16 ? 1 : 0]),
    )
    assert.deepEqual(reports[0].slice(6, 9), [255, 0, 0], 'the top-left pixel')
    assert.deepEqual(reports[16].slice(-3), [0, 0, 255], 'the bottom-right pixel')
  })

  test('a text replaces the picture and goes as character codes', async () => {
    await typeText('Hi 42°')
    await waitFor(async () => (await previewCell(1, 0))?.some((v) => v > 0), {
      what: 'the text in the preview',
    })
    assert.deepEqual(await send(1), [[170, 37, 6, 72, 105, 32, 52, 50, 32]])
    await screenshot(page, 'page-dot-matrix-text')
  })

  test('a gradient colour sends the text style', async () => {
    const styles = await lampReports(() => chooseOption(page, 'matrix-text-style', 1), { count: 1 })
    assert.deepEqual(styles, [[170, 38, 2, 255, 255, 255, 255, 255, 255]])
  })

  test('at brightness 100 the knob stays inside its card: no horizontal scroll bar', async () => {
    const brightness = await lampReports(
      () =>
        clickAt(page, `${byTestId('matrix-brightness')} .el-slider__runway`, {
          at: { x: 0.999, y: 0.5 },
        }),
      { count: 1 },
    )
    assert.deepEqual(brightness, [[170, 17, 100]])
    assert.equal(await sliderValue(page, 'matrix-brightness'), 100)
    const layout = await page.evaluate(
      ({ knob, tab }) => {
        const button = document.querySelector(knob).getBoundingClientRect()
        const card = document
          .querySelector(knob)
          .closest('.matrix-text-card')
          .getBoundingClientRect()
        const scroller = document.querySelector(tab)
        return {
          knobRight: button.right,
          cardRight: card.right,
          overflow: scroller.scrollWidth - scroller.clientWidth,
          window: [window.innerWidth, window.innerHeight],
        }
      },
      {
        knob: `${byTestId('matrix-brightness')} .el-slider__button`,
        tab: byTestId('matrix-theme-tab'),
      },
    )
    await screenshot(page, 'page-dot-matrix-brightness-100')
    assert.ok(layout.knobRight <= layout.cardRight, JSON.stringify(layout))
    assert.equal(layout.overflow, 0, JSON.stringify(layout))
  })

  test('a lamp that refuses every write: the whole transfer is tried, then one error notice', async () => {
    const refusing = defaultInterfaces().map((device) =>
      device.serial_number === LAMP ? { ...device, errors: { write: 'the lamp refuses' } } : device,
    )
    harness.writeSimulator(refusing)
    try {
      await waitFor(sendButtonEnabled, { what: 'an enabled send button' })
      await clickTestId(page, 'matrix-send')
      const failed = await waitFor(
        async () => (await notices(page)).find((notice) => notice.text === '发送数据失败'),
        { what: 'the error notice', limitMs: 20_000 },
      )
      assert.equal(failed.type, 'error')
      await waitFor(async () => !(await page.$(byTestId('matrix-sending'))), {
        what: 'the end of the transfer',
      })
      const shown = (await notices(page)).filter((notice) => notice.text === '发送数据失败')
      assert.equal(shown.length, 1)
      assert.equal(shown[0].repeats, 1)
    } finally {
      harness.writeSimulator(defaultInterfaces())
    }
  })

  test('hardware-data reports wait at most the decode bound for a large GIF, not after a refused one', async () => {
    await waitFor(() => hardwareReportTimes().length >= 2, {
      what: 'hardware-data reports',
      limitMs: 20_000,
    })
    // The largest logical screen the decoder takes (3500 × 3500 × 4 bytes, under
    // 50,000,000), with 50 frames: accepted.
    const started = Date.now()
    const frames = await nativeCall('parse_gif_from_base64', {
      base64Data: dotsGif(3500, 50),
      width: 40,
      height: 8,
    })
    const decoded = Date.now()
    assert.equal(frames.length, 50)
    // One frame more than the decoder takes: refused.
    const refusal = await page.evaluate(
      (args) =>
        window.__native.invoke('parse_gif_from_base64', args).then(
          () => '',
          (error) => String(error),
        ),
      { base64Data: dotsGif(1, 4097), width: 40, height: 8 },
    )
    const refused = Date.now()
    assert.equal(refusal, '读取GIF帧失败: the GIF has more than 4096 frames')
    await sleep(2500)
    const times = hardwareReportTimes()
    const lastBefore = times.filter((t) => t <= started).at(-1)
    const firstAfter = (moment) => times.find((t) => t > moment)
    console.log(
      `decode ${decoded - started} ms, refusal ${refused - decoded} ms, ` +
        `report gap over the decode ${firstAfter(started) - lastBefore} ms`,
    )
    // A report a second, late by at most the 1 s bound (margins for a loaded machine).
    assert.ok(firstAfter(started) - lastBefore <= 2500, 'a report during or just after the decode')
    assert.ok(firstAfter(refused) - refused <= 1500, 'a report at once after the refusal')
  })

  test('Return: nothing more reaches any device', async () => {
    // A long text keeps the preview scrolling until the page closes.
    await typeText(' and more')
    await sleep(500)
    const after = await lampReports(() => clickTestId(page, 'equipment-back'), {
      count: 0,
      settleMs: 1000,
    })
    assert.deepEqual(after, [])
  })

  test('the host exits with 0', async () => {
    assert.equal(await harness.stopHost(), 0)
  })
})
