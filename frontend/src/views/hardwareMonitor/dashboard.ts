// What the dashboard cards derive from the monitor's readings: pure functions,
// so that the cards only lay them out.
import {
  fanPercentage,
  mainboardFanKey,
  type FanData,
  type MainboardFan,
  type MemoryData,
} from '@/composables/useHardwareMonitor'

export type FanSource = 'gpu' | 'mainboard'

export interface ThemeColours {
  cardIcon: string
  accentIcon: string
  line: string
  gauge: string
  areaTop: string
  areaBottom: string
  power: string
  memoryUsed: string
  memoryFree: string
  frame: string
  freeFrame: string
  fanPicture: string
  fanShell: string
}

export const DASHBOARD_COLOURS: Readonly<Record<'light' | 'dark', ThemeColours>> = {
  light: {
    cardIcon: '#68C33B',
    accentIcon: '#6cc440',
    line: '#409eff',
    gauge: '#409EFF',
    areaTop: 'rgba(64, 158, 255, 0.7)',
    areaBottom: 'rgba(40, 63, 254, 0.1)',
    power: '#283EFE',
    memoryUsed: '#409EFF',
    memoryFree: '#67C23A',
    frame: '/images/borderlight-blue.png',
    freeFrame: '/images/borderlight-green.png',
    fanPicture: '/images/fan.png',
    fanShell: '/images/lightOutershell.png',
  },
  dark: {
    cardIcon: '#FEB266',
    accentIcon: '#FFB366',
    line: '#8963F4',
    gauge: '#8963F4',
    areaTop: 'rgba(137, 99, 244, 0.7)',
    areaBottom: 'rgba(114, 67, 239, 0.1)',
    power: '#4E54C8',
    memoryUsed: '#8963F4',
    memoryFree: '#F4AC63',
    frame: '/images/borderdarkpurple.png',
    freeFrame: '/images/borderdarkorange.png',
    fanPicture: '/images/fandark.png',
    fanShell: '/images/darkOutershell.png',
  },
}

/** Any theme other than "dark" draws with the light colours. */
export const coloursOf = (theme: string): ThemeColours =>
  theme === 'dark' ? DASHBOARD_COLOURS.dark : DASHBOARD_COLOURS.light

export const TEMPERATURE_BANDS = { green: '#67C23A', orange: '#E6A23C', red: '#F56C6C' } as const

/** The first text that has something in it, else the fallback. */
export function firstName(candidates: readonly (string | undefined)[], fallback: string): string {
  return candidates.find((text) => typeof text === 'string' && text !== '') ?? fallback
}

export const hasFanData = (fans: FanData, source: FanSource): boolean => fans[source].hasData

/**
 * The source the fan card shows after a reading: the stored choice when it has
 * data, else the first source that has data, else the one shown before.
 */
export function shownFanSource(fans: FanData, stored: string, current: FanSource): FanSource {
  if ((stored === 'gpu' || stored === 'mainboard') && hasFanData(fans, stored)) return stored
  return (['gpu', 'mainboard'] as const).find((source) => hasFanData(fans, source)) ?? current
}

export interface FanReading {
  hasData: boolean
  speed: number
  percentage: number
}

/** The fan whose key is `key`, else the first; nothing when there is no fan. */
export function markedFan(
  fans: readonly MainboardFan[],
  key: string,
): { fan: MainboardFan; index: number } | undefined {
  const index = fans.findIndex((fan, position) => mainboardFanKey(fan, position) === key)
  const chosen = index >= 0 ? index : 0
  const fan = fans[chosen]
  return fan ? { fan, index: chosen } : undefined
}

export function fanReading(fans: FanData, source: FanSource): FanReading {
  if (source === 'gpu') {
    const { hasData, maxSpeed, percentage } = fans.gpu
    return { hasData, speed: maxSpeed, percentage }
  }
  const marked = markedFan(fans.mainboard.fans, fans.mainboard.selectedFan)
  if (!marked) return { hasData: false, speed: 0, percentage: 0 }
  return { hasData: true, speed: marked.fan.value, percentage: fanPercentage(marked.fan.value) }
}

export const FAN_IDLE_PERIOD_S = 1.5
/** The picture's fastest turn: beyond about 7000 rpm the line below would reach 0. */
export const FAN_SHORTEST_PERIOD_S = 0.1

/** Seconds per turn of the fan picture: 1.5 s at 500 rpm down to 0.5 s at 5000 rpm. */
export function fanPeriod(speed: number): number {
  if (speed === 0) return FAN_IDLE_PERIOD_S
  const period = Math.round((FAN_IDLE_PERIOD_S - ((speed - 500) * 1.0) / 4500) * 10) / 10
  return Math.max(FAN_SHORTEST_PERIOD_S, period)
}

export const fanSpins = (reading: FanReading): boolean =>
  reading.hasData && reading.speed !== 0 && fanPeriod(reading.speed) > 0

export const rpmText = (speed: number): string => `${Math.round(speed)} RPM`

export interface MemorySlices {
  used: number
  available: number
}

/** Two equal halves when there is no reading at all. */
export function memorySlices(memory: MemoryData): MemorySlices {
  if (memory.used === 0 && memory.available === 0) return { used: 1, available: 1 }
  return { used: memory.used, available: memory.available }
}

export function memoryPercent(memory: MemoryData): number {
  if (memory.percent !== 0) return memory.percent
  return memory.total > 0 ? Math.round((memory.used / memory.total) * 100) : 0
}

/** The power gauge's arc: whole watts, never beyond 200. */
export const powerArcValue = (power: number): number => Math.min(Math.floor(power), 200)

/** A gauge's very first drawing keeps inside its scale; later updates pass the value on. */
export const gaugeValue = (temperature: number, firstDrawing: boolean): number =>
  firstDrawing ? Math.min(100, Math.max(0, temperature)) : temperature

/**
 * A click on a fan's name in the fan dialog waits this long, so that a double
 * click can start renaming without the first click choosing the fan.
 */
export const NAME_CLICK_DELAY_MS = 250
