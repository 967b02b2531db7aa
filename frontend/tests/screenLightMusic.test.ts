import { describe, expect, it } from 'vitest'
import {
  bandClass,
  bandColor,
  barOfHeight,
  barsOf,
  baseHue,
  detectBeat,
  freshBeatState,
  hsvToRgb,
  musicEdgeBars,
  musicEdgeReports,
  shapeSpectrum,
} from '@/devices/screenLightMusic'

const zeros = (n: number): number[] => Array.from({ length: n }, () => 0)
const states = (levels: number[]) =>
  barsOf(levels).map((bar) => bar.pixels.map((pixel) => pixel.state[0]).join(''))

describe('spectrum shaping', () => {
  // Reference values worked out apart from this code for a typical answer.
  const MUSIC = [0.01, 0.05, 0.03, 0.02, 0.01, 0.005, 0.002, 0]
  it.each([
    [0, 0.127845],
    [4, 0.374588],
    [5, 0.36792],
    [12, 0.235169],
    [19, 0.041502],
    [20, 0.018194],
    [23, 0.000805],
  ])('bar %d of a typical answer is %f', (bar, level) => {
    expect(shapeSpectrum(MUSIC)[bar]).toBeCloseTo(level, 5)
  })

  it.each([
    ['silence', zeros(8)],
    ['every band below 0.002', [0.0019, 0.001, 0, 0, 0, 0, 0, 0.0019]],
    ['an empty answer', []],
  ])('%s gives 24 zeros', (_, values) => {
    expect(shapeSpectrum(values)).toEqual(zeros(24))
  })

  it('counts null and missing bands as 0', () => {
    const withNull = [null, 0.05, 0.03, undefined, 0.01, 0.005, 0.002, 0]
    expect(shapeSpectrum(withNull)).toEqual(
      shapeSpectrum([0, 0.05, 0.03, 0, 0.01, 0.005, 0.002, 0]),
    )
  })

  it('scales by the loudest band, so louder music does not make taller bars', () => {
    const equal = (v: number) => shapeSpectrum(Array.from({ length: 8 }, () => v))
    expect(equal(1000)).toEqual(equal(0.18))
    expect(equal(0.18)[12]).toBeCloseTo(0.673501, 5)
    // Below 0.045 the gain is held at 4: quieter music gives lower bars.
    expect(equal(0.01)[12]).toBeLessThan(equal(0.18)[12] ?? 0)
  })

  it('lifts the middle of the spectrum for equal bands', () => {
    const levels = shapeSpectrum(Array.from({ length: 8 }, () => 0.1))
    expect(levels.indexOf(Math.max(...levels))).toBe(13)
    expect(levels.every((level) => level >= 0 && level <= 1)).toBe(true)
  })
})

describe('spectrum display', () => {
  it.each([
    [0, 0, 'none', 0],
    [10, 10, 'none', 0],
    [7, 7, 'none', 0],
    [4.65, 4, 'partial', 0.65],
    [3.05, 3, 'partial', 0.2],
  ])('a bar of height %f: %d full pixels, then %s', (height, full, next, partial) => {
    const pixels = barOfHeight(height).pixels
    expect(pixels).toHaveLength(10)
    // Pixel 0 is the top one: the bar grows from pixel 9 upwards.
    const bottomUp = [...pixels].reverse()
    expect(bottomUp.slice(0, full).every((p) => p.state === 'full' && p.partial === 1)).toBe(true)
    const rest = bottomUp.slice(full)
    if (next === 'partial') {
      expect(rest[0]?.state).toBe('partial')
      expect(rest[0]?.partial).toBeCloseTo(partial, 10)
      rest.shift()
    }
    expect(rest.every((p) => p.state === 'off' && p.partial === 0)).toBe(true)
  })

  it('makes every bar taller when the low bands are loud', () => {
    const single = zeros(24)
    single[20] = 0.75 // energy 0.025: height 0.75 × 0.62 × 10
    expect(states(single)[20]).toBe('ooooopffff')
    const loudLows = [...zeros(7).map(() => 1), ...zeros(17)]
    loudLows[20] = 0.75 // energy 1: height 0.75 × 1.4 × 10, cut at 10
    expect(states(loudLows)[20]).toBe('ffffffffff')
    expect(states(zeros(24)).every((bar) => bar === 'oooooooooo')).toBe(true)
  })

  it.each([
    [0, 'low-band'],
    [6, 'low-band'],
    [7, 'mid-band'],
    [14, 'mid-band'],
    [15, 'high-band'],
    [23, 'high-band'],
  ])('bar %d is in the %s', (bar, band) => {
    expect(bandClass(bar)).toBe(band)
  })
})

describe('colours', () => {
  it.each([
    [0, 100, 100, [255, 0, 0]],
    [120, 100, 100, [0, 255, 0]],
    [300, 100, 100, [255, 0, 255]],
    [240, 100, 50, [0, 0, 128]],
    [60, 40, 3, [8, 8, 5]],
  ])('HSV %d°, %d %%, %d %% is %j', (hue, saturation, value, [r, g, b]) => {
    expect(hsvToRgb(hue, saturation, value)).toEqual({ r, g, b })
  })

  it('runs the base hue from red at bar 0 to blue at bar 23', () => {
    expect(baseHue(0)).toBe(0)
    expect(baseHue(23)).toBeCloseTo(240, 10)
    const hues = Array.from({ length: 24 }, (_, bar) => baseHue(bar))
    expect(hues.every((hue, bar) => bar === 0 || hue > (hues[bar - 1] ?? 0))).toBe(true)
  })

  it.each([
    ['silence', 0, 0, { avg: 0, flash: 0, pulse: 0, hueOffset: 0 }, [8, 5, 5]],
    ['full level on a beat', 1, 23, { avg: 1, flash: 1, pulse: 1, hueOffset: 0 }, [0, 0, 255]],
    ['a mid level', 0.5, 12, { avg: 0.3, flash: 0.2, pulse: 0.1, hueOffset: 90 }, [64, 196, 207]],
    ['a low level', 0.25, 5, { avg: 0.1, flash: 0, pulse: 0, hueOffset: 300 }, [96, 45, 63]],
    [
      'a silent cell in a flash',
      0,
      7,
      { avg: 0, flash: 0.5, pulse: 0.2, hueOffset: 45 },
      [20, 29, 15],
    ],
  ])('%s', (_, level, index, light, [r, g, b]) => {
    expect(bandColor(level, index, light)).toEqual({ r, g, b })
  })
})

describe('beats', () => {
  const spike = (): number[] => {
    const levels = zeros(24)
    levels[3] = 0.9
    return levels
  }
  const avgOf = (levels: number[]) => levels.reduce((a, b) => a + b, 0) / levels.length

  it('takes the first frame whose peak is above 1.5 × its mean for a beat', () => {
    const beat = freshBeatState()
    const levels = spike()
    expect(detectBeat(beat, levels, avgOf(levels), 10_000, () => 0.5)).toEqual({
      flash: 1.2,
      pulse: (0.0375 + 0.9) / 2,
    })
    expect(beat).toMatchObject({ lastBeatTime: 10_000, pulseTime: 10_000, hueOffset: 90 })
  })

  it('finds no beat in silence', () => {
    const beat = freshBeatState()
    expect(detectBeat(beat, zeros(24), 0, 10_000, () => 0.5)).toEqual({ flash: 0, pulse: 0 })
    expect(beat.lastBeatTime).toBe(0)
  })

  it('lets the flash fade by frame and the pulse by the time since the beat', () => {
    const beat = freshBeatState()
    detectBeat(beat, spike(), avgOf(spike()), 10_000, () => 0)
    const pulse = (0.0375 + 0.9) / 2
    const second = detectBeat(beat, zeros(24), 0, 10_030, () => 0)
    expect(second.flash).toBeCloseTo(1.2 * 0.82, 12)
    expect(second.pulse).toBeCloseTo(pulse * 0.75 ** (30 / 50), 12)
    const third = detectBeat(beat, zeros(24), 0, 10_100, () => 0)
    expect(third.flash).toBeCloseTo(1.2 * 0.82 * 0.82, 12)
    expect(third.pulse).toBeCloseTo(second.pulse * 0.75 ** (100 / 50), 12)
    expect(beat.hueOffset).toBe(45)
  })

  it('needs 50 ms after a beat before the next one', () => {
    const beat = freshBeatState()
    detectBeat(beat, spike(), avgOf(spike()), 10_000, () => 0)
    detectBeat(beat, spike(), avgOf(spike()), 10_050, () => 0)
    expect(beat.lastBeatTime).toBe(10_000)
    detectBeat(beat, spike(), avgOf(spike()), 10_051, () => 0)
    expect(beat.lastBeatTime).toBe(10_051)
  })

  it('keeps the averages of the last 20 frames', () => {
    const beat = freshBeatState()
    for (let frame = 0; frame < 25; frame += 1) {
      detectBeat(beat, zeros(24), frame, 1000 + frame, () => 0)
    }
    expect(beat.history).toEqual(Array.from({ length: 20 }, (_, i) => i + 5))
  })
})

describe('music on the edges', () => {
  it.each([
    [
      { rows: 3, cols: 8 },
      false,
      {
        top: [0, 1, 3, 4, 6, 7, 9, 10],
        right: [9, 12, 16],
        bottom: [22, 21, 19, 18, 16, 15, 13, 12],
        left: [8, 5, 2],
      },
    ],
    [
      { rows: 3, cols: 4 },
      false,
      { top: [0, 3, 6, 9], right: [9, 12, 16], bottom: [21, 18, 15, 12], left: [8, 5, 2] },
    ],
    [
      { rows: 3, cols: 4 },
      true,
      { top: [9, 6, 3, 0], right: [16, 12, 9], bottom: [12, 15, 18, 21], left: [2, 5, 8] },
    ],
    [{ rows: 1, cols: 1 }, false, { top: [0], right: [9], bottom: [12], left: [2] }],
  ])('grid %j (reversed: %s) lights its cells from bars %j', (grid, reverse, bars) => {
    expect(musicEdgeBars(grid, reverse)).toEqual(bars)
  })

  it('sends 4 and 3 groups for the grid of a strip that could not be read', () => {
    const reports = musicEdgeReports(
      zeros(24),
      { rows: 3, cols: 4 },
      4,
      false,
      freshBeatState(),
      10_000,
      () => 0,
    )
    expect(reports.map((report) => report.slice(0, 2))).toEqual([
      [170, 23],
      [170, 24],
      [170, 25],
      [170, 32],
    ])
    expect(reports.map((report) => report.length)).toEqual([22, 17, 22, 17])
    expect(reports[0]?.slice(2)).toEqual([
      ...[0, 3, ...Object.values(bandColor(0, 0, { avg: 0, flash: 0, pulse: 0, hueOffset: 0 }))],
      ...[4, 7, ...Object.values(bandColor(0, 3, { avg: 0, flash: 0, pulse: 0, hueOffset: 0 }))],
      ...[8, 11, ...Object.values(bandColor(0, 6, { avg: 0, flash: 0, pulse: 0, hueOffset: 0 }))],
      ...[12, 15, ...Object.values(bandColor(0, 9, { avg: 0, flash: 0, pulse: 0, hueOffset: 0 }))],
    ])
  })

  it('colours silence by the cell, the flash and the pulse alone', () => {
    const beat = { ...freshBeatState(), flash: 0.5, pulse: 0.2, pulseTime: 10_000, hueOffset: 45 }
    beat.lastBeatTime = 10_000
    const [top] = musicEdgeReports(zeros(24), { rows: 3, cols: 8 }, 4, false, beat, 10_050, () => 0)
    // No beat in silence: the flash fades once, the pulse by 50 ms.
    const flash = 0.5 * 0.82
    const pulse = 0.2 * 0.75
    const expected = hsvToRgb(
      (baseHue(1) + 45) % 360,
      40 + 15 * flash + 10 * pulse,
      Math.min(100, 5 * (1 + 3.5 * flash) * (1 + 2 * pulse)) * 0.6,
    )
    expect(top?.slice(9, 12)).toEqual([expected.r, expected.g, expected.b])
  })
})
