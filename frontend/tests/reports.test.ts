import { describe, expect, it } from 'vitest'
import {
  applyReports,
  cpuUnitReport,
  customColoursReport,
  gpuUnitReport,
  lightSwitchReport,
  modeClickReports,
} from '@/devices/reports'
import { parseColor, type Rgb } from '@/utils/color'

const rgb = (...texts: string[]): Rgb[] => texts.map((text) => parseColor(text) as Rgb)
const RESET_SEVEN = rgb('#FF0000', '#FF7F00', '#FFFF00', '#00FF00', '#00FFFF', '#0000FF', '#8B00FF')
const DEFAULT_FOUR = rgb('#B18CFE', '#FF8C82', '#4D22B2', '#FFAB01')
const zeros = (count: number): number[] => Array.from({ length: count }, () => 0)

describe('apply sequence reports', () => {
  it('three colours, direction on, mode 5', () => {
    const reports = applyReports(5, true, rgb('#010203', '#040506', '#070809'))
    expect(reports.mode).toEqual([1, 20, 5])
    expect(reports.colours).toEqual([1, 32, 5, 130, 1, 2, 3, 4, 5, 6, 7, 8, 9, ...zeros(12)])
    expect(reports.colours).toHaveLength(25)
  })

  it('the seven reset colours, direction off: count 6 and no zero fill', () => {
    const report = customColoursReport(0, false, RESET_SEVEN)
    expect(report?.[3]).toBe(6)
    expect(report).toHaveLength(25)
    expect(report?.slice(4)).toEqual([
      255, 0, 0, 255, 127, 0, 255, 255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 139, 0, 255,
    ])
  })

  it('has no command-32 report for an empty list, but still the mode report', () => {
    expect(applyReports(3, true, [])).toEqual({ mode: [1, 20, 3], colours: undefined })
  })
})

describe('colour light mode click', () => {
  it('"Static" while "Rainbow" is selected, direction off, four default colours', () => {
    expect(modeClickReports(1, 0)).toEqual([
      [170, 20, 1],
      [1, 20, 1],
      [1, 20, 1],
    ])
    expect(customColoursReport(1, false, DEFAULT_FOUR)).toEqual([
      1,
      32,
      1,
      3,
      0xb1,
      0x8c,
      0xfe,
      0xff,
      0x8c,
      0x82,
      0x4d,
      0x22,
      0xb2,
      0xff,
      0xab,
      0x01,
      ...zeros(9),
    ])
  })

  it.each([
    [4, 4, 2],
    [4, null, 3],
  ])('mode %s after %s sends %d mode reports first', (mode, previous, count) => {
    expect(modeClickReports(mode, previous)).toHaveLength(count)
  })
})

describe('single-value reports', () => {
  it.each([
    ['light switch on', lightSwitchReport(true), [1, 16, 0]],
    ['light switch off', lightSwitchReport(false), [1, 16, 1]],
    ['CPU unit Fahrenheit', cpuUnitReport(true), [1, 2, 1]],
    ['CPU unit Celsius', cpuUnitReport(false), [1, 2, 0]],
    ['GPU unit Fahrenheit', gpuUnitReport(true), [1, 3, 1]],
    ['GPU unit Celsius', gpuUnitReport(false), [1, 3, 0]],
  ])('%s', (_, report, bytes) => {
    expect(report).toEqual(bytes)
  })
})
