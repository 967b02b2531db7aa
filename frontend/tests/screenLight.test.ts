import { describe, expect, it } from 'vitest'
import {
  asScreenLightReport,
  borderCellRects,
  buildEdgePacket,
  edgeCells,
  edgeIndexes,
  edgeReports,
  gridOfLedAnswer,
  ledBytes,
  type Grid,
} from '@/devices/screenLight'
import type { Rgb } from '@/utils/color'

const grey = (value: number): Rgb => ({ r: value, g: value, b: value })
/** A grid whose cell i has the colour (i, i, i), so reports show which cell they carry. */
const numberedCells = ({ rows, cols }: Grid): Rgb[] =>
  Array.from({ length: rows * cols }, (_, i) => grey(i))
/** The groups of an edge report whose cells carry the numbers `cells`. */
const groups = (cells: number[], leds = 4): number[] =>
  cells.flatMap((cell, k) => [k * leds, k * leds + leds - 1, cell, cell, cell])

describe('LED counts read from the strip', () => {
  it.each<[string, number[], Grid | undefined]>([
    ['a 60 × 34 strip', [170, 0, 0, 60, 34], { rows: 9, cols: 15 }],
    ['counts that are not multiples of four', [170, 0, 0, 61, 33], { rows: 9, cols: 16 }],
    ['the smallest strip', [0, 0, 0, 1, 1], { rows: 1, cols: 1 }],
    ['the largest counts a byte holds', [0, 0, 0, 255, 255], { rows: 64, cols: 64 }],
    ['nothing within the time-out', [], undefined],
    ['an answer without the vertical count', [170, 0, 0, 60], undefined],
    ['a zero horizontal count', [170, 0, 0, 0, 34], undefined],
    ['a zero vertical count', [170, 0, 0, 60, 0], undefined],
  ])('%s', (_, answer, grid) => {
    expect(gridOfLedAnswer(answer, 4)).toEqual(grid)
  })
})

describe('edge order', () => {
  // A 3 × 4 grid, numbered row by row:
  //   0  1  2  3
  //   4  5  6  7
  //   8  9 10 11
  it.each([
    [false, { top: [0, 1, 2, 3], right: [3, 7, 11], bottom: [11, 10, 9, 8], left: [8, 4, 0] }],
    [true, { top: [3, 2, 1, 0], right: [11, 7, 3], bottom: [8, 9, 10, 11], left: [0, 4, 8] }],
  ])('runs clockwise from the top-left corner (reversed: %s)', (reverse, expected) => {
    expect(edgeIndexes(3, 4, reverse)).toEqual(expected)
  })

  it('gives a one-cell grid the same cell on every edge', () => {
    expect(edgeIndexes(1, 1, false)).toEqual({ top: [0], right: [0], bottom: [0], left: [0] })
  })

  it('skips the cells a short grid lacks', () => {
    const cells = numberedCells({ rows: 3, cols: 4 }).slice(0, 5)
    const edges = edgeCells(cells, { rows: 3, cols: 4 }, false)
    expect(edges.top.map((c) => c.r)).toEqual([0, 1, 2, 3])
    expect(edges.right.map((c) => c.r)).toEqual([3])
    expect(edges.bottom).toEqual([])
    expect(edges.left.map((c) => c.r)).toEqual([4, 0])
  })
})

describe('edge reports', () => {
  it('repeats each cell once per LED and masks the channels to bytes', () => {
    expect(ledBytes([{ r: 257, g: -1, b: 255 }], 2)).toEqual([1, 255, 255, 1, 255, 255])
  })

  it.each<[string, number[], number[]]>([
    [
      'two cells of four LEDs',
      [1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 4, 5, 6, 4, 5, 6, 4, 5, 6, 4, 5, 6],
      [170, 23, 0, 3, 1, 2, 3, 4, 7, 4, 5, 6],
    ],
    [
      'a last group cut at the last LED',
      [9, 9, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 8, 9, 1, 1, 1],
      [170, 23, 0, 3, 9, 9, 9, 4, 5, 7, 8, 9],
    ],
    ['an empty edge', [], [170, 23]],
    ['a stray byte that makes no LED', [1, 2, 3, 4], [170, 23, 0, 0, 1, 2, 3]],
  ])('%s', (_, bytes, report) => {
    expect(buildEdgePacket(23, bytes, 4)).toEqual(report)
  })

  it('covers a 60 × 34 strip with 15 × 9 cells in the order 23, 24, 25, 32', () => {
    const grid = { rows: 9, cols: 15 }
    const [top, right, bottom, left] = edgeReports(edgeCells(numberedCells(grid), grid, false), 4)
    const range = (n: number) => Array.from({ length: n }, (_, i) => i)
    expect(top).toEqual([170, 23, ...groups(range(15))])
    expect(right).toEqual([170, 24, ...groups(range(9).map((row) => row * 15 + 14))])
    expect(bottom).toEqual([170, 25, ...groups(range(15).map((c) => 134 - c))])
    expect(left).toEqual([170, 32, ...groups(range(9).map((row) => (8 - row) * 15))])
    expect([top, right, bottom, left].map((report) => report?.length)).toEqual([77, 47, 77, 47])
    expect(top?.slice(-5, -3)).toEqual([56, 59])
  })

  it('starts the top edge at the top-right cell when the direction is reversed', () => {
    const grid = { rows: 9, cols: 15 }
    const [top] = edgeReports(edgeCells(numberedCells(grid), grid, true), 4)
    expect(top?.slice(0, 7)).toEqual([170, 23, 0, 3, 14, 14, 14])
  })

  it('reaches LED 255 with 64 cells of four, the most one edge can address', () => {
    const report = buildEdgePacket(23, ledBytes(numberedCells({ rows: 1, cols: 64 }), 4), 4)
    expect(report.slice(-5)).toEqual([252, 255, 63, 63, 63])
    expect(Math.max(...report)).toBe(255)
  })
})

describe('the colour tab speaks with report id 170', () => {
  it.each([
    ['brightness', [1, 17, 75], [170, 17, 75]],
    ['speed', [1, 18, 3], [170, 18, 3]],
    ['colour', [1, 19, 77, 34, 178], [170, 19, 77, 34, 178]],
    ['mode', [1, 20, 2], [170, 20, 2]],
    ['line order', [1, 21, 3], [170, 21, 3]],
  ])('%s', (_, control, light) => {
    expect(asScreenLightReport(control)).toEqual(light)
  })
})

describe('preview of the border cells', () => {
  it('draws only border cells, the last column and row reaching the screen edges', () => {
    const rects = borderCellRects({ rows: 3, cols: 4 }, 12, 103, 50)
    expect(rects.map((r) => r.index)).toEqual([0, 1, 2, 3, 4, 7, 8, 9, 10, 11])
    expect(rects.find((r) => r.index === 0)).toEqual({
      index: 0,
      x: 0,
      y: 0,
      width: 25,
      height: 16,
    })
    expect(rects.find((r) => r.index === 11)).toEqual({
      index: 11,
      x: 75,
      y: 32,
      width: 28,
      height: 18,
    })
  })

  it('draws nothing for cells the grid does not hold yet', () => {
    expect(borderCellRects({ rows: 3, cols: 4 }, 0, 100, 50)).toEqual([])
    expect(borderCellRects({ rows: 3, cols: 4 }, 5, 100, 50).map((r) => r.index)).toEqual([
      0, 1, 2, 3, 4,
    ])
  })
})
