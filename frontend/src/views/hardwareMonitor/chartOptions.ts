// Chart options of the dashboard cards, as plain data: the chart component
// draws them, the tests read them.
import type { EChartsCoreOption } from 'echarts/core'
import { TEMPERATURE_BANDS, type MemorySlices, type ThemeColours } from './dashboard'

/** The arcs' empty track, the theme's progress background. */
const TRACK = { light: '#e4e7ed', dark: '#181937' } as const
const LABEL = { light: '#333333', dark: '#aca0e4' } as const

type Theme = keyof typeof TRACK
const themeOf = (theme: string): Theme => (theme === 'dark' ? 'dark' : 'light')

export interface GaugeLook {
  /** Fractions of the scale where the green and the orange band end. */
  bands: readonly [number, number]
  large: boolean
}

export const CPU_GAUGE: GaugeLook = { bands: [0.5, 0.75], large: false }
export const GPU_GAUGE: GaugeLook = { bands: [0.5, 0.8], large: true }

/**
 * A reading comes every second: a chart animates its first drawing only and
 * takes every later reading at once, so that the page rests in between (an
 * animation of a whole second, the line's included, would never end).
 */
export const laterDrawing = (option: EChartsCoreOption): EChartsCoreOption => ({
  ...option,
  animation: false,
})

/**
 * Whether two chart options draw the same: equal plain values at every depth;
 * functions (tooltip formatters, which may hold texts of their own) only when
 * they are the same function.
 */
export function sameOption(a: unknown, b: unknown): boolean {
  if (a === b) return true
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false
  if (Array.isArray(a) !== Array.isArray(b)) return false
  const keys = Object.keys(a)
  if (keys.length !== Object.keys(b).length) return false
  return keys.every(
    (key) =>
      Object.hasOwn(b, key) &&
      sameOption((a as Record<string, unknown>)[key], (b as Record<string, unknown>)[key]),
  )
}

const HALF_CIRCLE = { startAngle: 180, endAngle: 0, min: 0, max: 100 } as const

/** A half-circle temperature gauge from 0 to 100 in ten divisions, with a pointer. */
export function temperatureGaugeOption(
  value: number,
  colours: ThemeColours,
  theme: string,
  { bands, large }: GaugeLook,
) {
  const width = large ? 16 : 10
  return {
    series: [
      {
        type: 'gauge',
        ...HALF_CIRCLE,
        splitNumber: 10,
        radius: large ? '95%' : '85%',
        center: ['50%', '70%'],
        axisLine: {
          lineStyle: {
            width,
            color: [
              [bands[0], TEMPERATURE_BANDS.green],
              [bands[1], TEMPERATURE_BANDS.orange],
              [1, TEMPERATURE_BANDS.red],
            ],
          },
        },
        pointer: { show: true, width: large ? 6 : 4, itemStyle: { color: colours.gauge } },
        axisTick: { distance: -width, length: 4, lineStyle: { color: '#fff', width: 1 } },
        splitLine: { distance: -width, length: width, lineStyle: { color: '#fff', width: 2 } },
        axisLabel: {
          distance: width + 4,
          fontSize: large ? 11 : 9,
          color: LABEL[themeOf(theme)],
        },
        title: { show: false },
        detail: { show: false },
        data: [{ value }],
      },
    ],
  }
}

/** A half-circle progress arc on the scale 0 to 100 (a value beyond fills it). */
export function progressArcOption(value: number, colour: string, theme: string) {
  return {
    series: [
      {
        type: 'gauge',
        ...HALF_CIRCLE,
        radius: '95%',
        center: ['50%', '75%'],
        progress: { show: true, width: 10, roundCap: true, itemStyle: { color: colour } },
        axisLine: { roundCap: true, lineStyle: { width: 10, color: [[1, TRACK[themeOf(theme)]]] } },
        pointer: { show: false },
        axisTick: { show: false },
        splitLine: { show: false },
        axisLabel: { show: false },
        title: { show: false },
        detail: { show: false },
        data: [{ value: Math.min(value, 100) }],
      },
    ],
  }
}

interface TooltipItem {
  name?: string
  value?: unknown
  dataIndex?: number
}

const firstItem = (params: TooltipItem | TooltipItem[]): TooltipItem =>
  (Array.isArray(params) ? params[0] : params) ?? {}

export const clockTooltip = (params: TooltipItem | TooltipItem[]): string => {
  const item = firstItem(params)
  return `${item.name ?? ''}: ${Number(item.value ?? 0).toFixed(2)} GHz`
}

/** The smooth, bare line of the last 60 clock readings over a gradient area. */
export function clockLineOption(
  timePoints: readonly string[],
  values: readonly number[],
  seriesName: string,
  colours: ThemeColours,
) {
  return {
    animationDuration: 1000,
    grid: { left: 0, right: 0, top: 4, bottom: 0 },
    tooltip: { trigger: 'axis', formatter: clockTooltip },
    xAxis: {
      type: 'category',
      boundaryGap: false,
      data: [...timePoints],
      show: false,
      axisLine: { show: false },
      axisTick: { show: false },
      axisLabel: { show: false },
      splitLine: { show: false },
    },
    yAxis: {
      type: 'value',
      show: false,
      axisLabel: { show: false },
      splitLine: { show: false },
    },
    series: [
      {
        name: seriesName,
        type: 'line',
        smooth: true,
        showSymbol: false,
        symbol: 'none',
        data: [...values],
        lineStyle: { color: colours.line, width: 2 },
        itemStyle: { color: colours.line },
        areaStyle: {
          color: {
            type: 'linear',
            x: 0,
            y: 0,
            x2: 0,
            y2: 1,
            colorStops: [
              { offset: 0, color: colours.areaTop },
              { offset: 1, color: colours.areaBottom },
            ],
          },
        },
      },
    ],
  }
}

export interface MemoryTooltipTexts {
  used: string
  free: string
}

export interface MemoryFigures {
  used: number
  available: number
  percent: number
}

export function memoryTooltip(texts: MemoryTooltipTexts, figures: MemoryFigures) {
  return (params: TooltipItem | TooltipItem[]): string =>
    firstItem(params).dataIndex === 0
      ? `${texts.used}: ${figures.used}GB (${figures.percent}%)`
      : `${texts.free}: ${figures.available}GB`
}

/** The used and the available memory as a ring. */
export function memoryRingOption(
  slices: MemorySlices,
  texts: MemoryTooltipTexts,
  figures: MemoryFigures,
  colours: ThemeColours,
) {
  return {
    tooltip: { trigger: 'item', formatter: memoryTooltip(texts, figures) },
    series: [
      {
        type: 'pie',
        radius: ['60%', '70%'],
        center: ['50%', '50%'],
        label: { show: false },
        labelLine: { show: false },
        data: [
          { value: slices.used, name: texts.used, itemStyle: { color: colours.memoryUsed } },
          { value: slices.available, name: texts.free, itemStyle: { color: colours.memoryFree } },
        ],
      },
    ],
  }
}
