// The companion's metrics answer reduced to the monitor's readings: pure
// functions of the answer, the previous readings and the static facts, one
// section at a time. Nothing here holds state or reaches the page, the stores
// or the native side, so that every rule can be checked on its own.

export const FAN_FULL_SCALE_RPM = 5000

const LOCAL_SERVICE = '[本地服务]'

// --- the readings' shapes -------------------------------------------------------

export interface MainboardData {
  name: string
  manufacturer: string
}

export interface GpuData {
  name: string
  temperature: number
  usage: number
}

export interface CpuData {
  name: string
  temperature: number
  power: { package: number }
  usage: number
  clock: { currentFreq: number }
}

export interface MemoryData {
  total: number
  available: number
  used: number
  percent: number
}

export interface MainboardFan {
  name: string
  value: number
  hardware: string
}

export interface GpuFanRecord {
  hasData: boolean
  maxSpeed: number
  percentage: number
}

export interface MainboardFanRecord {
  hasData: boolean
  fans: MainboardFan[]
  maxSpeed: number
  selectedFan: string
}

export interface FanData {
  gpu: GpuFanRecord
  mainboard: MainboardFanRecord
}

export interface ClockHistory {
  timePoints: string[]
  values: number[]
}

/** The identity of a mainboard fan: positional among the fans that remain. */
export const mainboardFanKey = (fan: MainboardFan, index: number): string =>
  `${fan.hardware}__${index}`

export const mainboardFanKeys = (fans: readonly MainboardFan[]): string[] =>
  fans.map(mainboardFanKey)

export const noGpuFan = (): GpuFanRecord => ({ hasData: false, maxSpeed: 0, percentage: 0 })
export const noMainboardFans = (): MainboardFanRecord => ({
  hasData: false,
  fans: [],
  maxSpeed: 0,
  selectedFan: '',
})

// --- JSON values and the static facts, read defensively ----------------------------

export type JsonObject = Record<string, unknown>

function asObject(value: unknown): JsonObject | undefined {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
    ? (value as JsonObject)
    : undefined
}

function nonEmptyText(value: unknown): string | undefined {
  return typeof value === 'string' && value !== '' ? value : undefined
}

/**
 * A text member of one static record, read defensively: the facts may be
 * absent, partial or of another shape, which always counts as "no value".
 */
function staticText(record: unknown, key: string): string | undefined {
  return nonEmptyText(asObject(record)?.[key])
}

export const staticMotherboardText = (
  facts: unknown,
  key: 'manufacturer' | 'product',
): string | undefined => staticText(asObject(facts)?.motherboard, key)

export const staticCpuName = (facts: unknown): string | undefined =>
  staticText(asObject(facts)?.cpu, 'name')

export function staticGpuName(facts: unknown): string | undefined {
  const list = asObject(facts)?.gpu
  return Array.isArray(list) ? staticText(list[0], 'name') : undefined
}

// --- number helpers -----------------------------------------------------------

export function isFiniteNumber(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value)
}

export const clamp = (value: number, low: number, high: number): number =>
  Math.min(high, Math.max(low, value))

/** Rounded to `decimals` places, halves up; a value that is not finite gives 0. */
export function roundTo(value: unknown, decimals: number): number {
  if (!isFiniteNumber(value)) return 0
  const scale = 10 ** decimals
  return Math.round(value * scale) / scale
}

export function fanPercentage(speed: number): number {
  if (speed === 0) return 0
  return Math.min(100, Math.round((speed / FAN_FULL_SCALE_RPM) * 100))
}

// --- sensors ------------------------------------------------------------------

const nameOf = (sensor: unknown): string | undefined => nonEmptyText(asObject(sensor)?.sensorName)
const valueOf = (sensor: unknown): unknown => asObject(sensor)?.value
const finiteValueOf = (sensor: unknown): number | undefined => {
  const value = valueOf(sensor)
  return isFiniteNumber(value) ? value : undefined
}

type NameTest = (lowerCaseName: string) => boolean
const named =
  (wanted: string): NameTest =>
  (name) =>
    name === wanted
const naming =
  (part: string): NameTest =>
  (name) =>
    name.includes(part)

function matches(sensor: unknown, test: NameTest): boolean {
  const name = nameOf(sensor)
  return name !== undefined && test(name.toLowerCase())
}

/** The first sensor whose name passes; later ones are never looked at. */
function firstSensor(sensors: readonly unknown[], test: NameTest): unknown {
  return sensors.find((sensor) => matches(sensor, test))
}

class MalformedAnswer extends Error {}

/** A list member of an entry: missing counts as empty, any other shape is malformed. */
function sensorList(entry: JsonObject, key: string): unknown[] {
  const list = entry[key]
  if (list === undefined || list === null) return []
  if (!Array.isArray(list)) throw new MalformedAnswer(`metrics: "${key}" is not a list`)
  return list
}

/** Entry 0 of a section of `data`, when there is one. */
export function firstEntry(data: JsonObject, key: string): JsonObject | undefined {
  const list = data[key]
  if (list === undefined || list === null) return undefined
  if (!Array.isArray(list)) throw new MalformedAnswer(`metrics: "${key}" is not a list`)
  return asObject(list[0])
}

// --- the answer ------------------------------------------------------------------

export interface MetricsAnswer {
  data: JsonObject
  timestamp: unknown
}

/** The members the monitor reads; nothing for a body that is no JSON or has no `data`. */
export function metricsAnswerOf(text: string): MetricsAnswer | undefined {
  let body: unknown
  try {
    body = JSON.parse(text)
  } catch {
    return undefined
  }
  const answer = asObject(body)
  const data = asObject(answer?.data)
  return answer && data ? { data, timestamp: answer.timestamp } : undefined
}

// --- the reductions, one section each ----------------------------------------

export function mainboardFansOf(entry: JsonObject): MainboardFan[] {
  const hardwareName = nonEmptyText(entry.hardwareName) ?? 'Mainboard'
  return sensorList(entry, 'fans').flatMap((sensor, position) => {
    const value = valueOf(sensor)
    if (!isFiniteNumber(value) || value <= 0) return []
    const name = nameOf(sensor)
    return [
      {
        name: name ?? `Fan #${position + 1}`,
        value,
        hardware: `${hardwareName}_${name ?? position}`,
      },
    ]
  })
}

export interface MainboardSection {
  mainboardData: MainboardData
  fans: MainboardFanRecord
}

export function reduceMainboard(
  entry: JsonObject | undefined,
  previous: { mainboardData: MainboardData; selectedFan: string },
  staticFacts: unknown,
  storedKey: string,
): MainboardSection {
  if (!entry) return { mainboardData: previous.mainboardData, fans: noMainboardFans() }
  const fans = mainboardFansOf(entry)
  const keys = mainboardFanKeys(fans)
  // The user's pick first: a fan that stopped for a while is selected again
  // when it spins up, though another was shown meanwhile.
  const selectedFan =
    [storedKey, previous.selectedFan].find((key) => key !== '' && keys.includes(key)) ??
    keys[0] ??
    ''
  return {
    mainboardData: {
      name: nonEmptyText(entry.hardwareName) ?? previous.mainboardData.name,
      manufacturer:
        staticMotherboardText(staticFacts, 'manufacturer') ?? previous.mainboardData.manufacturer,
    },
    fans: {
      hasData: fans.length > 0,
      fans,
      maxSpeed: fans.reduce((max, fan) => Math.max(max, fan.value), 0),
      selectedFan,
    },
  }
}

export function pickGpuUsage(loads: unknown): number {
  if (!Array.isArray(loads)) return 0
  const byName = [named('d3d 3d'), named('gpu core')]
    .map((test) => finiteValueOf(firstSensor(loads, test)))
    .find((value) => value !== undefined)
  const values = loads.map(finiteValueOf).filter((value) => value !== undefined)
  const value = byName ?? values.find((v) => v > 0) ?? values[0] ?? 0
  return clamp(value, 0, 100)
}

export interface GpuSection {
  gpuData: GpuData
  fan: GpuFanRecord
}

export function reduceGpu(entry: JsonObject | undefined, previousName: string): GpuSection {
  if (!entry) return { gpuData: { name: 'GPU', temperature: 0, usage: 0 }, fan: noGpuFan() }
  const temperature = finiteValueOf(entry.temperature)
  const fans = entry.fans
  const maxSpeed = (Array.isArray(fans) ? fans : [])
    .map(finiteValueOf)
    .reduce<number>((max, value) => (value !== undefined && value > max ? value : max), 0)
  return {
    gpuData: {
      name: nonEmptyText(entry.hardwareName) ?? nonEmptyText(previousName) ?? 'GPU',
      temperature: temperature === undefined ? 0 : Math.round(clamp(temperature, -50, 120)),
      usage: pickGpuUsage(entry.loads),
    },
    fan: {
      hasData: Array.isArray(fans) && fans.length > 0,
      maxSpeed,
      percentage: fanPercentage(maxSpeed),
    },
  }
}

/** The memory reading, or nothing when the entry has no load sensors. */
export function reduceMemory(entry: JsonObject | undefined): MemoryData | undefined {
  const load = entry?.load
  if (!Array.isArray(load) || load.length === 0) return undefined
  const sensor = asObject(firstSensor(load, named('memory')) ?? load[0]) ?? {}
  const finiteOr = (value: unknown, fallback: number): number =>
    isFiniteNumber(value) ? value : fallback
  const total = finiteOr(sensor.total, 0)
  const used = finiteOr(sensor.used, 0)
  const free = finiteOr(sensor.free, total - used)
  return {
    total: roundTo(total, 1),
    available: roundTo(free, 1),
    used: roundTo(used, 1),
    percent: total > 0 ? clamp(Math.round((used / total) * 100), 0, 100) : 0,
  }
}

export function pickCpuUsage(logicalProcessors: readonly unknown[]): number {
  const total = finiteValueOf(firstSensor(logicalProcessors, naming('cpu total')))
  if (total !== undefined) return clamp(total, 0, 100)
  const busiest = logicalProcessors
    .map(finiteValueOf)
    .reduce<number>((max, value) => (value === undefined ? max : Math.max(max, value)), 0)
  return clamp(busiest, 0, 100)
}

export const estimateCpuTemperature = (usage: number): number =>
  Math.round(clamp(28 + usage * 0.6, 25, 95))

export function pickCpuTemperature(temperatures: readonly unknown[], usage: number): number {
  const usable = (sensor: unknown): number | undefined => {
    const value = finiteValueOf(sensor)
    return value === undefined || value === 0 ? undefined : value
  }
  const cores = temperatures
    .filter((sensor) => matches(sensor, naming('cpu core #')))
    .map(finiteValueOf)
    .filter((value): value is number => value !== undefined && value > 0)
  const coreMean = cores.length > 0 ? cores.reduce((a, b) => a + b, 0) / cores.length : 0
  const found =
    usable(firstSensor(temperatures, named('cpu package'))) ??
    usable(firstSensor(temperatures, naming('core average'))) ??
    (coreMean > 0 ? coreMean : undefined)
  return found === undefined ? estimateCpuTemperature(usage) : Math.round(clamp(found, -50, 120))
}

const ghz = (sensor: unknown): number => roundTo((finiteValueOf(sensor) ?? NaN) / 1000, 2)

export function pickCpuFrequency(clocks: readonly unknown[]): number {
  const cores = clocks.filter((sensor) => matches(sensor, naming('cpu core #')))
  const busiest = cores.map(ghz).reduce((max, value) => (value > max ? value : max), 0)
  if (busiest > 0) return busiest
  const fallback = cores[0] ?? clocks[0]
  return fallback === undefined ? 0 : ghz(fallback)
}

export function reduceCpu(entry: JsonObject, previousName: string): CpuData {
  const usage = pickCpuUsage(sensorList(entry, 'logicalProcessors'))
  const temperatures = sensorList(entry, 'temperatures')
  const powers = sensorList(entry, 'powers')
  const clocks = sensorList(entry, 'clocks')
  return {
    name: nonEmptyText(entry.name) ?? previousName,
    temperature: pickCpuTemperature(temperatures, usage),
    power: { package: roundTo(finiteValueOf(firstSensor(powers, named('cpu package'))), 2) },
    usage,
    clock: { currentFreq: roundTo(pickCpuFrequency(clocks), 2) },
  }
}

export function appendClockSlot(
  history: ClockHistory,
  label: string,
  frequency: number,
): ClockHistory {
  return {
    timePoints: [...history.timePoints.slice(1), label],
    values: [...history.values.slice(1), roundTo(frequency, 2)],
  }
}

const twoDigits = (value: number): string => String(value).padStart(2, '0')

/** Local hh:mm:ss of the answer's time stamp (seconds), else of `now`. */
export function timeLabel(timestamp: unknown, now: Date = new Date()): string {
  const stamped =
    isFiniteNumber(timestamp) && timestamp !== 0 ? new Date(timestamp * 1000) : undefined
  const date = stamped && !Number.isNaN(stamped.getTime()) ? stamped : now
  return [date.getHours(), date.getMinutes(), date.getSeconds()].map(twoDigits).join(':')
}

/** A failure's text for the log, without the service's address. */
export function cleanFailureMessage(message: string): string {
  return message
    .replace(/http:\/\/\S*/g, LOCAL_SERVICE)
    .replace(/127\.0\.0\.1:\d*/g, LOCAL_SERVICE)
    .replace(/localhost:\d*/g, LOCAL_SERVICE)
    .replace(/:\d+\/\S*/g, '')
}

/** The logged text of a failure: its message cleaned, else `fallback`. */
export function failureText(error: unknown, fallback: string): string {
  const message =
    typeof error === 'string'
      ? error
      : error instanceof Error
        ? error.message
        : nonEmptyText(asObject(error)?.message)
  return message ? cleanFailureMessage(message) : fallback
}
