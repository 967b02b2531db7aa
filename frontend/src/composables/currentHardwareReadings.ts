import { cpuData, fanData, getValidFanData, gpuData } from '@/composables/monitorReadings'
import { hardwareReadings, type HardwareReadings } from '@/devices/hardwareReports'

/** The monitor's readings of this moment in report form; the fan choice is evaluated once. */
export const currentHardwareReadings = (): HardwareReadings =>
  hardwareReadings(cpuData.value, gpuData.value, fanData.value, getValidFanData())
