import { describe, expect, it } from 'vitest'
import {
  blockAt,
  blockPosition,
  blockRect,
  computePortLayout,
  dragTarget,
  samplePoints,
  toCanvasPoint,
  type DrawnBlock,
} from '@/devices/fanControllerLayout'

const CANVAS = { width: 500, height: 250 } // cells of 20 × 10 px

describe('port block size', () => {
  it.each([
    // LEDs, colours, columns × rows when vertical
    [6, 3, 1, 3],
    [8, 4, 2, 3],
    [16, 8, 3, 3],
    [30, 15, 4, 4],
    [60, 30, 5, 6],
    [120, 60, 6, 10],
    [240, 120, 9, 14],
    [300, 120, 9, 14],
    [1, 1, 1, 2],
    [12, 6, 2, 3],
  ])('%d LEDs: %d colours in %d × %d cells', (leds, drawCount, cols, rows) => {
    expect(computePortLayout(leds, 'vertical')).toEqual({
      groupCols: cols,
      groupRows: rows,
      drawCount,
    })
    // Horizontal turns the block: at least as wide as tall.
    expect(computePortLayout(leds, 'horizontal')).toEqual({
      groupCols: Math.max(cols, rows),
      groupRows: Math.min(cols, rows),
      drawCount,
    })
  })

  it('gives a port without LEDs no colours', () => {
    expect(computePortLayout(0, 'vertical').drawCount).toBe(0)
    expect(computePortLayout(-3, 'horizontal').drawCount).toBe(0)
  })

  it('always has a cell for every colour', () => {
    for (let leds = 1; leds <= 260; leds += 1) {
      const { groupCols, groupRows, drawCount } = computePortLayout(leds, 'vertical')
      expect(groupCols * groupRows).toBeGreaterThanOrEqual(drawCount)
      expect(groupRows).toBeGreaterThanOrEqual(groupCols)
    }
  })
})

describe('port block position', () => {
  const threeTall = computePortLayout(6, 'vertical') // 1 × 3

  it.each([
    ['port index 4, never placed', 4, { x: null, y: null }, { x: 14, y: 13 }],
    ['port index 0, never placed', 0, { x: null, y: null }, { x: 12, y: 11 }],
    ['port index 9, never placed', 9, { x: null, y: null }, { x: 12, y: 17 }],
    ['a stored position', 4, { x: 3, y: 7 }, { x: 3, y: 7 }],
    ['a stored position past the edge', 0, { x: 30, y: 23 }, { x: 24, y: 22 }],
    ['a negative stored position', 0, { x: -2, y: -1 }, { x: 0, y: 0 }],
    ['only y stored', 4, { x: null, y: 2 }, { x: 14, y: 2 }],
  ])('%s', (_, port, stored, expected) => {
    expect(blockPosition(port, threeTall, stored)).toEqual(expected)
  })

  it('keeps a large block inside the grid', () => {
    const big = computePortLayout(240, 'vertical') // 9 × 14
    expect(blockPosition(9, big, { x: null, y: null })).toEqual({ x: 8, y: 11 })
  })

  it('measures the rectangle in canvas pixels', () => {
    expect(blockRect({ x: 14, y: 13 }, threeTall, CANVAS)).toEqual({
      x: 280,
      y: 130,
      width: 20,
      height: 30,
    })
  })
})

describe('pressing and dragging blocks', () => {
  const blocks: DrawnBlock[] = [
    { port: 1, rect: { x: 100, y: 50, width: 40, height: 30 } },
    { port: 4, rect: { x: 120, y: 60, width: 40, height: 30 } },
  ]

  it.each([
    ['inside the first only', { x: 105, y: 55 }, 1],
    ['on the overlap: the block drawn last', { x: 130, y: 70 }, 4],
    ['on the left edge', { x: 100, y: 80 }, 1],
    ['on the far corner of the second', { x: 160, y: 90 }, 4],
    ['outside every block', { x: 99, y: 55 }, undefined],
  ])('%s', (_, point, port) => {
    expect(blockAt(blocks, point)?.port).toBe(port)
  })

  const block = { x: 0, y: 0, width: 40, height: 30 } // 2 × 3 cells

  it.each([
    ['snaps to the nearest cell', { x: 75, y: 44 }, { x: 5, y: 5 }, { x: 4, y: 4 }],
    [
      'stays inside past the right and bottom edges',
      { x: 900, y: 900 },
      { x: 0, y: 0 },
      { x: 23, y: 22 },
    ],
    [
      'stays inside past the left and top edges',
      { x: -50, y: -9 },
      { x: 10, y: 10 },
      { x: 0, y: 0 },
    ],
  ])('%s', (_, pointer, grab, cell) => {
    expect(dragTarget(pointer, grab, block, CANVAS)).toEqual(cell)
  })
})

describe('sampled points', () => {
  const layout = computePortLayout(8, 'vertical') // 4 colours in 2 × 3
  const rect = blockRect({ x: 1, y: 2 }, layout, CANVAS)

  it('takes the centre of each cell in row order', () => {
    expect(samplePoints(rect, layout, CANVAS, 'forward')).toEqual([
      { x: 30, y: 25 },
      { x: 50, y: 25 },
      { x: 30, y: 35 },
      { x: 50, y: 35 },
    ])
  })

  it('sends the last cell first in reverse order', () => {
    expect(samplePoints(rect, layout, CANVAS, 'reverse').map((p) => [p.x, p.y])).toEqual([
      [50, 35],
      [30, 35],
      [50, 25],
      [30, 25],
    ])
  })

  it('keeps the points on a tiny canvas', () => {
    const tiny = { width: 10, height: 10 }
    const points = samplePoints(
      blockRect({ x: 24, y: 24 }, computePortLayout(2, 'vertical'), tiny),
      computePortLayout(2, 'vertical'),
      tiny,
      'forward',
    )
    expect(points).toEqual([{ x: 9, y: 9 }])
  })

  it('scales a page point to canvas pixels', () => {
    const box = { x: 10, y: 20, width: 250, height: 125 }
    expect(toCanvasPoint({ x: 135, y: 82.5 }, box, CANVAS)).toEqual({ x: 250, y: 125 })
    expect(toCanvasPoint({ x: 5, y: 5 }, { ...box, width: 0, height: 0 }, CANVAS)).toEqual({
      x: -5,
      y: -15,
    })
  })
})
