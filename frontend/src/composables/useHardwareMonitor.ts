import { shallowRef } from 'vue'
import { useHidDeviceManager, type HidDeviceManager } from '@/composables/useHidDeviceManager'
import { useLogger } from '@/composables/useLogger'
import { invoke } from '@/native/invoke'

const MONITOR_TICK_MS = 1000

// Module-wide: every caller shares the same state and the one timer.
const staticHardwareData = shallowRef<unknown>(undefined)
let monitorTimer: ReturnType<typeof setInterval> | undefined

/** One turn of the monitor: the device scan now; the readings and the reports hook in here. */
async function monitorTick(devices: HidDeviceManager): Promise<void> {
  try {
    await devices.scanAndManageDevices()
  } catch (error) {
    useLogger().error('hardwareMonitor', '设备扫描或数据发送失败:', error)
  }
}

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
  const devices = useHidDeviceManager()
  // Ticks do not wait for each other; the scan guards itself against overlap.
  monitorTimer = setInterval(() => void monitorTick(devices), MONITOR_TICK_MS)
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
