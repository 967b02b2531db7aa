import { asMatrixReport } from '@/devices/dotMatrixReports'
import type { DevicePage } from '@/devices/useDevicePage'

/**
 * The device page with every report re-addressed to the lamp's report id, so
 * that the shared controls (line-order row), which build the control reports
 * of the other lights, speak to the lamp.
 */
export function dotMatrixPage(page: DevicePage): DevicePage {
  return {
    ...page,
    send: (report) => page.send(asMatrixReport(report)),
    sendTo: (target, report) => page.sendTo(target, asMatrixReport(report)),
    sendRaw: (report) => page.sendRaw(asMatrixReport(report)),
  }
}
