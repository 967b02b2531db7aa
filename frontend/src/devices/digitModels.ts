import type { LightMode } from '@/devices/reports'

/** How the two lit digit pages differ from model to model. */
export interface LitDigitModel {
  /** Entries of the display-source list; 0 means the page has no source select. */
  sourceCount: number
  /** Entries of the light-mode list offered by the mode select. */
  modeCount: number
  /** Most custom colours the add button allows. */
  colourLimit: number
  /** The light switch sits in the colour panel's header instead of its own row. */
  switchInHeader: boolean
  resetColours: readonly string[]
  /** The mode after a reset; none clears the selection, so nothing is sent. */
  resetMode: LightMode
}

const RAINBOW_RESET = ['#FF0000', '#FF7F00', '#FFFF00', '#00FF00', '#00FFFF', '#0000FF', '#8B00FF']

export const NIXIETUBE_MODEL: LitDigitModel = {
  sourceCount: 2,
  modeCount: 15,
  colourLimit: 5,
  switchInHeader: false,
  resetColours: RAINBOW_RESET,
  resetMode: null,
}

/** The nixie tube that can show the CPU power, and lacks the last light mode. */
export const NIXIETUBE_WITH_POWER_MODEL: LitDigitModel = {
  ...NIXIETUBE_MODEL,
  sourceCount: 3,
  modeCount: 14,
}

export const DOUBLEDIGIT_MODEL: LitDigitModel = {
  sourceCount: 0,
  modeCount: 8,
  colourLimit: 4,
  switchInHeader: true,
  resetColours: RAINBOW_RESET.slice(0, 4),
  resetMode: 0,
}
