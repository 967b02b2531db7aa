// Reports of the digit-display family and the colour light. Each builder is a
// pure function of the control values; the pages send what they return.
import { CONTROL_REPORT_ID, LIGHT_REPORT_ID } from '@/devices/reportIds'
import type { Rgb } from '@/utils/color'

export type Report = number[]

/** A light mode: its index in the page's mode list, or none when the selection was cleared. */
export type LightMode = number | null

export const Command = {
  source: 2,
  gpuUnit: 3,
  digitBrightness: 4,
  signal: 5,
  lightSwitch: 16,
  brightness: 17,
  speed: 18,
  colour: 19,
  lightMode: 20,
  lineOrder: 21,
  customColours: 32,
} as const

/** Colour bytes of the command-32 report: seven colours of red, green and blue. */
export const CUSTOM_COLOUR_BYTES = 21

const DIRECTION_BIT = 128

function control(command: number, ...values: number[]): Report {
  return [CONTROL_REPORT_ID, command, ...values]
}

export const sourceReport = (source: number): Report => control(Command.source, source)
export const cpuUnitReport = (fahrenheit: boolean): Report =>
  control(Command.source, fahrenheit ? 1 : 0)
export const gpuUnitReport = (fahrenheit: boolean): Report =>
  control(Command.gpuUnit, fahrenheit ? 1 : 0)
export const digitBrightnessReport = (gear: number): Report =>
  control(Command.digitBrightness, gear)
export const signalReport = (signal: number): Report => control(Command.signal, signal)
/** The device's byte is inverted: 0 switches the light on. */
export const lightSwitchReport = (on: boolean): Report => control(Command.lightSwitch, on ? 0 : 1)
export const brightnessReport = (percent: number): Report => control(Command.brightness, percent)
export const speedReport = (percent: number): Report => control(Command.speed, percent)
export const colourReport = ({ r, g, b }: Rgb): Report => control(Command.colour, r, g, b)
export const lightModeReport = (mode: number): Report => control(Command.lightMode, mode)
export const lineOrderReport = (order: number): Report => control(Command.lineOrder, order)
/** The colour light's own first report of a mode click. */
export const lightModeClickReport = (mode: number): Report => [
  LIGHT_REPORT_ID,
  Command.lightMode,
  mode,
]

/**
 * The custom colours of a mode: 25 bytes, byte 3 holding the direction in bit 7
 * and the number of colours minus one below it. An empty list has no count, so
 * it has no report.
 */
export function customColoursReport(
  mode: number,
  direction: boolean,
  colours: readonly Rgb[],
): Report | undefined {
  if (colours.length === 0) return undefined
  const count = (direction ? DIRECTION_BIT : 0) + (colours.length - 1)
  const bytes = colours.flatMap(({ r, g, b }) => [r, g, b])
  const fill = Array.from({ length: Math.max(0, CUSTOM_COLOUR_BYTES - bytes.length) }, () => 0)
  return control(Command.customColours, mode, count, ...bytes, ...fill)
}

/** The two reports of the apply sequence; the second comes 100 ms after the first was sent. */
export function applyReports(
  mode: number,
  direction: boolean,
  colours: readonly Rgb[],
): { mode: Report; colours: Report | undefined } {
  return { mode: lightModeReport(mode), colours: customColoursReport(mode, direction, colours) }
}

/**
 * What a click on a mode card of the colour light sends before the
 * command-32 report: its own report, the apply's mode report, and, when the
 * mode changes, the mode report of that change.
 */
export function modeClickReports(mode: number, previous: number | null): Report[] {
  const reports = [lightModeClickReport(mode), lightModeReport(mode)]
  if (mode !== previous) reports.push(lightModeReport(mode))
  return reports
}
