import type { LightMode } from '@/composables/deviceState'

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

export const NIXIE_PID_WITH_POWER = 18179

export function nixietubeModel(productId: number): LitDigitModel {
  const withPower = productId === NIXIE_PID_WITH_POWER
  return {
    sourceCount: withPower ? 3 : 2,
    modeCount: withPower ? 14 : 15,
    colourLimit: 5,
    switchInHeader: false,
    resetColours: RAINBOW_RESET,
    resetMode: null,
  }
}

export const DOUBLEDIGIT_MODEL: LitDigitModel = {
  sourceCount: 0,
  modeCount: 8,
  colourLimit: 4,
  switchInHeader: true,
  resetColours: RAINBOW_RESET.slice(0, 4),
  resetMode: 0,
}
