import { ElMessage } from 'element-plus'
import { computed, watch } from 'vue'
import type { ChoiceOutcome } from '@/composables/deviceChoices'
import { useDeviceState } from '@/composables/deviceState'
import { useHidDeviceManager } from '@/composables/useHidDeviceManager'
import { colourReport, type Report } from '@/devices/reports'
import { t } from '@/locales'
import { useSettingsStore } from '@/stores/settings'
import { parseColor, type Rgb } from '@/utils/color'
import { throttle } from '@/utils/throttle'

export const APPLY_DELAY_MS = 100
export const COLOUR_THROTTLE_MS = 200
export const PAGE_NOTICE_MS = 1500

const BLACK: Rgb = { r: 0, g: 0, b: 0 }
const wait = (ms: number): Promise<void> => new Promise((resolve) => setTimeout(resolve, ms))

/**
 * Names the control of a choice when its report id and command are not
 * enough: its first `controlBytes` bytes (a command holding several settings).
 */
export interface ChoiceOptions {
  controlBytes?: number
}

function pageNotice(type: 'success' | 'error', key: string): void {
  ElMessage({ type, message: t(key), duration: PAGE_NOTICE_MS })
}

export function rgbOf(colour: string): Rgb {
  return parseColor(colour) ?? BLACK
}

/**
 * What every device page shares: the device it was opened for, sending to it,
 * the icon colour of the theme and the apply sequence. A page is made for one
 * selected device and never outlives that selection.
 */
export function useDevicePage() {
  const state = useDeviceState()
  const manager = useHidDeviceManager()
  const settings = useSettingsStore()
  const serial = state.currentDevice.serial

  const accentColor = computed(() => (settings.theme === 'light' ? '#68C33B' : '#FEB266'))

  /** True while this page's device is the selected one (the page is shown). */
  function isShown(): boolean {
    return serial !== '' && state.currentDevice.serial === serial
  }

  /**
   * The sending members send the user's choices: held while the device answers
   * busy and sent again, resolving with what became of them once the device
   * has taken them, a newer report of their control has replaced them, they
   * failed otherwise or the device is gone (`ChoiceOutcome`).
   */
  function sendTo(
    target: string,
    report: Report,
    { controlBytes }: ChoiceOptions = {},
  ): Promise<ChoiceOutcome> {
    return manager.writeChoiceBySerial(target, manager.utils.updateSendData(report), controlBytes)
  }

  function send(report: Report, options: ChoiceOptions = {}): Promise<ChoiceOutcome> {
    return sendTo(serial, report, options)
  }

  /** Sends the report as it is, without the whole-number pass. */
  function sendRaw(report: Report, options: ChoiceOptions = {}): Promise<ChoiceOutcome> {
    return manager.writeChoiceBySerial(serial, report, options.controlBytes)
  }

  /**
   * A frame of a stream or a report of a transfer: written once, never held
   * for sending again (the next frame follows anyway). `raw` leaves out the
   * whole-number pass.
   */
  function sendFrame(report: Report, { raw = false } = {}): Promise<number | undefined> {
    return manager.writeToDeviceBySerial(
      serial,
      raw ? report : manager.utils.updateSendData(report),
    )
  }

  /** A reaction to a value of `deviceState` that only this page's presence may send. */
  function sendOnChange<T>(
    source: () => T,
    report: (value: T) => Report | undefined,
    { raw = false } = {},
  ): void {
    watch(source, (value) => {
      const built = report(value)
      if (!built || !isShown()) return
      void (raw ? sendRaw(built) : send(built))
    })
  }

  // The mode sequences this page has begun; the newest is the user's last choice.
  let sequences = 0

  /**
   * Sends the mode reports one after the other, then, 100 ms after the last
   * of them was taken, the custom colours, and tells success once they were
   * taken. A held step is waited for. A write that fails (or whose device is
   * gone) ends the sequence with the failure notice. A step that a newer
   * report of its control replaced (a newer sequence's, or the page's own
   * control of that setting) has not failed: the sequence ends quietly, sends
   * nothing more and tells neither success nor failure.
   *
   * A sequence that a newer one of the page has replaced (the user chose
   * again) still runs to its end, as each click does on a device that takes
   * every report at once. Only once the device has answered one of its steps
   * busy (it had no room) does a replaced sequence end quietly at its next
   * step: a stalled device then goes on to the newer sequence, without the
   * older one's remaining reports before it.
   */
  async function runModeSequence(modeReports: Report[], colours: Report | undefined) {
    sequences += 1
    const sequence = sequences
    let heldBusy = false
    const givenUp = () => heldBusy && sequence !== sequences
    /** Sends a step; false when the sequence ends quietly. */
    async function step(report: Report): Promise<boolean> {
      const outcome = await send(report)
      if (typeof outcome === 'object' && outcome.heldBusy) heldBusy = true
      if (outcome === 'replaced' || givenUp()) return false
      if (typeof outcome !== 'object') throw `写入数据失败: [${report.join(', ')}]`
      return true
    }
    try {
      for (const report of modeReports) if (!(await step(report))) return
      if (colours) {
        await wait(APPLY_DELAY_MS)
        if (givenUp() || !(await step(colours))) return
      }
      pageNotice('success', 'common.operationSuccess')
    } catch (error) {
      console.error('设置模式失败:', error)
      pageNotice('error', 'common.operationfailed')
    }
  }

  function customRgbList(): Rgb[] {
    return state.customColors.map(rgbOf)
  }

  return {
    state,
    serial,
    accentColor,
    isShown,
    send,
    sendTo,
    sendRaw,
    sendFrame,
    sendOnChange,
    runModeSequence,
    customRgbList,
    showSuccess: () => pageNotice('success', 'common.operationSuccess'),
  }
}

export type DevicePage = ReturnType<typeof useDevicePage>

/** The custom list and selection after the remove button asked to remove `index`. */
export function afterRemoval(
  colours: readonly string[],
  selected: number,
  index: number,
): { colours: string[]; selected: number } {
  if (index < 0 || index >= colours.length) return { colours: [...colours], selected }
  const remaining = colours.filter((_, position) => position !== index)
  if (remaining.length === 0) return { colours: remaining, selected: -1 }
  return { colours: remaining, selected: Math.min(selected, remaining.length - 1) }
}

/**
 * The device page with every report passed through `readdress` before it is
 * sent, so that the shared controls (line-order row, colour handling), which
 * build the control reports of the other lights, speak to a device that takes
 * them under its own report id. Only the three sending members are
 * re-addressed: the mode sequence and `sendOnChange` of the page are not for
 * such a device, and frames go out as they were built.
 */
export function readdressedPage(
  page: DevicePage,
  readdress: (report: Report) => Report,
): DevicePage {
  return {
    ...page,
    send: (report, options) => page.send(readdress(report), options),
    sendTo: (target, report, options) => page.sendTo(target, readdress(report), options),
    sendRaw: (report, options) => page.sendRaw(readdress(report), options),
  }
}

export interface ColorHandlingOptions {
  /** Whether a picked colour may be sent now (it still updates the state). */
  canSendPicked?: () => boolean
  /**
   * Whether a selected custom colour goes through the picked colour's
   * throttle too, and only while the page is shown.
   */
  throttleSelected?: boolean
}

/**
 * The standard handling of the colour panel's events for a page whose colour
 * report is 1, 19, r, g, b. A picked colour is sent throttled; each throttled
 * report carries the serial number that was selected when the user acted, so
 * a report that fires after the page has closed still reaches its device.
 */
export function useCustomColorHandling(
  page: DevicePage,
  { canSendPicked = () => true, throttleSelected = false }: ColorHandlingOptions = {},
) {
  const { state } = page
  const sendThrottled = throttle((target: string, report: Report) => {
    void page.sendTo(target, report)
  }, COLOUR_THROTTLE_MS)

  function sendThrottledIfShown(rgb: Rgb): void {
    if (page.isShown()) sendThrottled(page.serial, colourReport(rgb))
  }

  function applyPicked(colour: string | null): void {
    const rgb = parseColor(colour)
    if (!colour || !rgb) return
    state.currentRgb = rgb
    const index = state.customColorIndex
    if (index !== -1 && index < state.customColors.length) state.customColors[index] = colour
    if (canSendPicked()) sendThrottledIfShown(rgb)
  }

  watch(() => state.pickedColor, applyPicked)

  return {
    onSelectBaseColor(colour: string): void {
      // The same colour again (after a custom colour was chosen) is a choice
      // too, although the picked colour does not change.
      if (state.pickedColor === colour) applyPicked(colour)
      else state.pickedColor = colour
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
      if (throttleSelected) sendThrottledIfShown(rgb)
      else void page.send(colourReport(rgb))
    },
  }
}
