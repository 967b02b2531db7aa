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

type Companion = (signal: AbortSignal | undefined) => Promise<Response>

/** A companion that answers from `answers` in turn; an Error is a failed request. */
const answering =
  (answers: unknown[]): Companion =>
  async () => {
    const answer = answers.length > 1 ? answers.shift() : answers[0]
    if (answer instanceof Error) throw answer
    return new Response(JSON.stringify(answer))
  }

/**
 * Fresh monitor and device modules, a companion (by default one that answers
 * from `answers`) and a bridge that records, with the companion, one journal
 * of everything the tick does.
 */
async function openTick(answers: unknown[], devices = [NIXIE], companion = answering(answers)) {
  vi.resetModules()
  const journal: string[] = []
  const listed = { devices }
  vi.stubGlobal(
    'fetch',
    vi.fn(async (_url: string, init?: RequestInit) => {
      journal.push('fetch')
      return companion(init?.signal ?? undefined)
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

describe('the monitor tick with a slow companion', () => {
  /** Requests that have started and have neither ended nor been given up. */
  function trackRequests(respond: (signal: AbortSignal | undefined) => Promise<Response>) {
    const requests = { open: 0, most: 0, started: 0 }
    const companion: Companion = (signal) => {
      requests.started += 1
      requests.open += 1
      requests.most = Math.max(requests.most, requests.open)
      let closed = false
      const close = () => {
        if (!closed) requests.open -= 1
        closed = true
      }
      signal?.addEventListener('abort', close)
      return respond(signal).finally(close)
    }
    return { requests, companion }
  }

  const count = (lines: string[], prefix: string): number =>
    lines.filter((line) => line.startsWith(prefix)).length

  it('scans, connects and reports every second while the companion never answers', async () => {
    const { requests, companion } = trackRequests(() => new Promise<Response>(() => undefined))
    const { monitor, take, listed, logged } = await openTick([], [NIXIE], companion)
    monitor.startHardwareMonitor()

    // Each tick waits 900 ms for the hung request, then scans and reports.
    await vi.advanceTimersByTimeAsync(1950)
    expect(take()).toEqual(['fetch', 'scan'])
    await vi.advanceTimersByTimeAsync(500)
    expect(take()).toEqual(['connect NIXIE-1', 'write NIXIE-1 [1,1,0,0,0,0]'])

    listed.devices = [NIXIE, TM1657]
    await vi.advanceTimersByTimeAsync(10_000)
    const lines = take()
    // One scan a tick; the tick in which the hung request is given up scans at once.
    expect(count(lines, 'scan')).toBeGreaterThanOrEqual(10)
    expect(lines).toContain('connect TM1657-1')
    expect(count(lines, 'write NIXIE-1 [1,1,0,0,0,0]')).toBe(count(lines, 'scan'))
    expect(count(lines, 'write TM1657-1 [1,1,0,0,0,0]')).toBeGreaterThanOrEqual(8)
    // A request is given up after five seconds; only then does the next one start.
    // Started at 1 s, at 6 or 7 s and perhaps at 12 s, each given up when the next starts.
    expect(requests.most).toBe(1)
    expect(requests.started).toBeGreaterThanOrEqual(2)
    expect(requests.started).toBeLessThanOrEqual(3)
    expect(logged('fetchHardware').length).toBeGreaterThanOrEqual(1)
    monitor.stopHardwareMonitor()
  })

  it('gives up a request that has not been answered 5 s after it started, and says why', async () => {
    const abortedAfter: number[] = []
    const { monitor, logged } = await openTick([], [NIXIE], (signal) => {
      const started = Date.now()
      signal?.addEventListener('abort', () => abortedAfter.push(Date.now() - started))
      return new Promise<Response>(() => undefined)
    })
    const fetched = monitor.fetchHardwareData()
    await vi.advanceTimersByTimeAsync(4999)
    expect(abortedAfter).toEqual([])
    expect(logged('fetchHardware')).toEqual([])
    await vi.advanceTimersByTimeAsync(1)
    expect(abortedAfter).toEqual([5000])
    await fetched
    expect(logged('fetchHardware').map((args) => args.message)).toEqual([
      'no answer within 5000 ms',
    ])
  })

  it('applies an answer that comes 1.5 s late, and asks again only after it', async () => {
    const answers = [reading(45), reading(50), reading(55), reading(60), reading(65)]
    const late = () =>
      new Promise<Response>((resolve) => {
        setTimeout(() => resolve(new Response(JSON.stringify(answers.shift()))), 1500)
      })
    const { requests, companion } = trackRequests(late)
    const { monitor, take } = await openTick([], [NIXIE], companion)
    monitor.startHardwareMonitor()

    // The first tick reports the initial readings at 1900 ms; the answer of
    // 2500 ms reaches the device in the second tick, without waiting for a third.
    await vi.advanceTimersByTimeAsync(2450)
    expect(take()).toEqual(['fetch', 'scan', 'connect NIXIE-1', 'write NIXIE-1 [1,1,0,0,0,0]'])
    await vi.advanceTimersByTimeAsync(100)
    expect(take()).toEqual(['scan', 'write NIXIE-1 [1,1,45,38,4,210]'])

    await vi.advanceTimersByTimeAsync(8000)
    const lines = take()
    expect(count(lines, 'scan')).toBe(8)
    expect(lines.filter((line) => line.startsWith('write'))).toContain(
      'write NIXIE-1 [1,1,60,38,4,210]',
    )
    expect(requests.most).toBe(1)
    expect(requests.started).toBe(5)
    monitor.stopHardwareMonitor()
  })
})
