// Painting the curtain canvas: the running effect's preview, the grid and
// the port blocks. What the LEDs receive is computed from the same shapes
// (fanControllerEffects), never read back from the canvas.
import {
  blockHeight,
  blockTops,
  cornerFront,
  Effect,
  effectColour,
  fillColours,
  flatRect,
  musicColumn,
  rainbowColour,
  rainbowPeriod,
  snapshotCell,
  waveBand,
  type EffectFrame,
} from '@/devices/fanControllerEffects'
import { GRID_SIZE, type DrawnBlock, type Size } from '@/devices/fanControllerLayout'
import { rgbToHex, type Rgb } from '@/utils/color'

const GRID_COLOUR = '#3d3d3d'
const RAINBOW_STOPS = 1440

export interface CurtainScene {
  frame: EffectFrame
  blocks: readonly DrawnBlock[]
  selectedPort: number
  draggedPort: number | null
}

const css = (colour: Rgb): string => rgbToHex(colour)

function fillAll(ctx: CanvasRenderingContext2D, size: Size, colour: string): void {
  ctx.fillStyle = colour
  ctx.fillRect(0, 0, size.width, size.height)
}

// A stripe's gradient depends only on the period: made once per context and
// period, and moved into place with a translation.
const rainbowGradients = new WeakMap<
  CanvasRenderingContext2D,
  { period: number; gradient: CanvasGradient }
>()

function rainbowGradient(ctx: CanvasRenderingContext2D, period: number): CanvasGradient {
  const cached = rainbowGradients.get(ctx)
  if (cached?.period === period) return cached.gradient
  const gradient = ctx.createLinearGradient(0, 0, period, 0)
  for (let j = 0; j <= RAINBOW_STOPS; j += 1) {
    gradient.addColorStop(j / RAINBOW_STOPS, css(rainbowColour(j / RAINBOW_STOPS)))
  }
  rainbowGradients.set(ctx, { period, gradient })
  return gradient
}

function drawRainbow(ctx: CanvasRenderingContext2D, { animation, size }: EffectFrame): void {
  const period = rainbowPeriod(size)
  const offset = ((animation.rainbow % period) + period) % period
  const gradient = rainbowGradient(ctx, period)
  for (let x = -offset - period; x < size.width + period; x += period) {
    ctx.save()
    ctx.translate(x, 0)
    ctx.fillStyle = gradient
    ctx.fillRect(-1, 0, period + 2, size.height)
    ctx.restore()
  }
}

function drawWave(ctx: CanvasRenderingContext2D, { animation, settings, size }: EffectFrame): void {
  fillAll(ctx, size, '#000000')
  ctx.fillStyle = css(effectColour(settings))
  for (const [from, to] of waveBand(animation.wave, settings, size)) {
    ctx.fillRect(from, 0, to - from, size.height)
  }
}

function drawBlocks(
  ctx: CanvasRenderingContext2D,
  { animation, settings, size }: EffectFrame,
): void {
  fillAll(ctx, size, '#000000')
  ctx.fillStyle = css(effectColour(settings))
  const height = blockHeight(settings, size)
  for (const top of blockTops(animation.blocks, size)) ctx.fillRect(0, top, size.width, height)
}

function drawFlat(ctx: CanvasRenderingContext2D, { animation, settings, size }: EffectFrame): void {
  const colours = fillColours(animation.flat, settings)
  fillAll(ctx, size, css(colours.previous))
  const rect = flatRect(animation.flat, size)
  ctx.fillStyle = css(colours.next)
  ctx.fillRect(rect.x, rect.y, rect.width, rect.height)
}

function drawFourCorners(ctx: CanvasRenderingContext2D, frame: EffectFrame): void {
  const { animation, settings, size } = frame
  const colours = fillColours(animation.fourCorners, settings)
  fillAll(ctx, size, css(colours.previous))
  const [corner, ...others] = cornerFront(animation.fourCorners, size)
  if (!corner) return
  ctx.save()
  ctx.beginPath()
  ctx.rect(0, 0, size.width, size.height)
  ctx.clip()
  ctx.beginPath()
  ctx.moveTo(corner.x, corner.y)
  for (const point of others) ctx.lineTo(point.x, point.y)
  ctx.closePath()
  ctx.fillStyle = css(colours.next)
  ctx.fill()
  ctx.restore()
}

function drawMusic(ctx: CanvasRenderingContext2D, { animation, size }: EffectFrame): void {
  fillAll(ctx, size, '#000000')
  if (animation.music.length === 0) return
  const column = size.width / GRID_SIZE
  for (let c = 0; c < GRID_SIZE; c += 1) {
    const bar = musicColumn(animation.music, c, size)
    ctx.fillStyle = css(bar.colour)
    ctx.fillRect(c * column + 0.1 * column, size.height - bar.height, 0.8 * column, bar.height)
  }
}

function drawScreen(
  ctx: CanvasRenderingContext2D,
  { animation, settings, size }: EffectFrame,
): void {
  const snapshot = animation.snapshot
  if (!snapshot || snapshot.colours.length === 0) {
    fillAll(ctx, size, '#000000')
    return
  }
  if (settings.screenMode !== 'fullscreen') {
    fillAll(ctx, size, css(snapshot.average))
    return
  }
  fillAll(ctx, size, '#000000')
  const cellWidth = size.width / GRID_SIZE
  const cellHeight = size.height / GRID_SIZE
  for (let r = 0; r < GRID_SIZE; r += 1) {
    const row = Math.min(snapshot.rows - 1, Math.floor((r / GRID_SIZE) * snapshot.rows))
    for (let c = 0; c < GRID_SIZE; c += 1) {
      const col = Math.min(snapshot.cols - 1, Math.floor((c / GRID_SIZE) * snapshot.cols))
      const colour = snapshotCell(snapshot, row, col)
      if (!colour) continue
      ctx.fillStyle = css(colour)
      ctx.fillRect(c * cellWidth, r * cellHeight, cellWidth + 1, cellHeight + 1)
    }
  }
}

const PREVIEWS: Record<number, (ctx: CanvasRenderingContext2D, frame: EffectFrame) => void> = {
  [Effect.rainbow]: drawRainbow,
  [Effect.wave]: drawWave,
  [Effect.buildingBlocks]: drawBlocks,
  [Effect.flat]: drawFlat,
  [Effect.fourCorners]: drawFourCorners,
  [Effect.music]: drawMusic,
  [Effect.screen]: drawScreen,
}

function drawGrid(ctx: CanvasRenderingContext2D, size: Size): void {
  ctx.strokeStyle = GRID_COLOUR
  ctx.lineWidth = 1
  ctx.beginPath()
  for (let i = 0; i <= GRID_SIZE; i += 1) {
    const x = Math.round((i * size.width) / GRID_SIZE) + 0.5
    const y = Math.round((i * size.height) / GRID_SIZE) + 0.5
    ctx.moveTo(x, 0)
    ctx.lineTo(x, size.height)
    ctx.moveTo(0, y)
    ctx.lineTo(size.width, y)
  }
  ctx.stroke()
}

export interface BlockStyle {
  fill: string
  outline: string
  lineWidth: number
}

export function blockStyle(
  port: number,
  scene: Pick<CurtainScene, 'selectedPort' | 'draggedPort'>,
): BlockStyle {
  if (port === scene.draggedPort) {
    return { fill: 'rgba(0, 192, 255, 0.18)', outline: '#00c0ff', lineWidth: 3 }
  }
  if (port === scene.selectedPort) {
    return { fill: 'rgba(255, 204, 0, 0.18)', outline: '#ffcc00', lineWidth: 2 }
  }
  return { fill: 'rgba(255, 255, 255, 0.08)', outline: '#ffffff', lineWidth: 1.5 }
}

function drawBlock(
  ctx: CanvasRenderingContext2D,
  { port, rect }: DrawnBlock,
  style: BlockStyle,
): void {
  ctx.fillStyle = style.fill
  ctx.fillRect(rect.x, rect.y, rect.width, rect.height)
  ctx.strokeStyle = style.outline
  ctx.lineWidth = style.lineWidth
  ctx.strokeRect(rect.x, rect.y, rect.width, rect.height)

  const centre = { x: rect.x + rect.width / 2, y: rect.y + rect.height / 2 }
  const radius = Math.max(8, 0.08 * Math.min(rect.width, rect.height))
  ctx.fillStyle = '#000000'
  ctx.beginPath()
  ctx.arc(centre.x, centre.y, radius, 0, 2 * Math.PI)
  ctx.fill()
  ctx.fillStyle = '#ffffff'
  ctx.font = `${Math.max(12, 1.2 * radius)}px sans-serif`
  ctx.textAlign = 'center'
  ctx.textBaseline = 'middle'
  ctx.fillText(String(port + 1), centre.x, centre.y)
}

/** One full redraw: the preview, the grid lines, then the blocks in port order. */
export function drawCurtain(ctx: CanvasRenderingContext2D, scene: CurtainScene): void {
  const { frame } = scene
  ctx.clearRect(0, 0, frame.size.width, frame.size.height)
  const preview = PREVIEWS[frame.effect]
  if (preview) preview(ctx, frame)
  else fillAll(ctx, frame.size, '#000000')
  drawGrid(ctx, frame.size)
  for (const block of scene.blocks) drawBlock(ctx, block, blockStyle(block.port, scene))
}
