// The hardware-data report of the digit-display family: the PC's readings in the
// layout each model expects, chosen by product id alone. Pure functions; the
// device manager sends what they return.
import { hardwareLayoutOf, type HardwareField } from '@/devices/models'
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
export type HardwareReadings = Record<HardwareField, number>

// Fields that travel as two bytes, high byte first.
const WIDE_FIELDS: ReadonlySet<HardwareField> = new Set([
  'fanSpeed',
  'mainboardFanMax',
  'gpuFanMax',
])

// What the reports take from the monitor's readings.
export interface CpuReading {
  temperature: number
  usage: number
  power: { package: number }
}

export interface GpuReading {
  temperature: number
  usage: number
}

export interface FanMaxima {
  mainboard: { maxSpeed: number }
  gpu: { maxSpeed: number }
}

/** The fan whose speed the reports carry: its source and its speed. */
export interface ChosenFan {
  type: string
  speed: number
}

/** The monitor's readings in report form, before they are fitted into bytes. */
export function hardwareReadings(
  cpu: CpuReading,
  gpu: GpuReading,
  fans: FanMaxima | undefined,
  fan: ChosenFan,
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
  const layout = hardwareLayoutOf(productId)
  if (!layout) return undefined
  const values = layout.flatMap((field) =>
    WIDE_FIELDS.has(field)
      ? toBE16(clampTo(readings[field], WORD_MAX))
      : [clampTo(readings[field], BYTE_MAX)],
  )
  return [CONTROL_REPORT_ID, HARDWARE_DATA_COMMAND, ...values]
}
