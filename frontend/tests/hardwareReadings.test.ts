import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { readBoundedText } from '@/composables/useHardwareMonitor'
import { activeStoreRegistry, installFakeBridge } from './helpers'

/** One sensor as the companion lists it. */
const s = (sensorName: string | undefined, value: unknown) => ({ sensorName, value })

// --- reading the answer's body -------------------------------------------------

/**
 * A body stream that hands out `chunk` again and again (`chunks` times, or
 * without end) and counts what was taken from it and whether it was cancelled.
 */
function chunkedBody(chunk: Uint8Array, chunks = Infinity) {
  const taken = { bytes: 0, cancelled: false }
  const stream = new ReadableStream<Uint8Array>({
    pull(controller) {
      if (taken.bytes >= chunk.byteLength * chunks) {
        controller.close()
        return
      }
      taken.bytes += chunk.byteLength
      controller.enqueue(chunk)
    },
    cancel() {
      taken.cancelled = true
    },
  })
  return { stream, taken }
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0))

describe('the bounded body reader', () => {
  const KiB = 1024

  it('reads a body up to the bound whole, with characters split between chunks', async () => {
    const text = '{"name":"硬件数据"}'
    const bytes = new TextEncoder().encode(text)
    // Two bytes a chunk: each three-byte character starts at an odd offset and is cut.
    const stream = new ReadableStream<Uint8Array>({
      start(controller) {
        for (let at = 0; at < bytes.length; at += 2) controller.enqueue(bytes.slice(at, at + 2))
        controller.close()
      },
    })
    await expect(readBoundedText(stream, bytes.length)).resolves.toBe(text)
  })

  it.each([
    ['exactly at the bound', 16, 16, 'resolves'],
    ['one chunk past the bound', 17, 16, 'rejects'],
  ])('a body %s', async (_case, chunks, limitChunks, outcome) => {
    const { stream, taken } = chunkedBody(new Uint8Array(KiB).fill(0x20), chunks)
    const read = readBoundedText(stream, limitChunks * KiB)
    if (outcome === 'resolves') {
      await expect(read).resolves.toBe(' '.repeat(chunks * KiB))
    } else {
      await expect(read).rejects.toThrow(`answer larger than ${limitChunks * KiB} bytes`)
      await settle()
      expect(taken.cancelled).toBe(true)
    }
  })

  it('gives an endless body up at the bound and cancels it', async () => {
    const { stream, taken } = chunkedBody(new Uint8Array(64 * KiB), Infinity)
    await expect(readBoundedText(stream, 1024 * KiB)).rejects.toThrow(
      'answer larger than 1048576 bytes',
    )
    await settle()
    expect(taken.cancelled).toBe(true)
    // The bound, the chunk that crossed it and at most one queued ahead.
    expect(taken.bytes).toBeLessThanOrEqual(1024 * KiB + 2 * 64 * KiB)
  })

  it('reads an absent body as empty', async () => {
    await expect(readBoundedText(null, 16)).resolves.toBe('')
  })
})

// --- one request and its reductions, through the module-wide state ----------

type Answer = unknown | Error | Response

/** The companion's answers, in turn; the last one repeats. */
function serveMetrics(...answers: Answer[]) {
  const fetch = vi.fn(async (url: string) => {
    expect(url).toBe('http://127.0.0.1:7117/metrics')
    const answer = answers.length > 1 ? answers.shift() : answers[0]
    if (answer instanceof Error) throw answer
    if (answer instanceof Response) return answer
    return new Response(typeof answer === 'string' ? answer : JSON.stringify(answer))
  })
  vi.stubGlobal('fetch', fetch)
  return fetch
}

async function freshMonitor() {
  vi.resetModules()
  const bridge = installFakeBridge({ log_from_frontend: null, scan_hid_devices: [] })
  activeStoreRegistry()
  const { useHardwareMonitor } = await import('@/composables/useHardwareMonitor')
  const { useSettingsStore } = await import('@/stores/settings')
  const warnings = () =>
    bridge.mock.calls
      .filter(([name, args]) => name === 'log_from_frontend' && (args as { level: string }).level)
      .map(([, args]) => args)
  return { monitor: useHardwareMonitor(), settings: useSettingsStore(), warnings }
}

type Entry = Record<string, unknown>

/** A full companion answer; `changes` replace members of the sections' entries. */
function metricsAnswer(changes: { motherboard?: Entry; gpu?: Entry; cpu?: Entry } = {}) {
  return {
    timestamp: new Date(2025, 0, 2, 10, 20, 30).getTime() / 1000,
    data: {
      motherboard: [
        {
          hardwareName: 'Example B550',
          fans: [s('CPU Fan', 900.4), s('Pump', 1500.6)],
          ...changes.motherboard,
        },
      ],
      gpu: [
        {
          hardwareName: 'Example RTX',
          temperature: { value: 57.4 },
          loads: [s('D3D 3D', 12.5)],
          fans: [s('GPU Fan', 1234.6)],
          ...changes.gpu,
        },
      ],
      memory: [{ load: [{ sensorName: 'Memory', total: 31.9, used: 10.04, free: 21.86 }] }],
      cpu: [
        {
          name: 'Example CPU 3000',
          temperatures: [s('CPU Package', 45)],
          logicalProcessors: [s('CPU Total', 37.6)],
          powers: [s('CPU Package', 65.987)],
          clocks: [s('CPU Core #1', 4321), s('CPU Core #2', 4100)],
          ...changes.cpu,
        },
      ],
    },
  }
}

const FULL_ANSWER = metricsAnswer()

// The first load of the monitor and device modules transforms them, which
// takes seconds under a full parallel run; later loads after a module reset
// only evaluate them.
beforeAll(async () => {
  await import('@/composables/useHardwareMonitor')
}, 60_000)

describe('fetchHardwareData', () => {
  beforeEach(() => {
    localStorage.clear()
    vi.spyOn(console, 'warn').mockImplementation(() => undefined)
  })

  afterEach(() => {
    delete window.__native
  })

  it('reduces a full answer section by section', async () => {
    const { monitor, settings } = await freshMonitor()
    serveMetrics(FULL_ANSWER)
    await monitor.fetchHardwareData()

    expect(monitor.mainboardData.value).toEqual({ name: 'Example B550', manufacturer: '' })
    expect(monitor.gpuData.value).toEqual({ name: 'Example RTX', temperature: 57, usage: 12.5 })
    expect(monitor.memoryData.value).toEqual({
      total: 31.9,
      available: 21.9,
      used: 10,
      percent: 31,
    })
    expect(monitor.cpuData.value).toEqual({
      name: 'Example CPU 3000',
      temperature: 45,
      power: { package: 65.99 },
      usage: 37.6,
      clock: { currentFreq: 4.32 },
    })
    expect(monitor.fanData.value.gpu).toEqual({ hasData: true, maxSpeed: 1234.6, percentage: 25 })
    expect(monitor.fanData.value.mainboard.selectedFan).toBe('Example B550_CPU Fan__0')
    // Only the user's pick is stored.
    expect(settings.mainboardFanSelectedKey).toBe('')
    const history = monitor.cpuClockHistory.value
    expect(history.timePoints).toHaveLength(60)
    expect(history.timePoints.at(-1)).toBe('10:20:30')
    expect(history.values.at(-1)).toBe(4.32)
    expect(history.values.slice(0, 59).every((value) => value === 0)).toBe(true)
  })

  it('takes the manufacturer from the static facts', async () => {
    const { monitor } = await freshMonitor()
    monitor.static_hardwareData.value = {
      motherboard: { manufacturer: 'Example Maker', product: 'B550' },
    } as never
    serveMetrics(FULL_ANSWER)
    await monitor.fetchHardwareData()
    expect(monitor.mainboardData.value.manufacturer).toBe('Example Maker')
  })

  it('moves the clock history only when the CPU has a frequency', async () => {
    const { monitor } = await freshMonitor()
    const withoutClocks = metricsAnswer({ cpu: { clocks: [] } })
    serveMetrics(FULL_ANSWER, withoutClocks, {
      data: { cpu: [{ clocks: [s('CPU Core #1', 3000)] }] },
    })
    await monitor.fetchHardwareData()
    const once = monitor.cpuClockHistory.value
    await monitor.fetchHardwareData()
    expect(monitor.cpuClockHistory.value).toEqual(once)
    expect(monitor.cpuData.value.clock.currentFreq).toBe(0)
    await monitor.fetchHardwareData()
    expect(monitor.cpuClockHistory.value.values.slice(-2)).toEqual([4.32, 3])
  })

  it.each([
    ['an answer without data', { timestamp: 1 }],
    ['data that is no object', { data: 'none' }],
    ['a body that is no JSON', 'Service starting'],
  ])('changes nothing and logs nothing for %s', async (_case, second) => {
    const { monitor, warnings } = await freshMonitor()
    serveMetrics(FULL_ANSWER, second)
    await monitor.fetchHardwareData()
    const before = JSON.stringify([monitor.cpuData.value, monitor.fanData.value])
    await monitor.fetchHardwareData()
    expect(JSON.stringify([monitor.cpuData.value, monitor.fanData.value])).toBe(before)
    expect(warnings()).toEqual([])
  })

  it.each([
    ['a refused connection', new TypeError('Failed to fetch'), 'Failed to fetch'],
    [
      'an error naming the address',
      new Error('GET http://127.0.0.1:7117/metrics net::ERR_CONNECTION_REFUSED'),
      'GET [本地服务] net::ERR_CONNECTION_REFUSED',
    ],
    ['an error without a message', new Error(''), '硬件数据获取失败（检查服务是否运行）'],
    [
      'a status outside 2xx',
      new Response('', { status: 503, statusText: 'Service Unavailable' }),
      'HTTP 503 Service Unavailable',
    ],
  ])('warns under "fetchHardware" about %s and keeps the readings', async (_case, fault, text) => {
    const { monitor, warnings } = await freshMonitor()
    serveMetrics(FULL_ANSWER, fault)
    await monitor.fetchHardwareData()
    await expect(monitor.fetchHardwareData()).resolves.toBeUndefined()
    expect(warnings()).toEqual([{ level: 'warn', message: text, target: 'fetchHardware' }])
    expect(monitor.cpuData.value.temperature).toBe(45)
  })

  it('gives up an answer past 4 MiB as a failed fetch, and applies the next good one', async () => {
    const { monitor, warnings } = await freshMonitor()
    // 16 MiB of blanks: read whole, it would count as a body that is no JSON.
    const huge = chunkedBody(new Uint8Array(256 * 1024).fill(0x20), 64)
    const cooler = metricsAnswer({ cpu: { temperatures: [s('CPU Package', 50)] } })
    serveMetrics(FULL_ANSWER, new Response(huge.stream), cooler)
    await monitor.fetchHardwareData()
    await monitor.fetchHardwareData()
    await settle()
    expect(huge.taken.cancelled).toBe(true)
    expect(huge.taken.bytes).toBeLessThanOrEqual(4 * 1024 * 1024 + 2 * 256 * 1024)
    expect(warnings()).toEqual([
      { level: 'warn', message: 'answer larger than 4194304 bytes', target: 'fetchHardware' },
    ])
    expect(monitor.cpuData.value.temperature).toBe(45)
    await monitor.fetchHardwareData()
    expect(monitor.cpuData.value.temperature).toBe(50)
  })

  it('keeps the sections after a malformed one as they were', async () => {
    const { monitor, warnings } = await freshMonitor()
    const malformed = metricsAnswer({
      gpu: { hardwareName: 'Second RTX' },
      cpu: { temperatures: 'hot', name: 'Second CPU' },
    })
    serveMetrics(FULL_ANSWER, malformed)
    await monitor.fetchHardwareData()
    await monitor.fetchHardwareData()
    expect(monitor.gpuData.value.name).toBe('Second RTX')
    expect(monitor.cpuData.value.name).toBe('Example CPU 3000')
    expect(warnings()).toHaveLength(1)
    expect(warnings()[0]).toMatchObject({ level: 'warn', target: 'fetchHardware' })
  })

  it('shows the first fan while the stored one is missing, and keeps the stored key', async () => {
    const { monitor, settings } = await freshMonitor()
    const threeFans = metricsAnswer({
      motherboard: { fans: [s('A', 800), s('B', 900), s('C', 1000)] },
    })
    const firstGone = metricsAnswer({
      motherboard: { fans: [s('A', 0), s('B', 900), s('C', 1000)] },
    })
    serveMetrics(threeFans, firstGone)
    await monitor.fetchHardwareData()
    monitor.fanData.value.mainboard.selectedFan = 'Example B550_A__0'
    settings.setMainboardFanSelectedKey('Example B550_C__2')
    await monitor.fetchHardwareData()
    // C moved up one place: its stored key no longer names it, so the first fan is chosen.
    expect(monitor.fanData.value.mainboard.selectedFan).toBe('Example B550_B__0')
    expect(settings.mainboardFanSelectedKey).toBe('Example B550_C__2')
  })
})

describe('getValidFanData', () => {
  const gpuFan = { hasData: true, maxSpeed: 1234.6, percentage: 25 }
  const noGpuFan = { hasData: false, maxSpeed: 0, percentage: 0 }
  const boardFans = [
    { name: 'CPU Fan', value: 900.4, hardware: 'B_CPU Fan' },
    { name: 'Pump', value: 1500.6, hardware: 'B_Pump' },
  ]
  const board = { hasData: true, fans: boardFans, maxSpeed: 1500.6, selectedFan: 'B_CPU Fan__0' }
  const noBoard = { hasData: false, fans: [], maxSpeed: 0, selectedFan: '' }

  it.each([
    ['the stored mainboard fan', 'mainboard', true, gpuFan, board, 'B_Pump__1', 'mainboard', 1501],
    ['the first mainboard fan', 'mainboard', true, gpuFan, board, 'gone__0', 'mainboard', 900],
    ['the GPU rounded down', 'gpu', false, gpuFan, board, '', 'gpu', 1234],
    ['0 for a picked GPU without data', 'gpu', true, noGpuFan, board, '', 'gpu', 0],
    [
      '0 for a picked mainboard without fans',
      'mainboard',
      true,
      gpuFan,
      noBoard,
      '',
      'mainboard',
      0,
    ],
    [
      'the GPU rounded for an unpicked mainboard',
      'mainboard',
      false,
      gpuFan,
      noBoard,
      '',
      'gpu',
      1235,
    ],
    [
      'the first mainboard fan for an unpicked GPU',
      'gpu',
      false,
      noGpuFan,
      board,
      'B_Pump__1',
      'mainboard',
      900,
    ],
    ['0 when no source has data', 'gpu', false, noGpuFan, noBoard, '', 'gpu', 0],
  ])('gives %s', async (_case, type, picked, gpu, mainboard, storedKey, expectedType, speed) => {
    const { monitor, settings } = await freshMonitor()
    if (picked) monitor.setFanType(type as 'gpu' | 'mainboard')
    else monitor.selectedFanType.value = type
    monitor.fanData.value = { gpu, mainboard }
    settings.setMainboardFanSelectedKey(storedKey)
    expect(monitor.getValidFanData()).toEqual({ type: expectedType, speed })
  })

  it('starts from the stored source after a restart, with the fallbacks still open', async () => {
    const before = await freshMonitor()
    before.monitor.setFanType('mainboard')
    before.settings.setMainboardFanSelectedKey('B_Pump__1')

    const { monitor } = await freshMonitor()
    expect(monitor.selectedFanType.value).toBe('gpu')
    monitor.startHardwareMonitor()
    monitor.stopHardwareMonitor()
    expect(monitor.selectedFanType.value).toBe('mainboard')
    monitor.fanData.value = { gpu: gpuFan, mainboard: board }
    expect(monitor.getValidFanData()).toEqual({ type: 'mainboard', speed: 1501 })
    // Not picked since this start: without mainboard fans the GPU's speed goes out.
    monitor.fanData.value = { gpu: gpuFan, mainboard: noBoard }
    expect(monitor.getValidFanData()).toEqual({ type: 'gpu', speed: 1235 })
  })

  it('forgets an explicit pick when the monitor starts again', async () => {
    const { monitor, settings } = await freshMonitor()
    monitor.setFanType('gpu')
    expect(settings.selectedFanType).toBe('gpu')
    monitor.fanData.value = { gpu: noGpuFan, mainboard: board }
    expect(monitor.getValidFanData()).toEqual({ type: 'gpu', speed: 0 })
    monitor.startHardwareMonitor()
    monitor.stopHardwareMonitor()
    expect(monitor.getValidFanData()).toEqual({ type: 'mainboard', speed: 900 })
  })
})
