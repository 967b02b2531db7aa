import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { activeStoreRegistry, installFakeBridge } from './helpers'
import { hidDevice } from './deviceWorld'

const NIXIE = hidDevice(12386, 18178, 'NIXIE-1')
const TM1657 = hidDevice(63385, 18181, 'TM1657-1')

/** A companion reading with a CPU at `temperature` °C, 37.6 % load and a GPU fan at 1234 rpm. */
const reading = (temperature: number) => ({
  data: {
    gpu: [{ fans: [{ sensorName: 'GPU Fan', value: 1234 }] }],
    cpu: [
      {
        temperatures: [{ sensorName: 'CPU Package', value: temperature }],
        logicalProcessors: [{ sensorName: 'CPU Total', value: 37.6 }],
      },
    ],
  },
})

/**
 * Fresh monitor and device modules, a companion that answers from `answers`
 * in turn (an Error is a failed request) and a bridge that records, with the
 * companion, one journal of everything the tick does.
 */
async function openTick(answers: unknown[], devices = [NIXIE]) {
  vi.resetModules()
  const journal: string[] = []
  const listed = { devices }
  vi.stubGlobal(
    'fetch',
    vi.fn(async () => {
      journal.push('fetch')
      const answer = answers.length > 1 ? answers.shift() : answers[0]
      if (answer instanceof Error) throw answer
      return new Response(JSON.stringify(answer))
    }),
  )
  const bridge = installFakeBridge({
    scan_hid_devices: () => {
      journal.push('scan')
      return listed.devices
    },
    connect_hid_device_by_serial: (args: Record<string, unknown>) => {
      journal.push(`connect ${String(args.serialNumber)}`)
      return args.serialNumber
    },
    disconnect_hid_device_by_serial: (args: Record<string, unknown>) => {
      journal.push(`disconnect ${String(args.serialNumber)}`)
      return null
    },
    write_to_hid_device_by_serial: (args: Record<string, unknown>) => {
      journal.push(`write ${String(args.serialNumber)} ${JSON.stringify(args.data)}`)
      return (args.data as number[]).length
    },
    log_from_frontend: null,
  })
  activeStoreRegistry()
  const { useHardwareMonitor } = await import('@/composables/useHardwareMonitor')
  const logged = (target: string) =>
    bridge.mock.calls
      .filter(([name, args]) => name === 'log_from_frontend' && args.target === target)
      .map(([, args]) => args)
  /** The journal so far, and forgets it. */
  const take = (): string[] => journal.splice(0)
  return { monitor: useHardwareMonitor(), listed, take, logged }
}

// The first load of the monitor and device modules transforms them, which
// takes seconds under a full parallel run; later loads after a module reset
// only evaluate them.
beforeAll(async () => {
  await import('@/composables/useHardwareMonitor')
}, 60_000)

beforeEach(() => {
  vi.useFakeTimers()
  localStorage.clear()
  vi.spyOn(console, 'log').mockImplementation(() => undefined)
  vi.spyOn(console, 'warn').mockImplementation(() => undefined)
})

afterEach(() => {
  vi.useRealTimers()
  delete window.__native
})

describe('the monitor tick', () => {
  it('fetches, then scans, then reports, first one second after the start', async () => {
    const { monitor, take } = await openTick([reading(45)])
    monitor.startHardwareMonitor()
    monitor.startHardwareMonitor()

    await vi.advanceTimersByTimeAsync(999)
    expect(take()).toEqual([])
    // The new device is connected 500 ms after the scan that found it.
    await vi.advanceTimersByTimeAsync(501)
    expect(take()).toEqual(['fetch', 'scan', 'connect NIXIE-1', 'write NIXIE-1 [1,1,45,38,4,210]'])
    await vi.advanceTimersByTimeAsync(1000)
    expect(take()).toEqual(['fetch', 'scan', 'write NIXIE-1 [1,1,45,38,4,210]'])

    monitor.stopHardwareMonitor()
    await vi.advanceTimersByTimeAsync(3000)
    expect(take()).toEqual([])
  })

  it('still scans and reports the last readings while the companion fails', async () => {
    const { monitor, take, logged } = await openTick([
      reading(45),
      new TypeError('Failed to fetch'),
      new TypeError('Failed to fetch'),
      reading(50),
    ])
    monitor.startHardwareMonitor()
    await vi.advanceTimersByTimeAsync(1500)
    take()

    await vi.advanceTimersByTimeAsync(2000)
    expect(take()).toEqual([
      'fetch',
      'scan',
      'write NIXIE-1 [1,1,45,38,4,210]',
      'fetch',
      'scan',
      'write NIXIE-1 [1,1,45,38,4,210]',
    ])
    expect(logged('fetchHardware')).toHaveLength(2)
    await vi.advanceTimersByTimeAsync(1000)
    expect(take()).toEqual(['fetch', 'scan', 'write NIXIE-1 [1,1,50,38,4,210]'])
    monitor.stopHardwareMonitor()
  })

  it('sends the initial readings before the companion ever answered', async () => {
    const { monitor, take } = await openTick([new TypeError('Failed to fetch')], [NIXIE, TM1657])
    monitor.startHardwareMonitor()
    await vi.advanceTimersByTimeAsync(2000)
    expect(take().filter((line) => line.startsWith('write'))).toEqual([
      'write NIXIE-1 [1,1,0,0,0,0]',
      'write TM1657-1 [1,1,0,0,0,0]',
    ])
    monitor.stopHardwareMonitor()
  })

  it('drops an unplugged device before the reports of the same tick go out', async () => {
    const { monitor, take, listed } = await openTick([reading(45)], [NIXIE, TM1657])
    monitor.startHardwareMonitor()
    // The two connects of the first ticks are over; the tick at 3000 ms scans anew.
    await vi.advanceTimersByTimeAsync(2600)
    take()
    listed.devices = [TM1657]
    await vi.advanceTimersByTimeAsync(400)
    expect(take()).toEqual([
      'fetch',
      'scan',
      'disconnect NIXIE-1',
      'write TM1657-1 [1,1,45,38,4,210]',
    ])
    monitor.stopHardwareMonitor()
  })
})
