// The curtain effects: their animation as pure steps (one per display frame)
// and, for each, the closed-form colour of a canvas point, which the frame
// timer samples for the LEDs. The preview on the canvas draws the same
// picture from the shapes given here.
import type { Point, Rect, Size } from '@/devices/fanControllerLayout'
import { GRID_SIZE } from '@/devices/fanControllerLayout'
import { parseColor, type Rgb } from '@/utils/color'

export const Effect = {
  rainbow: 0,
  wave: 1,
  buildingBlocks: 2,
  flat: 3,
  fourCorners: 4,
  music: 5,
  screen: 6,
} as const

export type ScreenMode = 'average' | 'fullscreen'

/** The settings of one effect, as the user left them; a missing one takes its default. */
export interface CurtainSettings {
  speed?: number
  width?: number
  height?: number
  custList?: string[]
  screenMode?: ScreenMode
}

/** Which settings an effect offers. */
export interface CurtainEffectFacts {
  value: number
  showSpeed: boolean
  showColor: boolean
  showWidth: boolean
  showHeight: boolean
  maxCustomColors: number
}

export const DEFAULT_PALETTE = ['#FF0000', '#00FF00', '#0000FF', '#FFFF00']
export const FALLBACK_COLOUR = '#FF0000'
export const DEFAULT_SPEED_LEVEL = 3
export const DEFAULT_WIDTH = 3
export const DEFAULT_HEIGHT = 2
const MAX_LEVEL = 5
export const BLACK: Rgb = { r: 0, g: 0, b: 0 }

const TAU = 2 * Math.PI

const clamp = (value: number, low: number, high: number): number =>
  Math.max(low, Math.min(high, value))

/** The remainder in 0 ≤ r < m, also for negative values. */
const modulo = (value: number, m: number): number => ((value % m) + m) % m

function level(value: unknown, fallback: number): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return fallback
  return clamp(Math.round(value), 1, MAX_LEVEL)
}

/** The speed level 1 to 5 of a setting; a missing one is level 3. */
export const speedLevel = (value: unknown): number => level(value, DEFAULT_SPEED_LEVEL)

/** A size setting (width or height in cells, 1 to 5), or its default. */
export const sizeLevel = (value: unknown, fallback: number): number => level(value, fallback)

/** 0 at level 1, 1 at level 5. */
const speedFraction = (settings: CurtainSettings): number => (speedLevel(settings.speed) - 1) / 4

export function rainbowColour(position: number): Rgb {
  const angle = TAU * modulo(position, 1)
  const channel = (phase: number) => Math.round((Math.sin(angle + phase) + 1) * 127.5)
  return { r: channel(0), g: channel(TAU / 3), b: channel((2 * TAU) / 3) }
}

/** The HSL colour (hue in degrees, saturation and lightness in percent) as bytes. */
export function hslColour(hue: number, saturation: number, lightness: number): Rgb {
  const s = saturation / 100
  const l = lightness / 100
  const a = s * Math.min(l, 1 - l)
  const channel = (n: number) => {
    const k = modulo(n + hue / 30, 12)
    return Math.round((l - a * Math.max(-1, Math.min(k - 3, 9 - k, 1))) * 255)
  }
  return { r: channel(0), g: channel(8), b: channel(4) }
}

const colourOf = (text: string | undefined, fallback: Rgb): Rgb => parseColor(text) ?? fallback

/** The first custom colour of an effect, or red. */
export function effectColour(settings: CurtainSettings): Rgb {
  return colourOf(settings.custList?.[0], colourOf(FALLBACK_COLOUR, BLACK))
}

/** Four colours: the effect's own, then the default palette. */
export function effectPalette(settings: CurtainSettings): string[] {
  return [...(settings.custList ?? []), ...DEFAULT_PALETTE].slice(0, 4)
}

// --- screen snapshots -------------------------------------------------------

export interface Snapshot {
  rows: number
  cols: number
  colours: Rgb[]
  average: Rgb
}

function pixelOf(value: unknown): Rgb {
  if (!Array.isArray(value)) return BLACK
  const [r, g, b] = value.map((channel) => (typeof channel === 'number' ? channel : 0))
  return { r: r ?? 0, g: g ?? 0, b: b ?? 0 }
}

function averageOf(colours: readonly Rgb[]): Rgb {
  if (colours.length === 0) return BLACK
  const sum = colours.reduce(
    (acc, c) => ({ r: acc.r + c.r, g: acc.g + c.g, b: acc.b + c.b }),
    BLACK,
  )
  const mean = (total: number) => Math.round(total / colours.length)
  return { r: mean(sum.r), g: mean(sum.g), b: mean(sum.b) }
}

/**
 * The snapshot in a capture answer [rows, cols, colours], or nothing for an
 * answer that is not one (rows or columns 0, no colour list).
 */
export function acceptSnapshot(answer: unknown): Snapshot | undefined {
  if (!Array.isArray(answer) || answer.length < 3) return undefined
  const [rows, cols, grid] = answer as unknown[]
  if (typeof rows !== 'number' || typeof cols !== 'number' || !Array.isArray(grid)) return undefined
  if (!(rows > 0) || !(cols > 0)) return undefined
  const colours = grid.map(pixelOf)
  return { rows, cols, colours, average: averageOf(colours) }
}

/** The snapshot colour of a grid cell (r, c) of an n × n picture, nearest capture cell. */
export function snapshotCell(snapshot: Snapshot, row: number, col: number): Rgb | undefined {
  return snapshot.colours[row * snapshot.cols + col]
}

// --- music ----------------------------------------------------------------

/** The new levels, smoothed with the previous ones (60 % new). */
export function smoothLevels(previous: readonly number[], answer: readonly unknown[]): number[] {
  const incoming = answer.map((value) =>
    typeof value === 'number' && Number.isFinite(value) ? value : 0,
  )
  const base = previous.length === incoming.length ? previous : incoming
  return incoming.map((value, index) => (base[index] ?? value) * 0.4 + value * 0.6)
}

interface MusicColumn {
  /** Bar height in pixels. */
  height: number
  colour: Rgb
}

/** Column c (0 to 24) of the music bars. */
export function musicColumn(levels: readonly number[], column: number, size: Size): MusicColumn {
  const n = levels.length
  const t = column / (GRID_SIZE - 1)
  const u = t * (n - 1)
  const j = Math.floor(u)
  const j2 = Math.min(n - 1, j + 1)
  const mix = (levels[j] ?? 0) * (1 - (u - j)) + (levels[j2] ?? 0) * (u - j)
  const largest = Math.max(...levels, 0.0001)
  const ratio = mix / largest
  const energy = ratio > 0 ? clamp(ratio ** 0.9, 0, 1) : 0
  return {
    height: energy * size.height * 0.7,
    colour: hslColour(200 - t * 160, 90, 35 + energy * 40),
  }
}

// --- animation state ------------------------------------------------------

export interface FillProgress {
  index: number
  progress: number
}

export interface CurtainAnimation {
  /** Rainbow offset in pixels. */
  rainbow: number
  /** Wave position in pixels. */
  wave: number
  /** Tops of the landed blocks and of the falling block (−1: none). */
  blocks: { landed: number[]; falling: number }
  flat: FillProgress
  fourCorners: FillProgress
  /** Smoothed band levels of the music effect; empty while it does not run. */
  music: number[]
  snapshot: Snapshot | null
}

export function initialAnimation(): CurtainAnimation {
  return {
    rainbow: 0,
    wave: 0,
    blocks: { landed: [], falling: 0 },
    flat: { index: 0, progress: 0 },
    fourCorners: { index: 0, progress: 0 },
    music: [],
    snapshot: null,
  }
}

/** The state an effect starts from: its own part reset, the rest kept. */
export function resetAnimation(animation: CurtainAnimation, effect: number): CurtainAnimation {
  const fresh = initialAnimation()
  switch (effect) {
    case Effect.rainbow:
      return { ...animation, rainbow: fresh.rainbow }
    case Effect.wave:
      return { ...animation, wave: fresh.wave }
    case Effect.buildingBlocks:
      return { ...animation, blocks: fresh.blocks }
    case Effect.flat:
      return { ...animation, flat: fresh.flat }
    case Effect.fourCorners:
      return { ...animation, fourCorners: fresh.fourCorners }
    default:
      return animation
  }
}

/** Pixels per display frame of the sliding effects: 0.3 to 4. */
const slideStep = (settings: CurtainSettings): number => 0.3 + speedFraction(settings) * 3.7

export const rainbowPeriod = (size: Size): number => Math.max(1, 2 * size.width)

export function stepRainbow(offset: number, settings: CurtainSettings, size: Size): number {
  return modulo(offset + slideStep(settings), rainbowPeriod(size))
}

export function stepWave(position: number, settings: CurtainSettings, size: Size): number {
  return modulo(position + slideStep(settings), Math.max(1, size.width))
}

export const blockHeight = (settings: CurtainSettings, size: Size): number =>
  (sizeLevel(settings.height, DEFAULT_HEIGHT) * size.height) / GRID_SIZE

export function stepBlocks(
  blocks: CurtainAnimation['blocks'],
  settings: CurtainSettings,
  size: Size,
): CurtainAnimation['blocks'] {
  const height = blockHeight(settings, size)
  const landing = size.height - height - blocks.landed.length * height
  const falling = Math.max(0, blocks.falling) + 0.5 + speedFraction(settings) * 7.5
  if (falling < landing) return { landed: blocks.landed, falling }
  const landed = [...blocks.landed, Math.max(0, landing)]
  const full = landed.length >= Math.max(1, Math.floor(size.height / height))
  return { landed: full ? [] : landed, falling: -1 }
}

/** Pixels per display frame of the filling effects: 1 to 12. */
const fillStep = (settings: CurtainSettings): number => 1 + speedFraction(settings) * 11

function advanceFill(fill: FillProgress, step: number, length: number): FillProgress {
  const progress = fill.progress + step / Math.max(1, length)
  return progress >= 1
    ? { index: (fill.index + 1) % 4, progress: 0 }
    : { index: fill.index, progress }
}

export function stepFlat(fill: FillProgress, settings: CurtainSettings, size: Size): FillProgress {
  const across = fill.index % 4 === 0 || fill.index % 4 === 2 ? size.width : size.height
  return advanceFill(fill, fillStep(settings), across)
}

export const diagonal = (size: Size): number => Math.hypot(size.width, size.height)

export function stepFourCorners(
  fill: FillProgress,
  settings: CurtainSettings,
  size: Size,
): FillProgress {
  return advanceFill(fill, fillStep(settings), diagonal(size))
}

/** One display frame of the running effect; the music and screen effects do not step. */
export function stepEffect(
  effect: number,
  animation: CurtainAnimation,
  settings: CurtainSettings,
  size: Size,
): CurtainAnimation {
  switch (effect) {
    case Effect.rainbow:
      return { ...animation, rainbow: stepRainbow(animation.rainbow, settings, size) }
    case Effect.wave:
      return { ...animation, wave: stepWave(animation.wave, settings, size) }
    case Effect.buildingBlocks:
      return { ...animation, blocks: stepBlocks(animation.blocks, settings, size) }
    case Effect.flat:
      return { ...animation, flat: stepFlat(animation.flat, settings, size) }
    case Effect.fourCorners:
      return { ...animation, fourCorners: stepFourCorners(animation.fourCorners, settings, size) }
    default:
      return animation
  }
}

export const isAnimated = (effect: number): boolean =>
  effect >= Effect.rainbow && effect <= Effect.fourCorners

// --- shapes shared by the colour function and the preview -------------------

/** The wave band as one or two horizontal pixel ranges [from, to). */
export function waveBand(
  position: number,
  settings: CurtainSettings,
  size: Size,
): [number, number][] {
  const width = size.width
  const band = (sizeLevel(settings.width, DEFAULT_WIDTH) * width) / GRID_SIZE
  const start = modulo(position, Math.max(1, width)) - band / 2
  if (start + band > width)
    return [
      [start, width],
      [0, start + band - width],
    ]
  if (start < 0)
    return [
      [width + start, width],
      [0, start + band],
    ]
  return [[start, start + band]]
}

/** The tops of the bars of the building blocks: landed ones, then the falling one. */
export function blockTops(blocks: CurtainAnimation['blocks'], size: Size): number[] {
  const falling = blocks.falling >= 0 && blocks.falling < size.height ? [blocks.falling] : []
  return [...blocks.landed, ...falling]
}

export interface FillColours {
  previous: Rgb
  next: Rgb
}

export function fillColours(fill: FillProgress, settings: CurtainSettings): FillColours {
  const palette = effectPalette(settings).map((text) => colourOf(text, BLACK))
  return {
    previous: palette[(fill.index + 3) % 4] ?? BLACK,
    next: palette[fill.index % 4] ?? BLACK,
  }
}

/** The part of the canvas that the flat effect's new colour covers. */
export function flatRect(fill: FillProgress, size: Size): Rect {
  const q = clamp(fill.progress, 0, 1)
  const { width: w, height: h } = size
  switch (fill.index % 4) {
    case 0:
      return { x: 0, y: 0, width: w * q, height: h }
    case 1:
      return { x: 0, y: 0, width: w, height: h * q }
    case 2:
      return { x: w * (1 - q), y: 0, width: w * q, height: h }
    default:
      return { x: 0, y: h * (1 - q), width: w, height: h * q }
  }
}

function flatCovers(fill: FillProgress, size: Size, { x, y }: Point): boolean {
  const q = clamp(fill.progress, 0, 1)
  switch (fill.index % 4) {
    case 0:
      return x < size.width * q
    case 1:
      return y < size.height * q
    case 2:
      return x > size.width * (1 - q)
    default:
      return y > size.height * (1 - q)
  }
}

/** The corner that the four-corner filling starts from: top left, top right, bottom right, bottom left. */
export function fillCorner(index: number, size: Size): Point {
  return [
    { x: 0, y: 0 },
    { x: size.width, y: 0 },
    { x: size.width, y: size.height },
    { x: 0, y: size.height },
  ][index % 4] as Point
}

/**
 * The preview's front of the four-corner filling: the points whose position
 * along the diagonal from the corner is at most D × q, as a triangle to be
 * clipped to the canvas.
 */
export function cornerFront(fill: FillProgress, size: Size): Point[] {
  const q = clamp(fill.progress, 0, 1)
  const reach = diagonal(size) ** 2 * q
  const along = { x: reach / Math.max(1, size.width), y: reach / Math.max(1, size.height) }
  const corner = fillCorner(fill.index, size)
  const sx = corner.x === 0 ? 1 : -1
  const sy = corner.y === 0 ? 1 : -1
  return [
    corner,
    { x: corner.x + sx * along.x, y: corner.y },
    { x: corner.x, y: corner.y + sy * along.y },
  ]
}

// --- the colour of a canvas point -------------------------------------------

export interface EffectFrame {
  effect: number
  settings: CurtainSettings
  animation: CurtainAnimation
  size: Size
}

function screenColour({ settings, animation, size }: EffectFrame, { x, y }: Point): Rgb {
  const snapshot = animation.snapshot
  if (!snapshot || snapshot.colours.length === 0) return BLACK
  if (settings.screenMode !== 'fullscreen') return snapshot.average
  const row = Math.min(snapshot.rows - 1, Math.floor((y / size.height) * snapshot.rows))
  const col = Math.min(snapshot.cols - 1, Math.floor((x / size.width) * snapshot.cols))
  return snapshotCell(snapshot, row, col) ?? BLACK
}

function musicColour({ animation, size }: EffectFrame, { x, y }: Point): Rgb {
  if (animation.music.length === 0) return BLACK
  const column = clamp(Math.floor(x / (size.width / GRID_SIZE)), 0, GRID_SIZE - 1)
  const bar = musicColumn(animation.music, column, size)
  return y >= size.height - bar.height ? bar.colour : BLACK
}

const inRanges = (ranges: [number, number][], value: number): boolean =>
  ranges.some(([from, to]) => value >= from && value < to)

/** The colour of the running effect at a canvas point. */
export function colourAt(frame: EffectFrame, point: Point): Rgb {
  const { effect, settings, animation, size } = frame
  switch (effect) {
    case Effect.rainbow: {
      const period = rainbowPeriod(size)
      return rainbowColour(modulo(point.x + modulo(animation.rainbow, period), period) / period)
    }
    case Effect.wave:
      return inRanges(waveBand(animation.wave, settings, size), point.x)
        ? effectColour(settings)
        : BLACK
    case Effect.buildingBlocks: {
      const height = blockHeight(settings, size)
      const tops = blockTops(animation.blocks, size)
      return tops.some((top) => point.y >= top && point.y < top + height)
        ? effectColour(settings)
        : BLACK
    }
    case Effect.flat: {
      const colours = fillColours(animation.flat, settings)
      return flatCovers(animation.flat, size, point) ? colours.next : colours.previous
    }
    case Effect.fourCorners: {
      const fill = animation.fourCorners
      const colours = fillColours(fill, settings)
      const corner = fillCorner(fill.index, size)
      const reach = diagonal(size) * clamp(fill.progress, 0, 1)
      return Math.hypot(point.x - corner.x, point.y - corner.y) <= reach
        ? colours.next
        : colours.previous
    }
    case Effect.music:
      return musicColour(frame, point)
    case Effect.screen:
      return screenColour(frame, point)
    default:
      return BLACK
  }
}

// --- settings ---------------------------------------------------------------

/** What a click on an effect card fills in: the settings it offers that are still missing. */
export function missingSettings(
  effect: CurtainEffectFacts,
  settings: CurtainSettings,
): CurtainSettings | undefined {
  const added: CurtainSettings = {}
  if (effect.showSpeed && settings.speed === undefined) added.speed = DEFAULT_SPEED_LEVEL
  if (effect.showWidth && settings.width === undefined) added.width = DEFAULT_WIDTH
  if (effect.showHeight && settings.height === undefined) added.height = DEFAULT_HEIGHT
  const noColours = !settings.custList || settings.custList.length === 0
  if (effect.showColor && effect.maxCustomColors > 0 && noColours) {
    const palette = effect.value === Effect.flat || effect.value === Effect.fourCorners
    added.custList = palette
      ? [...DEFAULT_PALETTE]
      : Array.from({ length: effect.maxCustomColors }, () => FALLBACK_COLOUR)
  }
  return Object.keys(added).length > 0 ? added : undefined
}

/** What each of the `count` pickers shows: the effect's list filled up with red, or nothing without a list. */
export function pickerColours(
  list: readonly string[] | undefined,
  count: number,
): (string | undefined)[] {
  return Array.from({ length: count }, (_, i) => (list ? (list[i] ?? FALLBACK_COLOUR) : undefined))
}

/** The list after `colour` was chosen in picker `index`, or nothing when that changes nothing. */
export function withPickedColour(
  list: readonly string[] | undefined,
  count: number,
  index: number,
  colour: string | null | undefined,
): string[] | undefined {
  if (!colour) return undefined
  const length = Math.max(count, list?.length ?? 0)
  const filled = Array.from({ length }, (_, i) => list?.[i] ?? FALLBACK_COLOUR)
  if (filled[index] === colour) return undefined
  filled[index] = colour
  return filled
}
