import { describe, expect, it } from 'vitest'
import {
  asMatrixReport,
  matrixFrameReports,
  matrixGifReports,
  matrixSendPlan,
  matrixTextReports,
  matrixTextStyleReport,
  matrixTimeReport,
  sendProgressOf,
  type MatrixContent,
  type RgbPixel,
} from '@/devices/dotMatrixReports'

const range = (n: number): number[] => Array.from({ length: n }, (_, i) => i)

/** A 40 × 8 grid whose pixel i is (i, i + 1, i + 2), wrapped to bytes. */
const numberedGrid = (count = 320): number[][] =>
  range(count).map((i) => [i & 255, (i + 1) & 255, (i + 2) & 255])

describe('clock report', () => {
  it.each([
    ['2026-01-05T08:07:09', [170, 35, 26, 1, 5, 8, 7, 9]],
    ['1999-12-31T23:59:59', [170, 35, 99, 12, 31, 23, 59, 59]],
    ['2100-02-28T00:00:00', [170, 35, 0, 2, 28, 0, 0, 0]],
  ])('local time %s', (local, report) => {
    expect(matrixTimeReport(new Date(local))).toEqual(report)
  })
})

describe('text style report', () => {
  it.each([
    ['left to right', 0, ['#FF0000', '#0000ff'], [170, 38, 1, 255, 0, 0, 0, 0, 255]],
    ['top to bottom', 1, ['#FF0000', '#0000ff'], [170, 38, 2, 255, 0, 0, 0, 0, 255]],
    ['second colour missing: the first', 0, ['#102030'], [170, 38, 1, 16, 32, 48, 16, 32, 48]],
    ['second colour empty: the first', 0, ['#102030', ''], [170, 38, 1, 16, 32, 48, 16, 32, 48]],
    ['no colours: white', 1, [], [170, 38, 2, 255, 255, 255, 255, 255, 255]],
    ['first missing', 0, [null, '#000001'], [170, 38, 1, 255, 255, 255, 0, 0, 1]],
    ['unparsable: white', 0, ['red', '#12345'], [170, 38, 1, 255, 255, 255, 255, 255, 255]],
  ])('%s', (_, style, colours, report) => {
    expect(matrixTextStyleReport(style, colours)).toEqual(report)
  })
})

describe('text reports', () => {
  it.each([
    ['A, B, a space and the degree sign', 'AB °', [[170, 37, 4, 65, 66, 32, 32]]],
    ['the text is trimmed', '  hi  ', [[170, 37, 2, 104, 105]]],
    ['a character beyond the BMP is two spaces', 'a😀', [[170, 37, 3, 97, 32, 32]]],
    ['Chinese characters are spaces', '温度', [[170, 37, 2, 32, 32]]],
    ['DEL (127) is still ASCII', '\u007f', [[170, 37, 1, 127]]],
    ['blank text: no report', '   ', []],
  ])('%s', (_, text, reports) => {
    expect(matrixTextReports(text)).toEqual(reports)
  })

  it('a text of 25 characters is one report of 28 bytes', () => {
    const reports = matrixTextReports('x'.repeat(25))
    expect(reports).toHaveLength(1)
    expect(reports[0]).toHaveLength(28)
    expect(reports[0]?.slice(0, 3)).toEqual([170, 37, 25])
  })

  it('61 codes fit one report, the 62nd opens a second', () => {
    expect(matrixTextReports('y'.repeat(61)).map((r) => r.length)).toEqual([64])
    const two = matrixTextReports('0123456789'.repeat(7))
    expect(two.map((r) => r.slice(0, 3))).toEqual([
      [170, 37, 61],
      [170, 37, 9],
    ])
    expect([...(two[0] ?? []).slice(3), ...(two[1] ?? []).slice(3)]).toEqual(
      [...'0123456789'.repeat(7)].map((c) => c.charCodeAt(0)),
    )
  })
})

describe('frame reports', () => {
  it('a 40 × 8 still is 17 reports: 16 of 57 colour bytes and one of 48', () => {
    const grid = numberedGrid()
    const reports = matrixFrameReports(0, grid)
    expect(reports.map((r) => r.slice(0, 6))).toEqual(
      range(17).map((chunk) => [170, 36, 0, chunk, 17, chunk === 16 ? 1 : 0]),
    )
    expect(reports.map((r) => r.length - 6)).toEqual([...range(16).map(() => 57), 48])
    expect(reports.flatMap((r) => r.slice(6))).toEqual(grid.flat())
  })

  it('colours go in red, green, blue order', () => {
    expect(matrixFrameReports(3, [[10, 20, 30]])).toEqual([[170, 36, 3, 0, 1, 1, 10, 20, 30]])
  })

  it('a frame of exactly 19 pixels is one full chunk', () => {
    const reports = matrixFrameReports(0, numberedGrid(19))
    expect(reports).toHaveLength(1)
    expect(reports[0]?.slice(0, 6)).toEqual([170, 36, 0, 0, 1, 1])
    expect(reports[0]).toHaveLength(63)
  })

  it('a 3-frame GIF: 51 reports, frames 0, 1, 2 with chunks 0..16 each', () => {
    const frames = range(3).map(() => ({ pixels: numberedGrid() }))
    const reports = matrixGifReports(frames)
    expect(reports).toHaveLength(51)
    expect(reports.map((r) => [r[2], r[3]])).toEqual(
      range(3).flatMap((frame) => range(17).map((chunk) => [frame, chunk])),
    )
  })

  it('a frame number beyond one byte is sent as it is (the write refuses it)', () => {
    const frames = range(257).map(() => ({ pixels: [[1, 2, 3]] }))
    expect(matrixGifReports(frames).at(-1)).toEqual([170, 36, 256, 0, 1, 1, 1, 2, 3])
  })
})

describe('what a send transfers', () => {
  const still = numberedGrid()
  interface Shown {
    kind?: MatrixContent['kind']
    text?: string
    frames?: { pixels: RgbPixel[] }[]
    pixels?: RgbPixel[]
  }
  /** The plan for a page that shows `pixels` and holds content of `kind`. */
  const plan = ({ kind = 'gif', text = '', frames = [], pixels = [] }: Shown) => {
    const content: MatrixContent =
      kind === 'text' ? { kind, text } : kind === 'gif' ? { kind, frames } : { kind }
    return matrixSendPlan(content, pixels)
  }

  it.each([
    ['nothing shown', {}, { warning: '没有可发送的数据' }],
    ['a picture kind with nothing shown', { kind: 'image' }, { warning: '没有可发送的数据' }],
    ['a blank text', { kind: 'text', text: '  ' }, { warning: '请输入文字内容' }],
  ] satisfies [string, Shown, unknown][])('%s: a warning', (_, input, expected) => {
    expect(plan(input)).toEqual(expected)
  })

  it('text: its character reports, whatever the preview holds', () => {
    expect(plan({ kind: 'text', text: ' AB ', pixels: still })).toEqual({
      reports: [[170, 37, 2, 65, 66]],
    })
  })

  it('a GIF: every frame, not the one shown', () => {
    const frames = [{ pixels: [[1, 1, 1]] }, { pixels: [[2, 2, 2]] }]
    expect(plan({ frames, pixels: [[9, 9, 9]] })).toEqual({
      reports: [
        [170, 36, 0, 0, 1, 1, 1, 1, 1],
        [170, 36, 1, 0, 1, 1, 2, 2, 2],
      ],
    })
  })

  it.each([
    ['a picture', 'image' as const],
    ['a GIF kind without frames', 'gif' as const],
  ])('%s: the preview as frame 0', (_, kind) => {
    expect(plan({ kind, pixels: still })).toEqual({
      reports: matrixFrameReports(0, still),
    })
  })
})

describe('helpers', () => {
  it('re-addresses a control report to the lamp', () => {
    expect(asMatrixReport([1, 19, 4, 5, 6])).toEqual([170, 19, 4, 5, 6])
  })

  it.each([
    [1, 17, 6],
    [2, 3, 67],
    [17, 17, 100],
    [51, 51, 100],
  ])('progress after %i of %i is %i %%', (done, total, percent) => {
    expect(sendProgressOf(done, total)).toBe(percent)
  })
})
