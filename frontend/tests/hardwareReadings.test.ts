import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  cleanFailureMessage,
  fanPercentage,
  mainboardFanKeys,
  pickCpuFrequency,
  pickCpuTemperature,
  pickCpuUsage,
  pickGpuUsage,
  readBoundedText,
  reduceGpu,
  reduceMainboard,
  reduceMemory,
  roundTo,
  timeLabel,
} from '@/composables/useHardwareMonitor'
import { activeStoreRegistry, installFakeBridge } from './helpers'

/** One sensor as the companion lists it. */
const s = (sensorName: string | undefined, value: unknown) => ({ sensorName, value })

describe('number rules', () => {
  it.each([
    [1.005, 2, 1],
    [2.345, 2, 2.35],
    [-1.25, 1, -1.2],
    [12.34, 1, 12.3],
    [NaN, 2, 0],
    [Infinity, 1, 0],
    ['12', 1, 0],
    [null, 2, 0],
  ])('rounds %s to %s decimals as %s', (value, decimals, expected) => {
    expect(roundTo(value, decimals)).toBe(expected)
  })

  it.each([
    [0, 0],
    [1, 0],
    [2500, 50],
    [1700.6, 34],
    [5000, 100],
    [6000, 100],
  ])('a fan at %s rpm is at %s %%', (speed, percent) => {
    expect(fanPercentage(speed)).toBe(percent)
  })
})

describe('CPU reductions', () => {
  it.each([
    ['the package sensor', [s('CPU Package', 45.4), s('Core Average', 60)], 0, 45],
    [
      'core average when the package reads 0',
      [s('CPU Package', 0), s('Core Average', 51.6)],
      0,
      52,
    ],
    [
      'the mean of the cores above 0',
      [s('CPU Package', null), s('CPU Core #1', 40), s('CPU Core #2', 50), s('CPU Core #3', 0)],
      0,
      45,
    ],
    ['cores whose values are no numbers', [s('CPU Core #1', 'hot'), s('CPU Core #2', 61)], 0, 61],
    ['a package above the range', [s('CPU Package', 130)], 0, 120],
    ['a package below the range', [s('CPU Package', -60)], 0, -50],
    ['only the first package sensor', [s('cpu package', null), s('CPU Package', 70)], 0, 28],
    ['nothing usable at 50 % load', [], 50, 58],
    ['nothing usable at rest', [], 0, 28],
    ['nothing usable at full load', [s('CPU Core #1', 0)], 100, 88],
    ['sensors without names', [s(undefined, 70), { value: 71 }, null], 0, 28],
  ])('temperature from %s', (_case, temperatures, usage, expected) => {
    expect(pickCpuTemperature(temperatures, usage)).toBe(expected)
  })

  it.each([
    ['the total sensor', [s('CPU Total', 37.6), s('CPU Core #1', 90)], 37.6],
    ['the busiest core without a total', [s('CPU Core #1', 20), s('CPU Core #2', 80.5)], 80.5],
    ['the busiest core when the total has no reading', [s('CPU Total', null), s('#1', 30)], 30],
    ['a total above 100', [s('CPU Total', 140)], 100],
    ['negative loads', [s('CPU Core #1', -5)], 0],
    ['no sensors', [], 0],
  ])('usage from %s', (_case, sensors, expected) => {
    expect(pickCpuUsage(sensors)).toBe(expected)
  })

  it.each([
    ['the busiest core', [s('CPU Core #1', 4321), s('CPU Core #2', 3000)], 4.32],
    ['cores rounded before the maximum', [s('CPU Core #1', 4999.4), s('CPU Core #2', 4999.6)], 5],
    ['a core at 0 before another clock', [s('CPU Core #1', 0), s('Bus Speed', 100)], 0],
    ['the first clock without cores', [s('Bus Speed', 100), s('Memory', 1600)], 0.1],
    ['a core without a reading', [s('CPU Core #1', null)], 0],
    ['no clocks', [], 0],
  ])('frequency from %s', (_case, clocks, expected) => {
    expect(pickCpuFrequency(clocks)).toBe(expected)
  })
})

describe('GPU reductions', () => {
  it.each([
    ['loads that are no list', { 'D3D 3D': 50 }, 0],
    ['the 3D engine first', [s('GPU Core', 40), s('D3D 3D', 55)], 55],
    ['the core when the 3D engine has no reading', [s('D3D 3D', null), s('GPU Core', 40)], 40],
    ['the first load above 0', [s('Video Engine', 0), s('Memory', 12.5)], 12.5],
    ['the first finite load', [s('Video Engine', 0), s('Memory', null)], 0],
    ['a 3D load above 100', [s('D3D 3D', 120)], 100],
    ['a negative 3D load', [s('D3D 3D', -3), s('GPU Core', 40)], 0],
  ])('usage from %s', (_case, loads, expected) => {
    expect(pickGpuUsage(loads)).toBe(expected)
  })

  it.each([
    [
      'a full entry',
      {
        hardwareName: 'Example RTX',
        temperature: { value: 64.5 },
        loads: [s('D3D 3D', 33.3)],
        fans: [s('GPU Fan 1', 1500.4), s('GPU Fan 2', 1700.6)],
      },
      'Old',
      { name: 'Example RTX', temperature: 65, usage: 33.3 },
      { hasData: true, maxSpeed: 1700.6, percentage: 34 },
    ],
    [
      'fans that only read 0',
      { temperature: { value: 130 }, fans: [s('GPU Fan', 0), s('GPU Fan', null)] },
      'Old',
      { name: 'Old', temperature: 120, usage: 0 },
      { hasData: true, maxSpeed: 0, percentage: 0 },
    ],
    [
      'a fan beyond full scale and no name before',
      { temperature: {}, fans: [s('GPU Fan', 6000)] },
      '',
      { name: 'GPU', temperature: 0, usage: 0 },
      { hasData: true, maxSpeed: 6000, percentage: 100 },
    ],
    [
      'no fans',
      { hardwareName: 'X', temperature: { value: -60 }, fans: [] },
      '',
      { name: 'X', temperature: -50, usage: 0 },
      { hasData: false, maxSpeed: 0, percentage: 0 },
    ],
    [
      'no entry',
      undefined,
      'Old',
      { name: 'GPU', temperature: 0, usage: 0 },
      { hasData: false, maxSpeed: 0, percentage: 0 },
    ],
  ])('%s', (_case, entry, previousName, gpuData, fan) => {
    expect(reduceGpu(entry, previousName)).toEqual({ gpuData, fan })
  })
})

describe('memory reductions', () => {
  it.each([
    [
      'the memory sensor',
      [{ sensorName: 'Memory', total: 32, used: 12.34, free: 19.66 }],
      { total: 32, available: 19.7, used: 12.3, percent: 39 },
    ],
    [
      'the sensor named memory, not the first',
      [
        { sensorName: 'Virtual Memory', total: 64, used: 10 },
        { sensorName: 'Memory', total: 16, used: 8 },
      ],
      { total: 16, available: 8, used: 8, percent: 50 },
    ],
    [
      'the first sensor, free worked out',
      [{ sensorName: 'Physical', total: 10, used: 2.5 }],
      { total: 10, available: 7.5, used: 2.5, percent: 25 },
    ],
    ['an empty reading', [{ total: 0, used: 0 }], { total: 0, available: 0, used: 0, percent: 0 }],
    [
      'a total that is no number',
      [{ total: '16', used: 4, free: null }],
      { total: 0, available: -4, used: 4, percent: 0 },
    ],
  ])('%s', (_case, load, expected) => {
    expect(reduceMemory({ load })).toEqual(expected)
  })

  it.each([
    ['no entry', undefined],
    ['no load', {}],
    ['an empty load', { load: [] }],
    ['a load that is no list', { load: { total: 16 } }],
  ])('%s keeps the memory reading', (_case, entry) => {
    expect(reduceMemory(entry)).toBeUndefined()
  })
})

describe('mainboard reductions', () => {
  const entry = {
    hardwareName: 'Example B550',
    fans: [
      s('Fan #1', 0),
      s('Fan #2', null),
      s('Fan #3', '1200'),
      s('CPU Fan', 900.4),
      s(undefined, 1500.6),
    ],
  }
  const previous = {
    mainboardData: { name: 'Old board', manufacturer: 'Old maker' },
    selectedFan: '',
  }
  const keys = ['Example B550_CPU Fan__0', 'Example B550_4__1'] as const

  it('keeps only fans with a reading above 0 and names them by sensor or position', () => {
    const { fans, mainboardData } = reduceMainboard(entry, previous, undefined, '')
    expect(fans).toEqual({
      hasData: true,
      fans: [
        { name: 'CPU Fan', value: 900.4, hardware: 'Example B550_CPU Fan' },
        { name: 'Fan #5', value: 1500.6, hardware: 'Example B550_4' },
      ],
      maxSpeed: 1500.6,
      selectedFan: keys[0],
    })
    expect(mainboardFanKeys(fans.fans)).toEqual(keys)
    expect(mainboardData).toEqual({ name: 'Example B550', manufacturer: 'Old maker' })
  })

  it('names the hardware "Mainboard" when the entry has no name', () => {
    const { fans, mainboardData } = reduceMainboard({ fans: [s('Fan', 800)] }, previous, {}, '')
    expect(fans.selectedFan).toBe('Mainboard_Fan__0')
    expect(mainboardData.name).toBe('Old board')
  })

  it.each([
    ["the user's stored fan over the current one", keys[1], keys[0], keys[0]],
    ['the stored fan when the current one vanished', 'gone__3', keys[1], keys[1]],
    ['the current fan while the stored one is absent', keys[1], 'gone__4', keys[1]],
    ['the current fan without a stored one', keys[1], '', keys[1]],
    ['the first fan when neither remains', 'gone__3', 'gone__4', keys[0]],
  ])('selects %s', (_case, current, stored, expected) => {
    const reduced = reduceMainboard(entry, { ...previous, selectedFan: current }, undefined, stored)
    expect(reduced.fans.selectedFan).toBe(expected)
  })

  it.each([
    ['the static record', { motherboard: { manufacturer: 'ASUS', product: 'P' } }, 'ASUS'],
    ['the previous one without a static record', { motherboard: null }, 'Old maker'],
    [
      'the previous one for an empty static text',
      { motherboard: { manufacturer: '' } },
      'Old maker',
    ],
  ])('takes the manufacturer from %s', (_case, facts, expected) => {
    expect(reduceMainboard(entry, previous, facts, '').mainboardData.manufacturer).toBe(expected)
  })

  it('has no data when no fan remains, or without an entry', () => {
    const empty = { hasData: false, fans: [], maxSpeed: 0, selectedFan: '' }
    expect(reduceMainboard({ fans: [s('Fan', 0)] }, previous, undefined, keys[0]).fans).toEqual(
      empty,
    )
    expect(reduceMainboard(undefined, previous, undefined, keys[0])).toEqual({
      mainboardData: previous.mainboardData,
      fans: empty,
    })
  })

  it('refuses fans that are no list', () => {
    expect(() => reduceMainboard({ fans: { value: 900 } }, previous, undefined, '')).toThrow()
  })
})

describe('texts', () => {
  it('labels with the local time of the answer, else of now', () => {
    const stamped = new Date(2025, 0, 2, 3, 4, 5)
    const now = new Date(2025, 5, 6, 17, 8, 9)
    expect(timeLabel(stamped.getTime() / 1000, now)).toBe('03:04:05')
    expect(timeLabel(0, now)).toBe('17:08:09')
    expect(timeLabel(undefined, now)).toBe('17:08:09')
    expect(timeLabel('1700000000', now)).toBe('17:08:09')
  })

  it.each([
    ['Failed to fetch', 'Failed to fetch'],
    [
      'request to http://127.0.0.1:7117/metrics failed, reason: connect ECONNREFUSED 127.0.0.1:7117',
      'request to [本地服务] failed, reason: connect ECONNREFUSED [本地服务]',
    ],
    ['connect ECONNREFUSED localhost:7117', 'connect ECONNREFUSED [本地服务]'],
    ['GET 10.1.2.3:8080/metrics failed', 'GET 10.1.2.3 failed'],
  ])('cleans %j', (message, expected) => {
    expect(cleanFailureMessage(message)).toBe(expected)
  })
})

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
