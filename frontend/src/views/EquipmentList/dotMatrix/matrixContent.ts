// What the lamp's page shows and sends, as pure functions: frame delays, the
// text scroll, the preview's gradient and the accepted uploads.
import type { RgbPixel } from '@/devices/dotMatrixReports'
import { parseColor, type Rgb } from '@/utils/color'

export const MATRIX_WIDTH = 40
export const MATRIX_HEIGHT = 8
export const GLYPH_WIDTH = 8
export const MAX_FPS = 5
export const MIN_FRAME_DELAY_MS = Math.round(1000 / MAX_FPS)
export const SCROLL_INTERVAL_MS = 200

/** One frame of a decoded GIF, as the native side answers it. */
export interface GifFrame {
  frame_index: number
  delay_ms: number
  pixels: RgbPixel[]
}

/** How long the preview shows a frame: its delay, never under the 5 fps limit. */
export function frameDelayOf(frame: Pick<GifFrame, 'delay_ms'>): number {
  return Math.max(frame.delay_ms || 0, MIN_FRAME_DELAY_MS)
}

/**
 * The frames with every delay raised to the 5 fps limit (a missing or zero
 * delay counts as the limit); `limited` tells whether a real delay was cut.
 */
export function normalizeFrameDelays(frames: readonly GifFrame[]): {
  frames: GifFrame[]
  limited: boolean
} {
  const limited = frames.some((frame) => frame.delay_ms > 0 && frame.delay_ms < MIN_FRAME_DELAY_MS)
  return { frames: frames.map((frame) => ({ ...frame, delay_ms: frameDelayOf(frame) })), limited }
}

/** Columns of the rendered text (one glyph per UTF-16 unit of the trimmed text). */
export function textColumns(text: string): number {
  return text.trim().length * GLYPH_WIDTH
}

export function textScrolls(text: string): boolean {
  return textColumns(text) > MATRIX_WIDTH
}

/** The scroll offset after `offset`: 1, 2, …, columns − 40, then back to 0. */
export function nextScrollOffset(offset: number, text: string): number {
  const next = offset + 1
  return next > textColumns(text) - MATRIX_WIDTH ? 0 : next
}

const WHITE: Rgb = { r: 255, g: 255, b: 255 }

function gradientEnd(text: string | null | undefined): Rgb {
  return parseColor(text || '#FFFFFF') ?? WHITE
}

const isBlack = (pixel: RgbPixel): boolean => pixel[0] === 0 && pixel[1] === 0 && pixel[2] === 0

/**
 * The preview colours of rendered text: black stays black, a lit pixel takes
 * the gradient colour at its column (style 0) or its row (style 1).
 */
export function colorizeTextPixels(
  pixels: readonly RgbPixel[],
  style: number,
  colours: readonly (string | null | undefined)[],
): RgbPixel[] {
  const from = gradientEnd(colours[0])
  const to = gradientEnd(colours[1])
  const channel = (a: number, b: number, t: number): number => Math.round(a + (b - a) * t)
  return pixels.map((pixel, index) => {
    if (isBlack(pixel)) return [0, 0, 0]
    const x = index % MATRIX_WIDTH
    const y = Math.floor(index / MATRIX_WIDTH)
    const position = style === 0 ? x / (MATRIX_WIDTH - 1) : y / (MATRIX_HEIGHT - 1)
    const t = Math.min(1, Math.max(0, position))
    return [channel(from.r, to.r, t), channel(from.g, to.g, t), channel(from.b, to.b, t)]
  })
}

export const UPLOAD_ACCEPT = 'image/png,image/jpeg,image/jpg,image/gif'
const PICTURE_EXTENSIONS: readonly string[] = ['png', 'jpg', 'jpeg']

/** The lower-cased part of a file name after its last "."; empty without a dot. */
export function fileExtension(name: string): string {
  const dot = name.lastIndexOf('.')
  return dot < 0 ? '' : name.slice(dot + 1).toLowerCase()
}

/** What an upload of this name is: a GIF, a still picture to crop, or refused. */
export function uploadKindOf(name: string): 'gif' | 'picture' | undefined {
  const extension = fileExtension(name)
  if (extension === 'gif') return 'gif'
  return PICTURE_EXTENSIONS.includes(extension) ? 'picture' : undefined
}

/** The payload of a data URL: the text after its first comma. */
export function dataUrlPayload(dataUrl: string): string {
  const comma = dataUrl.indexOf(',')
  return comma < 0 ? '' : dataUrl.slice(comma + 1)
}
