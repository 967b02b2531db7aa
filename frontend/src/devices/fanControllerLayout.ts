// The curtain grid: the blocks of cells that the controller's ports occupy
// on a 25 × 25 grid laid over the canvas, and the points that are sampled
// for each port's LEDs.
export const GRID_SIZE = 25
/** Colours sent per port at most (two LEDs share a colour). */
export const MAX_DRAW_COUNT = 120
const ASPECT = 4 / 3

/** How a port's block lies on the grid: its LEDs run down or across. */
export type Placement = 'vertical' | 'horizontal'
/** The order in which a port's colours are sent. */
export type SendOrder = 'forward' | 'reverse'

export interface PortLayout {
  groupCols: number
  groupRows: number
  /** Colours sent for the port, one per cell in row order. */
  drawCount: number
}

export interface Size {
  width: number
  height: number
}

export interface Point {
  x: number
  y: number
}

export interface Rect {
  x: number
  y: number
  width: number
  height: number
}

const clamp = (value: number, low: number, high: number): number =>
  Math.max(low, Math.min(high, value))

/** The block of a port with `ledCount` LEDs; a block a little wider than tall, turned by `placement`. */
export function computePortLayout(ledCount: number, placement: Placement): PortLayout {
  const drawCount = Math.max(0, Math.min(Math.ceil(ledCount / 2), MAX_DRAW_COUNT))
  let cols = 1
  let rows = 1
  if (drawCount > 0) {
    cols = Math.min(GRID_SIZE, Math.ceil(Math.sqrt(drawCount * ASPECT)))
    rows = Math.min(GRID_SIZE, Math.ceil(drawCount / cols))
    if (cols / rows > ASPECT) {
      rows = Math.min(GRID_SIZE, Math.ceil(cols / ASPECT))
      cols = Math.min(GRID_SIZE, Math.ceil(drawCount / rows))
    } else if (cols / rows < ASPECT) {
      cols = Math.min(GRID_SIZE, Math.ceil(rows * ASPECT))
      rows = Math.min(GRID_SIZE, Math.ceil(drawCount / cols))
    }
  }
  const turn = placement === 'vertical' ? cols > rows : rows > cols
  return turn
    ? { groupCols: rows, groupRows: cols, drawCount }
    : { groupCols: cols, groupRows: rows, drawCount }
}

/**
 * The block's top-left cell: the stored one when it is a number, else a
 * default near the centre, staggered by port; kept inside the grid.
 */
export function blockPosition(
  port: number,
  layout: PortLayout,
  stored: { x: number | null | undefined; y: number | null | undefined },
): Point {
  const { groupCols: cols, groupRows: rows } = layout
  const defaultX = Math.floor((GRID_SIZE - cols) / 2) + (port % 3) * 2
  const defaultY = Math.floor((GRID_SIZE - rows) / 2) + Math.floor(port / 3) * 2
  const x = typeof stored.x === 'number' && Number.isFinite(stored.x) ? stored.x : defaultX
  const y = typeof stored.y === 'number' && Number.isFinite(stored.y) ? stored.y : defaultY
  return { x: clamp(x, 0, GRID_SIZE - cols), y: clamp(y, 0, GRID_SIZE - rows) }
}

export const cellSize = (canvas: Size): Size => ({
  width: canvas.width / GRID_SIZE,
  height: canvas.height / GRID_SIZE,
})

/** The block's rectangle in canvas pixels. */
export function blockRect(position: Point, layout: PortLayout, canvas: Size): Rect {
  const cell = cellSize(canvas)
  return {
    x: position.x * cell.width,
    y: position.y * cell.height,
    width: layout.groupCols * cell.width,
    height: layout.groupRows * cell.height,
  }
}

export interface DrawnBlock {
  port: number
  rect: Rect
}

const contains = (rect: Rect, { x, y }: Point): boolean =>
  x >= rect.x && x <= rect.x + rect.width && y >= rect.y && y <= rect.y + rect.height

/** The block under the point: the last drawn one that contains it, edges included. */
export function blockAt(blocks: readonly DrawnBlock[], point: Point): DrawnBlock | undefined {
  for (let index = blocks.length - 1; index >= 0; index -= 1) {
    const block = blocks[index]
    if (block && contains(block.rect, point)) return block
  }
  return undefined
}

/**
 * Where a dragged block lands: its corner follows the pointer minus the grab
 * offset, stays inside the canvas, and snaps to whole cells.
 */
export function dragTarget(pointer: Point, grab: Point, block: Rect, canvas: Size): Point {
  const cell = cellSize(canvas)
  const left = clamp(pointer.x - grab.x, 0, canvas.width - block.width)
  const top = clamp(pointer.y - grab.y, 0, canvas.height - block.height)
  const spanCols = Math.round(block.width / cell.width)
  const spanRows = Math.round(block.height / cell.height)
  return {
    x: clamp(Math.round(left / cell.width), 0, GRID_SIZE - spanCols),
    y: clamp(Math.round(top / cell.height), 0, GRID_SIZE - spanRows),
  }
}

/**
 * The canvas points whose colours a port sends, in sending order: the centre
 * of each of its first drawCount cells (row order), kept on the canvas.
 */
export function samplePoints(
  rect: Rect,
  layout: PortLayout,
  canvas: Size,
  order: SendOrder,
): Point[] {
  const cell = cellSize(canvas)
  const points = Array.from({ length: layout.drawCount }, (_, k) => {
    const row = Math.floor(k / layout.groupCols)
    const column = k % layout.groupCols
    return {
      x: clamp(rect.x + (column + 0.5) * cell.width, 0, canvas.width - 1),
      y: clamp(rect.y + (row + 0.5) * cell.height, 0, canvas.height - 1),
    }
  })
  return order === 'reverse' ? points.reverse() : points
}

/** A point of the page (client coordinates) in canvas pixels. */
export function toCanvasPoint(client: Point, box: Rect, canvas: Size): Point {
  const scaleX = box.width > 0 ? canvas.width / box.width : 1
  const scaleY = box.height > 0 ? canvas.height / box.height : 1
  return { x: (client.x - box.x) * scaleX, y: (client.y - box.y) * scaleY }
}
