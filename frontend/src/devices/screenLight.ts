// Reports of the screen light (the LED strip around a monitor). Every report
// carries LIGHT_REPORT_ID; the builders are pure functions of their inputs.
import { LIGHT_REPORT_ID } from '@/devices/reportIds'
import type { Report } from '@/devices/reports'
import { rgbToHex, type Rgb } from '@/utils/color'

/** LEDs per cell of the grid and per group of an edge report. */
export const LEDS_PER_GROUP = 4

export interface Grid {
  rows: number
  cols: number
}

/** The grid until the strip has told its LED counts (or when it tells nothing usable). */
export const DEFAULT_GRID: Readonly<Grid> = { rows: 3, cols: 8 }

/** The strip assumed when its LED counts cannot be read: 16 LEDs across, 9 down. */
export const UNREADABLE_STRIP = { horizontal: 16, vertical: 9 } as const

export const EdgeCommand = { top: 23, right: 24, bottom: 25, left: 32 } as const
export type Edge = keyof typeof EdgeCommand

/** The order in which the four edge reports go out. */
export const EDGE_ORDER: readonly Edge[] = ['top', 'right', 'bottom', 'left']

export type EdgeLists<T> = Record<Edge, T[]>

/** The grid of a strip with `horizontal` LEDs along the top and `vertical` along a side. */
export function gridOfStrip(horizontal: number, vertical: number, ledsPerGroup: number): Grid {
  return {
    rows: Math.max(1, Math.ceil(vertical / ledsPerGroup)),
    cols: Math.max(1, Math.ceil(horizontal / ledsPerGroup)),
  }
}

/**
 * The grid of the strip's five-byte answer: bytes 3 and 4 are the LED counts
 * of the horizontal and the vertical edges. Nothing for a short answer (the
 * strip sent nothing in time) or a zero count.
 */
export function gridOfLedAnswer(answer: readonly number[], ledsPerGroup: number): Grid | undefined {
  const [horizontal, vertical] = [answer[3], answer[4]]
  if (!horizontal || !vertical) return undefined
  return gridOfStrip(horizontal, vertical, ledsPerGroup)
}

/** Indexes into a row-major grid, edge by edge, clockwise from the top-left corner. */
export function edgeIndexes(rows: number, cols: number, reverse: boolean): EdgeLists<number> {
  const range = (count: number): number[] => Array.from({ length: count }, (_, i) => i)
  const lists: EdgeLists<number> = {
    top: range(cols),
    right: range(rows).map((row) => row * cols + cols - 1),
    bottom: range(cols).map((col) => (rows - 1) * cols + (cols - 1 - col)),
    left: range(rows).map((row) => (rows - 1 - row) * cols),
  }
  if (reverse) for (const edge of EDGE_ORDER) lists[edge].reverse()
  return lists
}

/** The cells of each edge in edge order; cells that a short grid lacks are skipped. */
export function edgeCells<T>(cells: readonly T[], grid: Grid, reverse: boolean): EdgeLists<T> {
  const indexes = edgeIndexes(grid.rows, grid.cols, reverse)
  const pick = (list: number[]): T[] =>
    list.filter((index) => index < cells.length).map((index) => cells[index] as T)
  return {
    top: pick(indexes.top),
    right: pick(indexes.right),
    bottom: pick(indexes.bottom),
    left: pick(indexes.left),
  }
}

/** One colour per LED (each cell repeated `ledsPerGroup` times), as red, green, blue bytes. */
export function ledBytes(colours: readonly Rgb[], ledsPerGroup: number): number[] {
  return colours.flatMap(({ r, g, b }) => {
    const led = [r & 255, g & 255, b & 255]
    return Array.from({ length: ledsPerGroup }, () => led).flat()
  })
}

/**
 * One edge report: report id, command, then for every group of LEDs its first
 * and last LED index and the colour of its first LED.
 */
export function buildEdgePacket(
  command: number,
  bytes: readonly number[],
  ledsPerGroup: number,
): Report {
  const leds = Math.floor(bytes.length / 3)
  const report: Report = [LIGHT_REPORT_ID, command]
  for (let first = 0; first < leds; first += ledsPerGroup) {
    const last = Math.min(first + ledsPerGroup - 1, leds - 1)
    report.push(first, last, ...bytes.slice(first * 3, first * 3 + 3))
  }
  return report
}

/** The four edge reports of one frame, in sending order: top, right, bottom, left. */
export function edgeReports(edges: EdgeLists<Rgb>, ledsPerGroup: number): Report[] {
  return EDGE_ORDER.map((edge) =>
    buildEdgePacket(EdgeCommand[edge], ledBytes(edges[edge], ledsPerGroup), ledsPerGroup),
  )
}

/**
 * The screen light takes the control commands of the other lights (brightness
 * 17, speed 18, colour 19, mode 20, line order 21) under its own report id.
 */
export function asScreenLightReport(report: Report): Report {
  return [LIGHT_REPORT_ID, ...report.slice(1)]
}

// --- the capture tab ----------------------------------------------------

/** The answer of `get_screen_colors_snapshot`: rows, columns and the row-major grid. */
export type ColorSnapshot = [rows: number, cols: number, grid: [number, number, number][]]

/** `get_capture_status`: running, thread alive, and an unused third member. */
export type CaptureStatus = [running: boolean, threadAlive: boolean, unused: null]

export interface Cell extends Rgb {
  hex: string
}

export function cellOf([r, g, b]: readonly [number, number, number]): Cell {
  return { r, g, b, hex: rgbToHex({ r, g, b }) }
}

/** The capture rates offered for `captureFrequency`, in frames per second. */
export const FREQUENCY_OPTIONS = ['30', '60', '120'] as const

export interface CellRect {
  index: number
  x: number
  y: number
  width: number
  height: number
}

/**
 * The rectangles of the border cells that `count` cells of a row-major grid
 * hold, on a screen of `width` × `height`; the last column and the last row
 * reach the screen's right and bottom edges. Interior cells have none.
 */
export function borderCellRects(
  grid: Grid,
  count: number,
  width: number,
  height: number,
): CellRect[] {
  const cellWidth = Math.floor(width / grid.cols)
  const cellHeight = Math.floor(height / grid.rows)
  const rects: CellRect[] = []
  for (let row = 0; row < grid.rows; row += 1) {
    for (let col = 0; col < grid.cols; col += 1) {
      const index = row * grid.cols + col
      const border = row === 0 || row === grid.rows - 1 || col === 0 || col === grid.cols - 1
      if (!border || index >= count) continue
      const x = col * cellWidth
      const y = row * cellHeight
      rects.push({
        index,
        x,
        y,
        width: col === grid.cols - 1 ? width - x : cellWidth,
        height: row === grid.rows - 1 ? height - y : cellHeight,
      })
    }
  }
  return rects
}
