// The music effect of the screen light: eight band values of the audio
// spectrum become 24 bar levels, a spectrum display and one colour per edge
// cell. Everything here is pure except the beat state, which each frame
// advances; the clock and the random source come from the caller.
import type { Report } from '@/devices/reports'
import {
  EDGE_ORDER,
  edgeReports,
  type Edge,
  type EdgeLists,
  type Grid,
} from '@/devices/screenLight'
import type { Rgb } from '@/utils/color'

export const BAR_COUNT = 24
export const BAR_PIXELS = 10
export const SPECTRUM_POLL_MS = 100
export const START_TIMEOUT_MS = 1000

/** Levels below this peak count as silence. */
const QUIET_PEAK = 0.002
const BEAT_HISTORY = 20
const LAST_BAR = BAR_COUNT - 1
/** Bars 0 to 6 are the low band, 7 to 14 the middle, 15 to 23 the high. */
export const MID_BAND_FIRST = Math.floor(BAR_COUNT * 0.33)
export const HIGH_BAND_FIRST = Math.floor(BAR_COUNT * 0.66)
const LOW_ENERGY_BARS = Math.floor(BAR_COUNT * 0.3)

const clamp = (value: number, low: number, high: number): number =>
  Math.min(high, Math.max(low, value))
const mean = (values: readonly number[]): number =>
  values.length === 0 ? 0 : values.reduce((sum, value) => sum + value, 0) / values.length
const range = (count: number): number[] => Array.from({ length: count }, (_, i) => i)

export type SpectrumValue = number | null | undefined

/** The 24 bar levels (0 to 1) of the band values; a missing or null value counts as 0. */
export function shapeSpectrum(values: readonly SpectrumValue[]): number[] {
  const input = values.map((value) => (typeof value === 'number' ? value : 0))
  const n = input.length
  const peak = Math.max(0.0001, ...input)
  if (n === 0 || peak < QUIET_PEAK) return range(BAR_COUNT).map(() => 0)
  const gain = Math.min(4, 0.18 / peak)
  const at = (index: number): number => input[index] ?? 0

  const boosted = range(BAR_COUNT).map((bar) => {
    const position = (bar / LAST_BAR) * (n - 1)
    const index = Math.floor(position)
    const fraction = position - index
    let value = at(index) * (1 - fraction) + at(Math.min(index + 1, n - 1)) * fraction
    value = value * 1.3 * gain
    if (bar <= 0.2 * LAST_BAR) value = value ** 0.8 * 1.5
    else if (bar <= 0.85 * LAST_BAR) value = value ** 0.8 * 1.6
    else value = value ** 0.95
    const t = bar / LAST_BAR
    return value * (1 + 0.7 * Math.exp(-((t - 0.55) ** 2) / (2 * 0.18 ** 2)))
  })

  return boosted.map((value, bar) => {
    const before = boosted[bar - 1] ?? value
    const after = boosted[bar + 1] ?? value
    return clamp(0.8 * (0.5 * value + 0.25 * before + 0.25 * after), 0, 1)
  })
}

export type PixelState = 'off' | 'partial' | 'full'

export interface BarPixel {
  state: PixelState
  partial: number
}

export interface Bar {
  pixels: BarPixel[]
}

/** A bar of `height` pixels (0 to 10); pixel 0 is the top one. */
export function barOfHeight(height: number): Bar {
  const full = Math.floor(height)
  const fraction = height - full
  const pixels = range(BAR_PIXELS).map((pixel): BarPixel => {
    const fromBottom = BAR_PIXELS - 1 - pixel
    if (fromBottom < full) return { state: 'full', partial: 1 }
    if (fromBottom === full && fraction > 0)
      return { state: 'partial', partial: clamp(fraction, 0.2, 1) }
    return { state: 'off', partial: 0 }
  })
  return { pixels }
}

export function emptyBars(): Bar[] {
  return range(BAR_COUNT).map(() => barOfHeight(0))
}

/** The spectrum display of one frame: louder low notes make every bar taller. */
export function barsOf(levels: readonly number[]): Bar[] {
  const avg = mean(levels)
  const low = levels.slice(0, LOW_ENERGY_BARS).reduce((sum, level) => sum + level, 0)
  const energy = clamp((low / LOW_ENERGY_BARS) * 1.2 + avg * 0.8, 0, 1)
  return range(BAR_COUNT).map((bar) =>
    barOfHeight(clamp((levels[bar] ?? 0) * (0.6 + 0.8 * energy), 0, 1) * BAR_PIXELS),
  )
}

export function bandClass(bar: number): 'low-band' | 'mid-band' | 'high-band' {
  if (bar < MID_BAND_FIRST) return 'low-band'
  return bar < HIGH_BAND_FIRST ? 'mid-band' : 'high-band'
}

// --- beats and colours ---------------------------------------------------

export interface BeatState {
  /** Frame averages of the last 20 frames, oldest first. */
  history: number[]
  lastBeatTime: number
  flash: number
  pulse: number
  pulseTime: number
  /** Degrees added to every edge colour's hue. */
  hueOffset: number
}

export function freshBeatState(): BeatState {
  return { history: [], lastBeatTime: 0, flash: 0, pulse: 0, pulseTime: 0, hueOffset: 0 }
}

/**
 * Advances the beat state by one frame of `levels` (with their mean `avg`)
 * at time `now` in ms; `random` gives a number in [0, 1) for the hue jump.
 */
export function detectBeat(
  beat: BeatState,
  levels: readonly number[],
  avg: number,
  now: number,
  random: () => number,
): { flash: number; pulse: number } {
  const peak = Math.max(0, ...levels)
  beat.history.push(avg)
  if (beat.history.length > BEAT_HISTORY) beat.history.shift()
  const historyMean = mean(beat.history)
  const top = Math.max(0.1, ...beat.history)
  const lowThreshold = historyMean * 1.2
  const highThreshold = historyMean * 1.5
  const gap = now - beat.lastBeatTime

  if ((avg > lowThreshold && gap > 80) || (peak > highThreshold && gap > 50)) {
    beat.lastBeatTime = now
    const a = Math.min(1, (avg - lowThreshold) / (top - lowThreshold + 0.1))
    const p = Math.min(1, (peak - highThreshold) / (top - highThreshold + 0.1))
    beat.flash = Math.max(beat.flash, Math.max(a, p) * 1.2)
    beat.pulse = Math.min(1, (avg + peak) / 2)
    beat.pulseTime = now
    beat.hueOffset = (beat.hueOffset + 45 + random() * 90) % 360
  } else {
    beat.flash = Math.max(0, beat.flash * 0.82)
    // Counted from the last beat, not the last frame: the pulse falls ever faster.
    beat.pulse = Math.max(0, beat.pulse * 0.75 ** ((now - beat.pulseTime) / 50))
  }
  return { flash: beat.flash, pulse: beat.pulse }
}

/** HSV with the hue in degrees and saturation and value in percent. */
export function hsvToRgb(hue: number, saturation: number, value: number): Rgb {
  const v = value / 100
  const chroma = v * (saturation / 100)
  const sector = (((hue % 360) + 360) % 360) / 60
  const x = chroma * (1 - Math.abs((sector % 2) - 1))
  const [r, g, b] =
    sector < 1
      ? [chroma, x, 0]
      : sector < 2
        ? [x, chroma, 0]
        : sector < 3
          ? [0, chroma, x]
          : sector < 4
            ? [0, x, chroma]
            : sector < 5
              ? [x, 0, chroma]
              : [chroma, 0, x]
  const m = v - chroma
  const channel = (part: number): number => Math.round((part + m) * 255)
  return { r: channel(r), g: channel(g), b: channel(b) }
}

/** The hue of bar `index` before the beat's rotation: red through yellow and green to blue. */
export function baseHue(index: number): number {
  const t = index / LAST_BAR
  if (t < 0.33) return (index / (LAST_BAR * 0.33)) * 60
  if (t < 0.66) return 60 + ((t - 0.33) / 0.33) * 60
  return 120 + ((t - 0.66) / 0.34) * 120
}

export interface FrameLight {
  avg: number
  flash: number
  pulse: number
  hueOffset: number
}

/** The colour of one edge cell lit by bar `index` at `level`. */
export function bandColor(level: number, index: number, light: FrameLight): Rgb {
  const { avg, flash, pulse, hueOffset } = light
  const hue = (baseHue(index) + hueOffset) % 360
  const bright = Math.min(
    100,
    (5 + 40 * level) * (1 + 3.5 * flash) * (1 + 2 * pulse) + 60 * level ** 0.4,
  )
  const saturation = Math.min(100, 40 + 50 * level + 15 * flash + 10 * pulse)
  const value = Math.min(100, bright * Math.min(2.5, 1 + 1.5 * avg)) * Math.max(0.6, level ** 0.3)
  return hsvToRgb(hue, saturation, value)
}

/**
 * The bar that lights each cell, edge by edge in edge order: the top shows the
 * lower half of the spectrum, the bottom the upper half (right to left), the
 * sides the middle.
 */
export function musicEdgeBars(grid: Grid, reverse: boolean): EdgeLists<number> {
  const n = BAR_COUNT
  const { rows, cols } = grid
  const lists: EdgeLists<number> = {
    top: range(cols).map((c) => Math.floor((c / cols) * n * 0.5)),
    right: range(rows).map((c) => Math.floor(n * 0.4 + (c / rows) * n * 0.4)),
    bottom: range(cols)
      .map((c) => Math.floor(n * 0.5 + (c / cols) * n * 0.5))
      .reverse(),
    left: range(rows).map((c) => Math.floor(n * 0.1 + ((rows - 1 - c) / rows) * n * 0.4)),
  }
  for (const edge of EDGE_ORDER) {
    lists[edge] = lists[edge].map((bar) => Math.min(bar, n - 1))
    if (reverse) lists[edge].reverse()
  }
  return lists
}

/** The edge colours of one frame; advances the beat state once. */
export function edgeColors(
  levels: readonly number[],
  grid: Grid,
  reverse: boolean,
  beat: BeatState,
  now: number,
  random: () => number,
): EdgeLists<Rgb> {
  const avg = mean(levels)
  const { flash, pulse } = detectBeat(beat, levels, avg, now, random)
  const light: FrameLight = { avg, flash, pulse, hueOffset: beat.hueOffset }
  const bars = musicEdgeBars(grid, reverse)
  const colours = (edge: Edge): Rgb[] =>
    bars[edge].map((bar) => bandColor(levels[bar] ?? 0, bar, light))
  return {
    top: colours('top'),
    right: colours('right'),
    bottom: colours('bottom'),
    left: colours('left'),
  }
}

/** The four edge reports of one music frame. */
export function musicEdgeReports(
  levels: readonly number[],
  grid: Grid,
  ledsPerGroup: number,
  reverse: boolean,
  beat: BeatState,
  now: number,
  random: () => number,
): Report[] {
  return edgeReports(edgeColors(levels, grid, reverse, beat, now, random), ledsPerGroup)
}
