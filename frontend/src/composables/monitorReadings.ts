// The hardware monitor's live readings and the fan choice, module-wide. The
// monitor writes them once a second; the dashboard and the hardware-data
// reports read them. This module imports neither, so that the monitor, the
// device manager and the reports do not import each other in a circle.
import { ref } from 'vue'
import {
  mainboardFanKeys,
  noGpuFan,
  noMainboardFans,
  type ClockHistory,
  type CpuData,
  type FanData,
  type GpuData,
  type MainboardData,
  type MainboardFan,
  type MemoryData,
} from '@/composables/metricsReductions'
import { useSettingsStore, type FanType } from '@/stores/settings'

// The readings' shapes and fan keys come from the reductions that make them.
export {
  mainboardFanKey,
  mainboardFanKeys,
  noGpuFan,
  noMainboardFans,
} from '@/composables/metricsReductions'
export type {
  ClockHistory,
  CpuData,
  FanData,
  GpuData,
  GpuFanRecord,
  MainboardData,
  MainboardFan,
  MainboardFanRecord,
  MemoryData,
} from '@/composables/metricsReductions'

export const CLOCK_HISTORY_SLOTS = 60

export interface ValidFanData {
  type: string
  speed: number
}

export const initialMainboardData = (): MainboardData => ({ name: '', manufacturer: '' })
export const initialGpuData = (): GpuData => ({ name: '', temperature: 0, usage: 0 })
export const initialCpuData = (): CpuData => ({
  name: '',
  temperature: 0,
  power: { package: 0 },
  usage: 0,
  clock: { currentFreq: 0 },
})
export const initialMemoryData = (): MemoryData => ({ total: 0, available: 0, used: 0, percent: 0 })
export const initialFanData = (): FanData => ({ gpu: noGpuFan(), mainboard: noMainboardFans() })
export const initialClockHistory = (): ClockHistory => ({
  timePoints: Array.from({ length: CLOCK_HISTORY_SLOTS }, () => ''),
  values: Array.from({ length: CLOCK_HISTORY_SLOTS }, () => 0),
})

export const isFanType = (value: unknown): value is FanType =>
  value === 'gpu' || value === 'mainboard'

// --- module-wide state ----------------------------------------------------------

export const mainboardData = ref<MainboardData>(initialMainboardData())
export const gpuData = ref<GpuData>(initialGpuData())
export const cpuData = ref<CpuData>(initialCpuData())
export const memoryData = ref<MemoryData>(initialMemoryData())
export const fanData = ref<FanData>(initialFanData())
export const cpuClockHistory = ref<ClockHistory>(initialClockHistory())
export const selectedFanType = ref<string>('gpu')

// Set once the user picks a source on the dashboard after the monitor started.
const fanChoice = { explicit: false }

export function setFanTypeExplicit(explicit: boolean): void {
  fanChoice.explicit = explicit
}

function selectedMainboardFan(fans: readonly MainboardFan[], key: string): MainboardFan {
  const index = mainboardFanKeys(fans).indexOf(key)
  return fans[index >= 0 ? index : 0] as MainboardFan
}

/** The fan speed that the hardware-data reports carry. */
export function getValidFanData(): ValidFanData {
  const type = selectedFanType.value
  const { gpu, mainboard } = fanData.value
  const storedKey = useSettingsStore().getMainboardFanSelectedKey()
  if (type === 'mainboard' && mainboard.fans.length > 0) {
    const fan = selectedMainboardFan(mainboard.fans, storedKey)
    return { type: 'mainboard', speed: Math.round(fan.value) }
  }
  if (type === 'gpu' && gpu.hasData) return { type: 'gpu', speed: Math.floor(gpu.maxSpeed) }
  if (fanChoice.explicit) return { type, speed: 0 }
  if (type !== 'gpu' && gpu.hasData) return { type: 'gpu', speed: Math.round(gpu.maxSpeed) }
  const firstFan = mainboard.fans[0]
  if (type !== 'mainboard' && mainboard.hasData && firstFan) {
    return { type: 'mainboard', speed: Math.round(firstFan.value) }
  }
  return { type, speed: 0 }
}
