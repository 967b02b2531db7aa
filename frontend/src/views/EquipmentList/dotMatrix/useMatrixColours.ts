import { watch } from 'vue'
import { colourReport } from '@/devices/reports'
import { afterRemoval, COLOUR_THROTTLE_MS, rgbOf, type DevicePage } from '@/devices/useDevicePage'
import { parseColor, type Rgb } from '@/utils/color'
import { throttle } from '@/utils/throttle'

/**
 * The colour panel's events on the lamp. They follow the standard handling,
 * except that a selected custom colour goes through the same 200 ms throttle
 * as a picked one. Each throttled report carries the serial number that was
 * selected when the user acted, so it reaches the lamp even after the page
 * has closed. `page` re-addresses the reports to the lamp.
 */
export function useMatrixColours(page: DevicePage) {
  const { state } = page
  const sendThrottled = throttle((target: string, rgb: Rgb) => {
    void page.sendTo(target, colourReport(rgb))
  }, COLOUR_THROTTLE_MS)

  function sendColour(rgb: Rgb): void {
    if (page.isShown()) sendThrottled(page.serial, rgb)
  }

  watch(
    () => state.pickedColor,
    (colour) => {
      const rgb = parseColor(colour)
      if (!colour || !rgb) return
      state.currentRgb = rgb
      const index = state.customColorIndex
      if (index !== -1 && index < state.customColors.length) state.customColors[index] = colour
      sendColour(rgb)
    },
  )

  return {
    onSelectBaseColor(colour: string): void {
      state.pickedColor = colour
    },
    onAddCustomColor(colour: string): void {
      state.customColors.push(colour)
      state.customColorIndex = state.customColors.length - 1
    },
    onRemoveCustomColor(index: number): void {
      const next = afterRemoval(state.customColors, state.customColorIndex, index)
      state.customColors = next.colours
      state.customColorIndex = next.selected
    },
    onSelectCustomColor(index: number): void {
      const colour = state.customColors[index]
      if (colour === undefined) return
      state.customColorIndex = index
      const rgb = rgbOf(colour)
      state.currentRgb = rgb
      sendColour(rgb)
    },
  }
}
