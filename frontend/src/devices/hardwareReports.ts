// The hardware-data report of the digit-display family: the PC's readings in the
// layout each model expects, chosen by product id alone. Pure functions; the
// device manager sends what they return.
import type { CpuData, FanData, GpuData, ValidFanData } from '@/composables/useHardwareMonitor'
import { CONTROL_REPORT_ID, toBE16 } from '@/composables/useHidDeviceManager'

export const HARDWARE_DATA_COMMAND = 1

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

/**
 * The monitor's readings in report form. Nothing is clamped: a value outside
 * a byte makes the write command refuse the whole report.
 */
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

/** The report for a model, or nothing when the model takes no hardware data. */
export function hardwareDataReport(
  productId: number,
  readings: HardwareReadings,
): number[] | undefined {
  const layout = HARDWARE_REPORT_LAYOUTS.get(productId)
  if (!layout) return undefined
  const values = layout.flatMap((field) =>
    WIDE_FIELDS.has(field) ? toBE16(readings[field]) : [readings[field]],
  )
  return [CONTROL_REPORT_ID, HARDWARE_DATA_COMMAND, ...values]
}
