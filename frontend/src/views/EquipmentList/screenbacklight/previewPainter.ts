import { borderCellRects, type Cell, type Grid } from '@/devices/screenLight'

const MISSING_CELL = '#000000'

/**
 * Paints the border cells of the capture preview and remembers what it
 * painted: a snapshot repaints only the cells whose colour changed since, so
 * that a still screen costs no drawing at all. A cleared canvas (a size or
 * grid change clears it) and a new geometry get every border cell again.
 */
export class PreviewPainter {
  private painted = new Map<number, string>()
  private geometry = ''

  /** The canvas has been cleared: the next paint draws every border cell. */
  forget(): void {
    this.painted.clear()
    this.geometry = ''
  }

  paint(
    context: CanvasRenderingContext2D,
    grid: Grid,
    cells: readonly Cell[],
    width: number,
    height: number,
  ): void {
    const geometry = [grid.rows, grid.cols, cells.length, width, height].join(' ')
    if (geometry !== this.geometry) {
      context.clearRect(0, 0, width, height)
      this.painted.clear()
      this.geometry = geometry
    }
    for (const rect of borderCellRects(grid, cells.length, width, height)) {
      const colour = cells[rect.index]?.hex ?? MISSING_CELL
      if (this.painted.get(rect.index) === colour) continue
      context.fillStyle = colour
      context.fillRect(rect.x, rect.y, rect.width, rect.height)
      this.painted.set(rect.index, colour)
    }
  }
}
