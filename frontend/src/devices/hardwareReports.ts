// The hardware-data report of the digit-display family: the PC's readings in the
// layout each model expects, chosen by product id alone. Pure functions; the
// device manager sends what they return.
import {
  cpuData,
  fanData,
  getValidFanData,
  gpuData,
  type CpuData,
  type FanData,
  type GpuData,
  type ValidFanData,
} from '@/composables/monitorReadings'
import { CONTROL_REPORT_ID, HARDWARE_DATA_COMMAND } from '@/devices/reportIds'

export { HARDWARE_DATA_COMMAND }

const BYTE_MAX = 255
const WORD_MAX = 65535

/** The value as a 16-bit number, high byte first. */
export function toBE16(value: number): [number, number] {
  const word = value | 0
  return [word >> 8, word & 255]
}

const clampTo = (value: number, high: number): number => Math.min(high, Math.max(0, value))

/** The values a report may carry, each already in the form it is sent in. */
export interface HardwareReadings {
  cpuTemperature: number
  cpuUsage: number
  cpuPower: number
  gpuTemperature: number
  gpuUsage: number
  fanSpeed: number
  mainboardFanMax: number
  gpuFanMax: number
}

type Field = keyof HardwareReadings

// Fields that travel as two bytes, high byte first.
const WIDE_FIELDS: ReadonlySet<Field> = new Set(['fanSpeed', 'mainboardFanMax', 'gpuFanMax'])

const CPU_AND_FAN: readonly Field[] = ['cpuTemperature', 'cpuUsage', 'fanSpeed']
const CPU_AND_POWER: readonly Field[] = ['cpuTemperature', 'cpuUsage', 'cpuPower']
const CPU_TEMPERATURE_AND_FAN: readonly Field[] = ['cpuTemperature', 'fanSpeed']

/** The report layout of each model, by product id. */
export const HARDWARE_REPORT_LAYOUTS: ReadonlyMap<number, readonly Field[]> = new Map([
  [18178, CPU_AND_FAN],
  [18181, CPU_AND_FAN],
  [18179, CPU_AND_POWER],
  [18180, CPU_AND_POWER],
  [18184, CPU_AND_POWER],
  [18182, ['cpuTemperature', 'cpuUsage', 'gpuTemperature', 'gpuUsage', 'fanSpeed']],
  [18183, ['cpuTemperature', 'cpuUsage', 'gpuTemperature', 'gpuUsage']],
  [18185, CPU_TEMPERATURE_AND_FAN],
  [18192, CPU_TEMPERATURE_AND_FAN],
  [18187, ['cpuTemperature']],
  [18188, ['cpuTemperature', 'gpuTemperature', 'fanSpeed']],
  [18189, ['cpuTemperature', 'gpuTemperature', 'mainboardFanMax', 'gpuFanMax']],
])

/** The monitor's readings in report form, before they are fitted into bytes. */
export function hardwareReadings(
  cpu: CpuData,
  gpu: GpuData,
  fans: FanData | undefined,
  fan: ValidFanData,
): HardwareReadings {
  return {
    cpuTemperature: cpu.temperature,
    cpuUsage: Math.round(cpu.usage),
    cpuPower: Math.floor(cpu.power.package),
    gpuTemperature: gpu.temperature,
    gpuUsage: Math.round(gpu.usage),
    fanSpeed: fan.speed,
    mainboardFanMax: Math.round(fans?.mainboard.maxSpeed ?? 0),
    gpuFanMax: Math.round(fans?.gpu.maxSpeed ?? 0),
  }
}

/** The readings of this moment; the fan choice is evaluated once. */
export const currentHardwareReadings = (): HardwareReadings =>
  hardwareReadings(cpuData.value, gpuData.value, fanData.value, getValidFanData())

/**
 * The report for a model, or nothing when the model takes no hardware data.
 * Each value is clamped to its byte or, for fan speeds, its two bytes: the
 * write command refuses a whole report for one value out of range, and the
 * digits would freeze on old numbers.
 */
export function hardwareDataReport(
  productId: number,
  readings: HardwareReadings,
): number[] | undefined {
  const layout = HARDWARE_REPORT_LAYOUTS.get(productId)
  if (!layout) return undefined
  const values = layout.flatMap((field) =>
    WIDE_FIELDS.has(field)
      ? toBE16(clampTo(readings[field], WORD_MAX))
      : [clampTo(readings[field], BYTE_MAX)],
  )
  return [CONTROL_REPORT_ID, HARDWARE_DATA_COMMAND, ...values]
}
