// Reports of the fan and lighting controller. Pure functions of the control
// values: values go out as computed, without clamping, so a value outside
// 0..255 makes the write command refuse the report.
import { CONTROL_REPORT_ID } from '@/devices/reportIds'
import type { Report } from '@/devices/reports'
import type { Rgb } from '@/utils/color'

export const FanCommand = {
  baseLight: 0,
  selfCheck: 1,
  portLight: 2,
  mergedLight: 3,
  externalLighting: 16,
  fanSpeed: 21,
  curtain: 33,
} as const

/** Byte 2 of the base-light and merged reports. */
export const ALL_PORTS = 170
/** The fan-speed value that hands the fan over to the external signal. */
export const EXTERNAL_FAN_SPEED = 4
/** Colour bytes per curtain packet: 19 cells. */
export const CURTAIN_CHUNK_BYTES = 57

function control(command: number, ...values: number[]): Report {
  return [CONTROL_REPORT_ID, command, ...values]
}

const colourBytes = (colours: readonly Rgb[]): number[] =>
  colours.flatMap(({ r, g, b }) => [r, g, b])

export const selfCheckReport = (): Report => control(FanCommand.selfCheck, 1)
export const externalLightingReport = (takenOver: boolean): Report =>
  control(FanCommand.externalLighting, takenOver ? 1 : 0)
export const externalFanSpeedReport = (): Report => control(FanCommand.fanSpeed, EXTERNAL_FAN_SPEED)
export const fanGearReport = (gear: number): Report => control(FanCommand.fanSpeed, gear)

export interface BaseLight {
  mode: number
  /** Percent, 5 to 100. */
  brightness: number
  /** Percent, 3 to 100; the device takes a tenth of it. */
  speed: number
  direction: boolean
  colours: readonly Rgb[]
}

/** One light mode for the whole device: 1, 0, 170, mode, brightness, speed / 10, direction, colours. */
export function baseLightReport({
  mode,
  brightness,
  speed,
  direction,
  colours,
}: BaseLight): Report {
  return control(
    FanCommand.baseLight,
    ALL_PORTS,
    mode,
    brightness,
    Math.floor(speed / 10),
    direction ? 1 : 0,
    ...colourBytes(colours),
  )
}

export interface PortLight {
  /** Port index 0 to 9 (port 1 is 0). */
  port: number
  merged: boolean
  mode: number
  brightness: number
  /** Percent, sent as it is. */
  speed: number
  direction: boolean
  colours: readonly Rgb[]
}

/**
 * The port-light command holds one light per port: byte 2, the port, names
 * the setting that a report changes together with the report id and the
 * command. (The merged report's byte 2 is always `ALL_PORTS`.)
 */
export const PORT_LIGHT_CONTROL_BYTES = 3

/**
 * The light of one port (1, 2, port, ...), or with merging the same light on
 * every port at once (1, 3, 170, ...).
 */
export function portLightReport(light: PortLight): Report {
  const { merged, mode, brightness, speed, direction, colours } = light
  return control(
    merged ? FanCommand.mergedLight : FanCommand.portLight,
    merged ? ALL_PORTS : light.port,
    mode,
    brightness,
    speed,
    direction ? 1 : 0,
    ...colourBytes(colours),
  )
}

/**
 * The curtain colours of one port, one colour per cell in sending order, cut
 * into packets of at most 57 colour bytes: 1, 33, port number, chunk, chunks,
 * byte count, bytes.
 */
export function curtainPackets(port: number, colours: readonly Rgb[]): Report[] {
  const bytes = colourBytes(colours)
  const chunks = Math.ceil(bytes.length / CURTAIN_CHUNK_BYTES)
  return Array.from({ length: chunks }, (_, chunk) => {
    const part = bytes.slice(chunk * CURTAIN_CHUNK_BYTES, (chunk + 1) * CURTAIN_CHUNK_BYTES)
    return control(FanCommand.curtain, port + 1, chunk, chunks, part.length, ...part)
  })
}

export const LOCATE_COLOUR: Rgb = { r: 0, g: 192, b: 255 }
const OFF: Rgb = { r: 0, g: 0, b: 0 }

/** The blink of a held block: every cell blue while on, black while off. */
export function locateColours(count: number, on: boolean): Rgb[] {
  return Array.from({ length: count }, () => (on ? LOCATE_COLOUR : OFF))
}

/**
 * The LED counts of ports 1 to 10 in the device's answer: bytes 2 to 11
 * (fewer when the answer is shorter).
 */
export function ledCountsOfReply(reply: readonly number[]): number[] {
  return reply.slice(2, 12)
}
