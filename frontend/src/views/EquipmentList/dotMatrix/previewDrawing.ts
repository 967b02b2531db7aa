// The drawing of the matrix preview: one square cell per pixel, with an
// optional one-pixel grid between the cells.
import type { RgbPixel } from '@/devices/dotMatrixReports'

export const PREVIEW_BACKGROUND = '#1a1a1a'
export const PREVIEW_GRID_COLOUR = '#333'
/** The container's padding on both sides together. */
export const PREVIEW_PADDING = 20

export interface PreviewGeometry {
  width: number
  height: number
  cell: number
  grid: boolean
}

/** The part of a 2D canvas context that the preview draws with. */
export type MatrixCanvas = Pick<
  CanvasRenderingContext2D,
  'clearRect' | 'fillRect' | 'strokeRect' | 'fillStyle' | 'strokeStyle' | 'lineWidth'
>

const gridLines = (cells: number, grid: boolean): number => (grid ? cells + 1 : 0)

export function canvasSize({ width, height, cell, grid }: PreviewGeometry): {
  width: number
  height: number
} {
  return {
    width: width * cell + gridLines(width, grid),
    height: height * cell + gridLines(height, grid),
  }
}

/** The top-left corner of the cell of pixel (x, y). */
export function cellOrigin(x: number, y: number, cell: number, grid: boolean) {
  return { x: x * cell + (grid ? x + 1 : 0), y: y * cell + (grid ? y + 1 : 0) }
}

/** The cell size that fills a container of this inner size, never under `pixelSize`. */
export function autoFitCell(
  containerWidth: number,
  containerHeight: number,
  { width, height, grid }: Omit<PreviewGeometry, 'cell'>,
  pixelSize: number,
): number {
  if (width <= 0 || height <= 0) return pixelSize
  const availableWidth = Math.max(0, containerWidth - PREVIEW_PADDING - gridLines(width, grid))
  const availableHeight = Math.max(0, containerHeight - PREVIEW_PADDING - gridLines(height, grid))
  const fitting = Math.min(Math.floor(availableWidth / width), Math.floor(availableHeight / height))
  return Math.max(pixelSize, fitting)
}

const cssColour = (pixel: RgbPixel): string => `rgb(${pixel[0]}, ${pixel[1]}, ${pixel[2]})`

/** Draws the grid of pixels (row-major); cells without a pixel show the background. */
export function drawMatrix(
  context: MatrixCanvas,
  pixels: readonly RgbPixel[],
  geometry: PreviewGeometry,
): void {
  const { width, height, cell, grid } = geometry
  const size = canvasSize(geometry)
  context.clearRect(0, 0, size.width, size.height)
  context.fillStyle = PREVIEW_BACKGROUND
  context.fillRect(0, 0, size.width, size.height)
  context.lineWidth = 1
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) {
      const pixel = pixels[y * width + x]
      if (pixel === undefined) continue
      const origin = cellOrigin(x, y, cell, grid)
      context.fillStyle = cssColour(pixel)
      context.fillRect(origin.x, origin.y, cell, cell)
      if (grid) {
        // Half-pixel offsets put the outline on the grid lines around the cell.
        context.strokeStyle = PREVIEW_GRID_COLOUR
        context.strokeRect(origin.x - 0.5, origin.y - 0.5, cell + 1, cell + 1)
      }
    }
  }
}
