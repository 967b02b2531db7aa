import { asScreenLightReport } from '@/devices/screenLight'
import type { DevicePage } from '@/devices/useDevicePage'

/**
 * The device page with every report re-addressed to the screen light's report
 * id, so that the shared controls (line-order row, colour handling), which
 * build the control reports of the other lights, speak to the strip. Only the
 * three sending members are re-addressed: the mode sequence and `sendOnChange`
 * of the page are not for this device.
 */
export function screenLightPage(page: DevicePage): DevicePage {
  return {
    ...page,
    send: (report) => page.send(asScreenLightReport(report)),
    sendTo: (target, report) => page.sendTo(target, asScreenLightReport(report)),
    sendRaw: (report) => page.sendRaw(asScreenLightReport(report)),
  }
}
