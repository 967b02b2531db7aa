import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { useHardwareMonitor } from '@/composables/useHardwareMonitor'
import { activeStoreRegistry, commandNames, installFakeBridge } from './helpers'

beforeEach(() => {
  vi.useFakeTimers()
  activeStoreRegistry()
})

afterEach(() => {
  useHardwareMonitor().stopHardwareMonitor()
  vi.useRealTimers()
  delete window.__native
})

describe('monitor tick', () => {
  it('lets the device manager scan once a second, first one second after the start', async () => {
    const bridge = installFakeBridge({ scan_hid_devices: [] })
    const monitor = useHardwareMonitor()
    monitor.startHardwareMonitor()
    monitor.startHardwareMonitor()

    await vi.advanceTimersByTimeAsync(999)
    expect(commandNames(bridge)).toEqual([])
    await vi.advanceTimersByTimeAsync(2001)
    expect(commandNames(bridge)).toEqual([
      'scan_hid_devices',
      'scan_hid_devices',
      'scan_hid_devices',
    ])

    monitor.stopHardwareMonitor()
    await vi.advanceTimersByTimeAsync(3000)
    expect(commandNames(bridge)).toHaveLength(3)
  })
})
