import { shallowRef } from 'vue'
import { invoke } from '@/native/invoke'

const MONITOR_TICK_MS = 1000

// Module-wide: every caller shares the same state and the one timer.
const staticHardwareData = shallowRef<unknown>(undefined)
let monitorTimer: ReturnType<typeof setInterval> | undefined

/** One turn of the monitor; the readings, the device scan and the reports hook in here. */
function monitorTick(): void {}

/** Loads the static hardware facts once; a failure leaves them absent. */
async function getStaticHardwareData(): Promise<void> {
  try {
    staticHardwareData.value = await invoke('get_static_hardware_info')
  } catch {
    // The dashboard shows the live readings without the static names.
  }
}

function startHardwareMonitor(): void {
  if (monitorTimer !== undefined) return
  monitorTimer = setInterval(monitorTick, MONITOR_TICK_MS)
}

function stopHardwareMonitor(): void {
  if (monitorTimer === undefined) return
  clearInterval(monitorTimer)
  monitorTimer = undefined
}

export function useHardwareMonitor() {
  return {
    static_hardwareData: staticHardwareData,
    getStaticHardwareData,
    startHardwareMonitor,
    stopHardwareMonitor,
  }
}
