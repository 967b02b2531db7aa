import { describe, expect, it } from 'vitest'
import {
  baseLightReport,
  curtainPackets,
  externalFanSpeedReport,
  externalLightingReport,
  fanGearReport,
  ledCountsOfReply,
  locateColours,
  portLightReport,
  selfCheckReport,
  type BaseLight,
  type PortLight,
} from '@/devices/fanControllerReports'
import type { Rgb } from '@/utils/color'

const RED: Rgb = { r: 255, g: 0, b: 0 }
const GREEN: Rgb = { r: 0, g: 255, b: 0 }
const BLUE: Rgb = { r: 0, g: 0, b: 255 }
const YELLOW: Rgb = { r: 255, g: 255, b: 0 }

describe('fan controller command reports', () => {
  it.each([
    ['self-check', selfCheckReport(), [1, 1, 1]],
    ['lighting taken over', externalLightingReport(true), [1, 16, 1]],
    ['lighting released', externalLightingReport(false), [1, 16, 0]],
    ['fan on the external signal', externalFanSpeedReport(), [1, 21, 4]],
    ['fan gear 0', fanGearReport(0), [1, 21, 0]],
    ['fan gear 3', fanGearReport(3), [1, 21, 3]],
  ])('%s', (_, report, bytes) => {
    expect(report).toEqual(bytes)
  })
})

describe('base-light report', () => {
  const light = (changes: Partial<BaseLight>): BaseLight => ({
    mode: 0,
    brightness: 30,
    speed: 80,
    direction: false,
    colours: [],
    ...changes,
  })

  it.each<[string, Partial<BaseLight>, number[]]>([
    [
      'flat with four colours',
      { mode: 5, colours: [RED, GREEN, BLUE, YELLOW] },
      [1, 0, 170, 5, 30, 8, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0],
    ],
    ['rainbow: no colours, seven bytes', { mode: 0 }, [1, 0, 170, 0, 30, 8, 0]],
    ['speed 3 gives 0', { speed: 3 }, [1, 0, 170, 0, 30, 0, 0]],
    ['speed 100 gives 10', { speed: 100 }, [1, 0, 170, 0, 30, 10, 0]],
    ['speed 79 rounds down', { speed: 79 }, [1, 0, 170, 0, 30, 7, 0]],
    ['direction on, brightness 5', { direction: true, brightness: 5 }, [1, 0, 170, 0, 5, 8, 1]],
    [
      'scan with two colours',
      { mode: 10, colours: [RED, GREEN] },
      [1, 0, 170, 10, 30, 8, 0, 255, 0, 0, 0, 255, 0],
    ],
  ])('%s', (_, changes, bytes) => {
    expect(baseLightReport(light(changes))).toEqual(bytes)
  })

  it('sends values as computed, without clamping', () => {
    expect(baseLightReport(light({ brightness: 300 }))[4]).toBe(300)
  })
})

describe('port report', () => {
  const scanOnPort3: PortLight = {
    port: 2,
    merged: false,
    mode: 10,
    brightness: 50,
    speed: 50,
    direction: true,
    colours: [RED, GREEN],
  }

  it.each<[string, Partial<PortLight>, number[]]>([
    ['one port', {}, [1, 2, 2, 10, 50, 50, 1, 255, 0, 0, 0, 255, 0]],
    ['merged', { merged: true }, [1, 3, 170, 10, 50, 50, 1, 255, 0, 0, 0, 255, 0]],
    [
      'port 1, rainbow, speed undivided',
      { port: 0, mode: 0, colours: [], speed: 77, direction: false },
      [1, 2, 0, 0, 50, 77, 0],
    ],
  ])('%s', (_, changes, bytes) => {
    expect(portLightReport({ ...scanOnPort3, ...changes })).toEqual(bytes)
  })
})

describe('curtain packets', () => {
  const colours = (count: number): Rgb[] =>
    Array.from({ length: count }, (_, i) => ({ r: i, g: (i * 2) % 256, b: 255 - i }))

  it('sends three colours in one packet', () => {
    expect(curtainPackets(4, [RED, GREEN, BLUE])).toEqual([
      [1, 33, 5, 0, 1, 9, 255, 0, 0, 0, 255, 0, 0, 0, 255],
    ])
  })

  it.each([
    [1, [[0, 1, 3]]],
    [19, [[0, 1, 57]]],
    [
      20,
      [
        [0, 2, 57],
        [1, 2, 3],
      ],
    ],
    [
      40,
      [
        [0, 3, 57],
        [1, 3, 57],
        [2, 3, 6],
      ],
    ],
    [
      120,
      [
        [0, 7, 57],
        [1, 7, 57],
        [2, 7, 57],
        [3, 7, 57],
        [4, 7, 57],
        [5, 7, 57],
        [6, 7, 18],
      ],
    ],
  ])('%d colours: chunk index, chunk count and byte count per packet', (count, headers) => {
    const packets = curtainPackets(0, colours(count))
    expect(packets.map((packet) => packet.slice(3, 6))).toEqual(headers)
    expect(packets.every((packet) => packet[1] === 33 && packet[2] === 1)).toBe(true)
    expect(Math.max(...packets.map((packet) => packet.length))).toBeLessThanOrEqual(63)
    // Put back together, the packets hold the colours in order.
    const bytes = packets.flatMap((packet) => packet.slice(6))
    expect(bytes).toEqual(colours(count).flatMap(({ r, g, b }) => [r, g, b]))
  })

  it('sends nothing for no colours', () => {
    expect(curtainPackets(0, [])).toEqual([])
  })

  it('blinks in blue, then black', () => {
    expect(locateColours(2, true)).toEqual([
      { r: 0, g: 192, b: 255 },
      { r: 0, g: 192, b: 255 },
    ])
    expect(locateColours(1, false)).toEqual([{ r: 0, g: 0, b: 0 }])
  })
})

describe('LED counts in the answer at opening', () => {
  it.each([
    [
      'the bytes 2 to 11',
      [1, 0, 30, 0, 12, 0, 0, 0, 0, 0, 0, 0, 99, 99],
      [30, 0, 12, 0, 0, 0, 0, 0, 0, 0],
    ],
    ['fewer when shorter', [1, 0, 30, 4], [30, 4]],
    ['none from two bytes', [1, 0], []],
  ])('%s', (_, reply, counts) => {
    expect(ledCountsOfReply(reply)).toEqual(counts)
  })
})
