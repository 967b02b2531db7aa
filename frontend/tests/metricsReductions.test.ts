import { describe, expect, it } from 'vitest'
import {
  appendClockSlot,
  cleanFailureMessage,
  failureText,
  fanPercentage,
  firstEntry,
  mainboardFanKeys,
  metricsAnswerOf,
  pickCpuFrequency,
  pickCpuTemperature,
  pickCpuUsage,
  pickGpuUsage,
  reduceCpu,
  reduceGpu,
  reduceMainboard,
  reduceMemory,
  roundTo,
  staticCpuName,
  staticGpuName,
  staticMotherboardText,
  timeLabel,
} from '@/composables/metricsReductions'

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

describe('the answer', () => {
  it.each([
    [
      'an answer with data and a time stamp',
      '{"timestamp":1700000000,"data":{"cpu":[]},"extra":1}',
      { data: { cpu: [] }, timestamp: 1700000000 },
    ],
    ['data without a time stamp', '{"data":{}}', { data: {}, timestamp: undefined }],
    ['no data', '{"timestamp":1}', undefined],
    ['data that is a text', '{"data":"none"}', undefined],
    ['data that is a list', '{"data":[{"cpu":[]}]}', undefined],
    ['an answer that is a list', '[{"data":{}}]', undefined],
    ['a body that is no JSON', 'Service starting', undefined],
    ['an empty body', '', undefined],
  ])('reads %s', (_case, body, expected) => {
    expect(metricsAnswerOf(body)).toEqual(expected)
  })

  it.each([
    ['the first of several entries', { cpu: [{ name: 'A' }, { name: 'B' }] }, { name: 'A' }],
    ['an empty list', { cpu: [] }, undefined],
    ['a missing section', {}, undefined],
    ['a section of null', { cpu: null }, undefined],
    ['an entry that is no object', { cpu: [7, { name: 'B' }] }, undefined],
  ])('takes entry 0 from %s', (_case, data, expected) => {
    expect(firstEntry(data, 'cpu')).toEqual(expected)
  })

  it.each([
    ['a text', { cpu: 'none' }],
    ['an object', { cpu: { name: 'A' } }],
  ])('refuses a section that is %s', (_case, data) => {
    expect(() => firstEntry(data, 'cpu')).toThrow()
  })
})

describe('a whole CPU entry', () => {
  it.each([
    [
      'a full entry',
      {
        name: 'Example CPU',
        temperatures: [s('CPU Package', 45.5)],
        logicalProcessors: [s('CPU Total', 37.6), s('CPU Core #1', 90)],
        powers: [s('CPU Package', 65.987), s('CPU Cores', 40)],
        clocks: [s('CPU Core #1', 4321), s('CPU Core #2', 4100)],
      },
      'Old',
      {
        name: 'Example CPU',
        temperature: 46,
        power: { package: 65.99 },
        usage: 37.6,
        clock: { currentFreq: 4.32 },
      },
    ],
    [
      'no name, only the first package power, no clocks',
      {
        temperatures: [],
        logicalProcessors: [s('CPU Core #1', 20), s('CPU Core #2', 50)],
        powers: [s('cpu package', null), s('CPU Package', 50)],
        clocks: [],
      },
      'Old',
      { name: 'Old', temperature: 58, power: { package: 0 }, usage: 50, clock: { currentFreq: 0 } },
    ],
    [
      'a power sensor whose name only contains the package',
      { powers: [s('CPU Package Power', 30)] },
      '',
      { name: '', temperature: 28, power: { package: 0 }, usage: 0, clock: { currentFreq: 0 } },
    ],
    [
      'an entry without lists',
      {},
      'Old',
      { name: 'Old', temperature: 28, power: { package: 0 }, usage: 0, clock: { currentFreq: 0 } },
    ],
  ])('%s', (_case, entry, previousName, expected) => {
    expect(reduceCpu(entry, previousName)).toEqual(expected)
  })

  it.each([
    ['temperatures', { temperatures: 'hot' }],
    ['logical processors', { logicalProcessors: { value: 50 } }],
    ['powers', { powers: 65 }],
    ['clocks', { clocks: 'fast' }],
  ])('refuses %s that are no list', (_case, entry) => {
    expect(() => reduceCpu(entry, '')).toThrow()
  })

  it('moves the clock history on by one slot of 60', () => {
    const history = {
      timePoints: Array.from({ length: 60 }, (_, slot) => `t${slot}`),
      values: Array.from({ length: 60 }, (_, slot) => slot / 10),
    }
    const next = appendClockSlot(history, '10:20:30', 4.321)
    expect(next.timePoints).toHaveLength(60)
    expect(next.values).toHaveLength(60)
    expect(next.timePoints[0]).toBe('t1')
    expect(next.values[0]).toBe(0.1)
    expect(next.timePoints.at(-1)).toBe('10:20:30')
    expect(next.values.at(-1)).toBe(4.32)
    expect(history.timePoints[0]).toBe('t0')
  })
})

describe('the static facts', () => {
  it.each([
    ['no facts', undefined, undefined],
    ['facts of another shape', 'facts', undefined],
    ['no motherboard record', { motherboard: null }, undefined],
    ['an empty manufacturer', { motherboard: { manufacturer: '' } }, undefined],
    ['a manufacturer that is no text', { motherboard: { manufacturer: 7 } }, undefined],
    ['a manufacturer', { motherboard: { manufacturer: 'ASUS', product: 'B550' } }, 'ASUS'],
  ])('reads the manufacturer from %s', (_case, facts, expected) => {
    expect(staticMotherboardText(facts, 'manufacturer')).toBe(expected)
  })

  it.each([
    ['no facts', undefined, undefined, undefined],
    [
      'names',
      { cpu: { name: 'CPU X' }, gpu: [{ name: 'GPU A' }, { name: 'GPU B' }] },
      'CPU X',
      'GPU A',
    ],
    ['empty names', { cpu: { name: '' }, gpu: [{ name: '' }] }, undefined, undefined],
    ['a GPU record that is no list', { cpu: {}, gpu: { name: 'GPU A' } }, undefined, undefined],
    ['an empty GPU list', { gpu: [] }, undefined, undefined],
  ])('reads the CPU and the first GPU name from %s', (_case, facts, cpu, gpu) => {
    expect([staticCpuName(facts), staticGpuName(facts)]).toEqual([cpu, gpu])
  })
})

describe('failure texts', () => {
  const fallback = '硬件数据获取失败（检查服务是否运行）'

  it.each([
    ['a text', 'Failed to fetch', 'Failed to fetch'],
    [
      'an error naming the address',
      new Error('GET http://127.0.0.1:7117/metrics net::ERR_CONNECTION_REFUSED'),
      'GET [本地服务] net::ERR_CONNECTION_REFUSED',
    ],
    ['an error without a message', new Error(''), fallback],
    [
      'an object with a message',
      { message: 'connect ECONNREFUSED 127.0.0.1:7117' },
      'connect ECONNREFUSED [本地服务]',
    ],
    ['an object with an empty message', { message: '' }, fallback],
    ['a number', 42, fallback],
    ['nothing', undefined, fallback],
  ])('logs %s', (_case, failure, expected) => {
    expect(failureText(failure, fallback)).toBe(expected)
  })
})
