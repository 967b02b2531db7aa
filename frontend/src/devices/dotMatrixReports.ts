// Reports of the 40 × 8 dot-matrix lamp. Every report opens with
// LIGHT_REPORT_ID; the builders are pure functions and carry exactly the bytes
// listed, without padding of their own.
import { LIGHT_REPORT_ID } from '@/devices/reportIds'
import type { Report } from '@/devices/reports'
import { parseColor, type Rgb } from '@/utils/color'

export const MATRIX_CMD_BRIGHTNESS = 17
export const MATRIX_CMD_SPEED = 18
export const MATRIX_CMD_COLOR = 19
export const MATRIX_CMD_MODE = 20
export const MATRIX_CMD_LINE_ORDER = 21
export const MATRIX_CMD_TIME = 35
export const MATRIX_CMD_FRAME = 36
export const MATRIX_CMD_TEXT = 37
export const MATRIX_CMD_TEXT_STYLE = 38

/** Colour bytes per frame report: 19 whole pixels. */
export const maxRgbBytesPerPacket = 57
/** Character codes per text report. */
export const maxCharsPerPacket = 61
/** The wait before every report of a transfer. */
export const PACKET_GAP_MS = 10

/** Light modes 0..14 are those of the other lights; 15 shows the time, 16 the date. */
export const MATRIX_MODE_TIME = 15
export const MATRIX_MODE_DATE = 16

/** One colour of a grid: red, green, blue (a JSON array of three numbers). */
export type RgbPixel = readonly number[]

const WHITE: Rgb = { r: 255, g: 255, b: 255 }
const SPACE_CODE = 32
const LAST_ASCII = 127

function matrix(command: number, ...values: number[]): Report {
  return [LIGHT_REPORT_ID, command, ...values]
}

/**
 * The lamp takes the control commands of the other lights (brightness 17,
 * speed 18, colour 19, mode 20, line order 21) under its own report id.
 */
export function asMatrixReport(report: Report): Report {
  return [LIGHT_REPORT_ID, ...report.slice(1)]
}

export const matrixModeReport = (mode: number): Report => matrix(MATRIX_CMD_MODE, mode)

/** The clock of the lamp: two-digit year, month 1..12, day, hour, minute, second (local time). */
export function matrixTimeReport(now: Date): Report {
  return matrix(
    MATRIX_CMD_TIME,
    now.getFullYear() % 100,
    now.getMonth() + 1,
    now.getDate(),
    now.getHours(),
    now.getMinutes(),
    now.getSeconds(),
  )
}

/** A gradient colour text as bytes; a missing or unparsable text counts as white. */
function gradientColour(text: string | null | undefined): Rgb {
  return parseColor(text || '#FFFFFF') ?? WHITE
}

/**
 * The text colour report: style 1 for the left-to-right gradient (page style
 * 0), 2 for top-to-bottom; the second colour defaults to the first.
 */
export function matrixTextStyleReport(
  style: number,
  colours: readonly (string | null | undefined)[],
): Report {
  const first = gradientColour(colours[0])
  const second = gradientColour(colours[1] || colours[0])
  return matrix(
    MATRIX_CMD_TEXT_STYLE,
    style === 0 ? 1 : 2,
    first.r,
    first.g,
    first.b,
    second.r,
    second.g,
    second.b,
  )
}

function chunksOf<T>(items: readonly T[], size: number): T[][] {
  const chunks: T[][] = []
  for (let start = 0; start < items.length; start += size) {
    chunks.push(items.slice(start, start + size))
  }
  return chunks
}

/** One code per UTF-16 unit of the trimmed text; anything beyond ASCII becomes a space. */
export function matrixTextCodes(text: string): number[] {
  const trimmed = text.trim()
  const codes: number[] = []
  for (let i = 0; i < trimmed.length; i += 1) {
    const unit = trimmed.charCodeAt(i)
    codes.push(unit <= LAST_ASCII ? unit : SPACE_CODE)
  }
  return codes
}

/** The text reports: count of codes, then the codes, 61 at most per report. */
export function matrixTextReports(text: string): Report[] {
  return chunksOf(matrixTextCodes(text), maxCharsPerPacket).map((codes) =>
    matrix(MATRIX_CMD_TEXT, codes.length, ...codes),
  )
}

/**
 * The reports of one frame: its grid flattened to r, g, b, … and cut into
 * chunks of 57 bytes, each with frame number, chunk number, chunk count and
 * the last-chunk flag.
 */
export function matrixFrameReports(frameNumber: number, pixels: readonly RgbPixel[]): Report[] {
  const bytes = pixels.flatMap((pixel) => [pixel[0] ?? 0, pixel[1] ?? 0, pixel[2] ?? 0])
  const chunks = chunksOf(bytes, maxRgbBytesPerPacket)
  return chunks.map((chunk, index) =>
    matrix(
      MATRIX_CMD_FRAME,
      frameNumber,
      index,
      chunks.length,
      index === chunks.length - 1 ? 1 : 0,
      ...chunk,
    ),
  )
}

/** The frame reports of a frame list, numbered by position. */
export function matrixGifReports(frames: readonly { pixels: readonly RgbPixel[] }[]): Report[] {
  return frames.flatMap((frame, index) => matrixFrameReports(index, frame.pixels))
}

/**
 * What a send transfers: a text, the frames of a GIF (none while they are not
 * decoded yet), or a still picture. A GIF without frames and a picture are
 * sent as the grid the preview shows.
 */
export type MatrixContent<
  Frame extends { pixels: readonly RgbPixel[] } = { pixels: readonly RgbPixel[] },
> = { kind: 'text'; text: string } | { kind: 'gif'; frames: readonly Frame[] } | { kind: 'image' }

export const NOTHING_TO_SEND = '没有可发送的数据'
export const NO_TEXT_TO_SEND = '请输入文字内容'

/** The reports of a send, in order, or the warning that stops it; `still` is the grid shown. */
export function matrixSendPlan(
  content: MatrixContent,
  still: readonly RgbPixel[],
): { reports: Report[] } | { warning: string } {
  if (content.kind === 'text') {
    if (content.text.trim() === '') return { warning: NO_TEXT_TO_SEND }
    return { reports: matrixTextReports(content.text) }
  }
  if (still.length === 0) return { warning: NOTHING_TO_SEND }
  if (content.kind === 'gif' && content.frames.length > 0) {
    return { reports: matrixGifReports(content.frames) }
  }
  return { reports: matrixFrameReports(0, still) }
}

/** The progress after `done` of `total` reports, in whole percent. */
export function sendProgressOf(done: number, total: number): number {
  return Math.min(100, Math.round((done / total) * 100))
}
