// The front end's one source of live PC readings: once a second the companion's
// sensor lists are fetched and reduced to the values the dashboard shows and the
// devices receive, then the device manager scans and the reports go out.
import { shallowRef } from 'vue'
import {
  cpuClockHistory,
  cpuData,
  fanData,
  getValidFanData,
  gpuData,
  isFanType,
  mainboardData,
  mainboardFanKeys,
  memoryData,
  noGpuFan,
  noMainboardFans,
  selectedFanType,
  setFanTypeExplicit,
  type ClockHistory,
  type CpuData,
  type GpuData,
  type GpuFanRecord,
  type MainboardData,
  type MainboardFan,
  type MainboardFanRecord,
  type MemoryData,
} from '@/composables/monitorReadings'
import { useHidDeviceManager, type HidDeviceManager } from '@/composables/useHidDeviceManager'
import { useLogger } from '@/composables/useLogger'
import { invoke } from '@/native/invoke'
import { useSettingsStore, type FanType } from '@/stores/settings'

// The readings' types, initial values and fan keys, as the monitor's own.
export * from '@/composables/monitorReadings'

export const METRICS_URL = 'http://127.0.0.1:7117/metrics'
export const MONITOR_TICK_MS = 1000
export const FAN_FULL_SCALE_RPM = 5000
/** How long a tick waits for the companion before it scans and reports. */
export const METRICS_WAIT_MS = 900
/** A request that has not been answered by then is given up. */
export const METRICS_REQUEST_LIMIT_MS = 5000
/**
 * A real answer is one or two KiB; whatever holds the port and sends more
 * than this (a small gzip answer may inflate to gigabytes) is given up.
 */
export const METRICS_BODY_LIMIT_BYTES = 4 * 1024 * 1024

const FETCH_FAILED = '硬件数据获取失败（检查服务是否运行）'
const TICK_FETCH_FAILED = '硬件数据获取失败'
const LOCAL_SERVICE = '[本地服务]'

// --- the static facts (get_static_hardware_info) ----------------------------

export interface StaticCpu {
  name: string
  cores: number
  manufacturer: string | null
  serial_number: string | null
}

export interface StaticGpu {
  name: string
  vendor: string
  manufacturer: string | null
  driver_version: string | null
}

export interface StaticMotherboard {
  manufacturer: string
  product: string
}

export interface HardwareInfo {
  cpu: StaticCpu
  gpu: StaticGpu[]
  memory_sticks: unknown[]
  motherboard: StaticMotherboard | null
  network_adapters: unknown[]
  sound_devices: unknown[]
  physical_disks: unknown[]
}

type JsonObject = Record<string, unknown>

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
function firstEntry(data: JsonObject, key: string): JsonObject | undefined {
  const list = data[key]
  if (list === undefined || list === null) return undefined
  if (!Array.isArray(list)) throw new MalformedAnswer(`metrics: "${key}" is not a list`)
  return asObject(list[0])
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

function failureText(error: unknown, fallback: string): string {
  const message =
    typeof error === 'string'
      ? error
      : error instanceof Error
        ? error.message
        : nonEmptyText(asObject(error)?.message)
  return message ? cleanFailureMessage(message) : fallback
}

// --- module-wide state ----------------------------------------------------------

const staticHardwareData = shallowRef<HardwareInfo | undefined>(undefined)
let monitorTimer: ReturnType<typeof setInterval> | undefined

/** Loads the static hardware facts once; a failure leaves them absent. */
async function getStaticHardwareData(): Promise<void> {
  try {
    staticHardwareData.value = await invoke<HardwareInfo>('get_static_hardware_info')
  } catch {
    // The dashboard shows the live readings without the static names.
  }
}

/**
 * The body as text, read chunk by chunk so that it never holds more than
 * `limitBytes` of it: past that the stream is cancelled, which stops the
 * engine from reading and inflating the rest, and the read fails.
 */
export async function readBoundedText(
  body: ReadableStream<Uint8Array> | null,
  limitBytes: number,
): Promise<string> {
  if (!body) return ''
  // The web engine's Chromium cannot iterate a stream with for await.
  const reader = body.getReader()
  const decoder = new TextDecoder()
  const parts: string[] = []
  let length = 0
  for (;;) {
    const { done, value } = await reader.read()
    if (done) break
    length += value.byteLength
    if (length > limitBytes) {
      reader.cancel().catch(() => undefined)
      throw new Error(`answer larger than ${limitBytes} bytes`)
    }
    parts.push(decoder.decode(value, { stream: true }))
  }
  parts.push(decoder.decode())
  return parts.join('')
}

type MetricsAnswer = { data: JsonObject; timestamp: unknown } | undefined

async function readMetrics(signal: AbortSignal): Promise<MetricsAnswer> {
  // Readings are never taken from a cache (the companion forbids storing
  // them anyway); asking for none keeps the engine's cache out of each request.
  const response = await fetch(METRICS_URL, { signal, cache: 'no-store' })
  if (!response.ok) throw new Error(`HTTP ${response.status} ${response.statusText}`.trim())
  const text = await readBoundedText(response.body, METRICS_BODY_LIMIT_BYTES)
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

/** The request, given up after a generous limit so that a hung connection cannot hold it. */
async function requestMetrics(): Promise<MetricsAnswer> {
  const abort = new AbortController()
  let limit: ReturnType<typeof setTimeout> | undefined
  const expired = new Promise<never>((_, reject) => {
    // The web engine's Chromium has no AbortSignal.timeout.
    limit = setTimeout(() => {
      const error = new Error(`no answer within ${METRICS_REQUEST_LIMIT_MS} ms`)
      abort.abort(error)
      reject(error)
    }, METRICS_REQUEST_LIMIT_MS)
  })
  try {
    return await Promise.race([readMetrics(abort.signal), expired])
  } finally {
    clearTimeout(limit)
  }
}

const sameMainboard = (a: MainboardData, b: MainboardData): boolean =>
  a.name === b.name && a.manufacturer === b.manufacturer

/** Each section is replaced as a whole, in order; a malformed one stops the rest. */
function applyReadings(data: JsonObject, timestamp: unknown): void {
  const label = timeLabel(timestamp)
  const settings = useSettingsStore()

  const mainboard = reduceMainboard(
    firstEntry(data, 'motherboard'),
    { mainboardData: mainboardData.value, selectedFan: fanData.value.mainboard.selectedFan },
    staticHardwareData.value,
    settings.getMainboardFanSelectedKey(),
  )
  // Kept as it is when nothing changed: the mainboard card would be drawn anew.
  if (!sameMainboard(mainboardData.value, mainboard.mainboardData))
    mainboardData.value = mainboard.mainboardData
  fanData.value = { ...fanData.value, mainboard: mainboard.fans }

  const gpu = reduceGpu(firstEntry(data, 'gpu'), gpuData.value.name)
  gpuData.value = gpu.gpuData
  fanData.value = { ...fanData.value, gpu: gpu.fan }

  const memory = reduceMemory(firstEntry(data, 'memory'))
  if (memory) memoryData.value = memory

  const cpuEntry = firstEntry(data, 'cpu')
  if (!cpuEntry) return
  const cpu = reduceCpu(cpuEntry, cpuData.value.name)
  cpuData.value = cpu
  if (cpu.clock.currentFreq > 0) {
    cpuClockHistory.value = appendClockSlot(cpuClockHistory.value, label, cpu.clock.currentFreq)
  }
}

async function fetchAndApply(): Promise<void> {
  try {
    const answer = await requestMetrics()
    if (answer) applyReadings(answer.data, answer.timestamp)
  } catch (error) {
    useLogger().warn('fetchHardware', failureText(error, FETCH_FAILED))
  }
}

let pendingFetch: Promise<void> | undefined

/**
 * One request and its reductions; it never fails towards its caller. While a
 * request is pending, callers share it instead of starting another.
 */
function fetchHardwareData(): Promise<void> {
  pendingFetch ??= fetchAndApply().finally(() => {
    pendingFetch = undefined
  })
  return pendingFetch
}

/** Resolves when the work has ended or after `ms`, whichever comes first. */
function awaitAtMost(work: Promise<void>, ms: number): Promise<void> {
  let timer: ReturnType<typeof setTimeout> | undefined
  const waited = new Promise<void>((resolve) => {
    timer = setTimeout(resolve, ms)
  })
  return Promise.race([work, waited]).finally(() => clearTimeout(timer))
}

function setFanType(type: FanType): void {
  selectedFanType.value = type
  setFanTypeExplicit(true)
  useSettingsStore().setSelectedFanType(type)
}

/**
 * One turn: the readings, then the device scan, then the reports. A slow
 * companion holds the scan back for at most METRICS_WAIT_MS; its answer is
 * applied whenever it comes, and the reports carry the last readings that did.
 */
async function monitorTick(devices: HidDeviceManager): Promise<void> {
  try {
    await awaitAtMost(fetchHardwareData(), METRICS_WAIT_MS)
  } catch (error) {
    useLogger().warn('hardwareMonitor', failureText(error, TICK_FETCH_FAILED))
  }
  try {
    await devices.scanAndManageDevices()
    devices.sendHardwareDataToDevices()
  } catch (error) {
    useLogger().error('hardwareMonitor', '设备扫描或数据发送失败:', error)
  }
}

function startHardwareMonitor(): void {
  if (monitorTimer !== undefined) return
  // The stored choice, so that the dashboard's card and the devices show the
  // same fan after a restart; without a pick since the start the fallbacks hold.
  const stored = useSettingsStore().selectedFanType
  if (isFanType(stored)) selectedFanType.value = stored
  setFanTypeExplicit(false)
  const devices = useHidDeviceManager()
  // Ticks do not wait for each other; the scan guards itself against overlap.
  monitorTimer = setInterval(() => void monitorTick(devices), MONITOR_TICK_MS)
}

function stopHardwareMonitor(): void {
  if (monitorTimer === undefined) return
  clearInterval(monitorTimer)
  monitorTimer = undefined
}

export function useHardwareMonitor() {
  return {
    static_hardwareData: staticHardwareData,
    mainboardData,
    gpuData,
    cpuData,
    memoryData,
    fanData,
    cpuClockHistory,
    selectedFanType,
    getStaticHardwareData,
    startHardwareMonitor,
    stopHardwareMonitor,
    fetchHardwareData,
    setFanType,
    getValidFanData,
  }
}

export type HardwareMonitor = ReturnType<typeof useHardwareMonitor>
