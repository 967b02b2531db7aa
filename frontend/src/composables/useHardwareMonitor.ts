// The front end's one source of live PC readings: once a second the companion's
// sensor lists are fetched and reduced to the values the dashboard shows and the
// devices receive, then the device manager scans and the reports go out.
import { shallowRef } from 'vue'
import {
  appendClockSlot,
  failureText,
  firstEntry,
  metricsAnswerOf,
  reduceCpu,
  reduceGpu,
  reduceMainboard,
  reduceMemory,
  timeLabel,
  type JsonObject,
  type MainboardData,
  type MetricsAnswer,
} from '@/composables/metricsReductions'
import {
  cpuClockHistory,
  cpuData,
  fanData,
  getValidFanData,
  gpuData,
  isFanType,
  mainboardData,
  memoryData,
  selectedFanType,
  setFanTypeExplicit,
} from '@/composables/monitorReadings'
import { useHidDeviceManager, type HidDeviceManager } from '@/composables/useHidDeviceManager'
import { useLogger } from '@/composables/useLogger'
import { invoke } from '@/native/invoke'
import { useSettingsStore, type FanType } from '@/stores/settings'
import { raceAgainst } from '@/utils/timeLimit'

// The readings' types, initial values, fan keys and reductions, as the monitor's own.
export * from '@/composables/metricsReductions'
export * from '@/composables/monitorReadings'

export const METRICS_URL = 'http://127.0.0.1:7117/metrics'
export const MONITOR_TICK_MS = 1000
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

// --- the request -----------------------------------------------------------------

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

async function readMetrics(signal: AbortSignal): Promise<MetricsAnswer | undefined> {
  // Readings are never taken from a cache (the companion forbids storing
  // them anyway); asking for none keeps the engine's cache out of each request.
  const response = await fetch(METRICS_URL, { signal, cache: 'no-store' })
  if (!response.ok) throw new Error(`HTTP ${response.status} ${response.statusText}`.trim())
  return metricsAnswerOf(await readBoundedText(response.body, METRICS_BODY_LIMIT_BYTES))
}

/** The request, given up after a generous limit so that a hung connection cannot hold it. */
async function requestMetrics(): Promise<MetricsAnswer | undefined> {
  // The web engine's Chromium has no AbortSignal.timeout.
  const abort = new AbortController()
  const expired = new Error(`no answer within ${METRICS_REQUEST_LIMIT_MS} ms`)
  try {
    return await raceAgainst(readMetrics(abort.signal), METRICS_REQUEST_LIMIT_MS, expired)
  } catch (error) {
    // Given up: the engine stops reading what may still come.
    if (error === expired) abort.abort(expired)
    throw error
  }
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
