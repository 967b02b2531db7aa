import { describe, expect, it } from 'vitest'
import { createCurtainPace, MOST_MISSED_STEPS } from '@/devices/curtainPace'
import {
  acceptSnapshot,
  blockTops,
  colourAt,
  cornerFront,
  Effect,
  effectPalette,
  fillColours,
  hslColour,
  initialAnimation,
  missingSettings,
  musicColumn,
  pickerColours,
  rainbowColour,
  resetAnimation,
  sizeLevel,
  smoothLevels,
  speedLevel,
  stepBlocks,
  stepEffect,
  stepFlat,
  stepFourCorners,
  stepRainbow,
  stepWave,
  waveBand,
  withPickedColour,
  type CurtainAnimation,
  type CurtainSettings,
  type EffectFrame,
} from '@/devices/fanControllerEffects'
import { defaultCurtainModeList } from '@/stores/multiFancontroller'

const SIZE = { width: 500, height: 250 }
const BLACK = { r: 0, g: 0, b: 0 }
const RED = { r: 255, g: 0, b: 0 }
const GREEN = { r: 0, g: 255, b: 0 }
const BLUE = { r: 0, g: 0, b: 255 }
const YELLOW = { r: 255, g: 255, b: 0 }

function frame(
  effect: number,
  animation: Partial<CurtainAnimation> = {},
  settings: CurtainSettings = {},
  size = SIZE,
): EffectFrame {
  return { effect, settings, animation: { ...initialAnimation(), ...animation }, size }
}

describe('levels and colours', () => {
  it.each([
    [0, { r: 128, g: 238, b: 17 }],
    [0.25, { r: 255, g: 64, b: 64 }],
    [0.5, { r: 128, g: 17, b: 238 }],
    [0.75, { r: 0, g: 191, b: 191 }],
    [1.25, { r: 255, g: 64, b: 64 }],
    [-0.75, { r: 255, g: 64, b: 64 }],
  ])('rainbow colour of %d', (position, colour) => {
    expect(rainbowColour(position)).toEqual(colour)
  })

  it.each([
    [undefined, 3],
    [null, 3],
    ['4', 3],
    [Number.NaN, 3],
    [1, 1],
    [2.5, 3],
    [2.49, 2],
    [0, 1],
    [9, 5],
  ])('speed level of %s is %d', (value, expected) => {
    expect(speedLevel(value)).toBe(expected)
  })

  it('gives a missing size its own default', () => {
    expect(sizeLevel(undefined, 2)).toBe(2)
    expect(sizeLevel(7, 2)).toBe(5)
  })

  it.each([
    [0, 100, 50, RED],
    [120, 100, 50, GREEN],
    [240, 100, 50, BLUE],
    [200, 90, 35, { r: 9, g: 116, b: 170 }],
  ])('HSL %d°, %d %%, %d %%', (hue, s, l, rgb) => {
    expect(hslColour(hue, s, l)).toEqual(rgb)
  })

  it('pads the palette of flat with the defaults', () => {
    expect(effectPalette({ custList: ['#FFAB01'] })).toEqual([
      '#FFAB01',
      '#FF0000',
      '#00FF00',
      '#0000FF',
    ])
    expect(effectPalette({})).toEqual(['#FF0000', '#00FF00', '#0000FF', '#FFFF00'])
    expect(effectPalette({ custList: ['#1', '#2', '#3', '#4', '#5'] })).toHaveLength(4)
  })
})

describe('rainbow and wave steps', () => {
  it.each([
    [{ speed: 1 }, 0.3],
    [{ speed: 5 }, 4],
    [{}, 2.15],
  ])('rainbow with %j moves %d px per display frame', (settings, pixels) => {
    expect(stepRainbow(0, settings, SIZE)).toBeCloseTo(pixels, 10)
    expect(stepWave(0, settings, SIZE)).toBeCloseTo(pixels, 10)
  })

  it('wraps the rainbow at twice the width and the wave at the width', () => {
    expect(stepRainbow(999.9, { speed: 1 }, SIZE)).toBeCloseTo(0.2, 10)
    expect(stepWave(499.9, { speed: 1 }, SIZE)).toBeCloseTo(0.2, 10)
  })

  it('colours the rainbow by x alone, shifted by the offset', () => {
    const at = (x: number, y: number, offset: number) =>
      colourAt(frame(Effect.rainbow, { rainbow: offset }), { x, y })
    expect(at(0, 0, 0)).toEqual(rainbowColour(0))
    expect(at(250, 10, 0)).toEqual(rainbowColour(0.25))
    expect(at(250, 200, 0)).toEqual(rainbowColour(0.25))
    expect(at(0, 0, 500)).toEqual(rainbowColour(0.5))
  })

  it('gives a width-5 wave on a 500 px canvas a 100 px band', () => {
    expect(waveBand(250, { width: 5 }, SIZE)).toEqual([[200, 300]])
    const red = (x: number, p: number) =>
      colourAt(frame(Effect.wave, { wave: p }, { width: 5, custList: ['#FF0000'] }), { x, y: 3 })
    expect([199, 200, 299, 300].map((x) => red(x, 250))).toEqual([BLACK, RED, RED, BLACK])
  })

  it('shows the part of the wave past the right edge at the left', () => {
    expect(waveBand(480, { width: 5 }, SIZE)).toEqual([
      [430, 500],
      [0, 30],
    ])
    expect(waveBand(20, { width: 5 }, SIZE)).toEqual([
      [470, 500],
      [0, 70],
    ])
    const colour = (x: number) =>
      colourAt(frame(Effect.wave, { wave: 480 }, { width: 5 }), { x, y: 0 })
    expect([10, 29, 30, 429, 430, 499].map(colour)).toEqual([RED, RED, BLACK, BLACK, RED, RED])
  })

  it('gives the wave a band of three cells by default', () => {
    expect(waveBand(250, {}, SIZE)).toEqual([[220, 280]])
  })
})

describe('building blocks', () => {
  const H250 = { width: 100, height: 250 }

  it('stacks blocks of 20 px and clears the stack at 12', () => {
    let blocks = initialAnimation().blocks
    const landings: number[][] = []
    for (let frameNo = 0; frameNo < 5000 && landings.length < 13; frameNo += 1) {
      const next = stepBlocks(blocks, { height: 2, speed: 5 }, H250)
      if (next.falling === -1) landings.push(next.landed)
      blocks = next
    }
    expect(landings[0]).toEqual([230])
    expect(landings[1]).toEqual([230, 210])
    expect(landings[10]).toHaveLength(11)
    expect(landings[10]?.at(-1)).toBe(30)
    expect(landings[11]).toEqual([]) // the twelfth block fills the stack
    expect(landings[12]).toEqual([230])
  })

  it('starts a new block from the top after a landing', () => {
    const after = stepBlocks({ landed: [230], falling: -1 }, { speed: 1, height: 2 }, H250)
    expect(after).toEqual({ landed: [230], falling: 0.5 })
  })

  it('colours full-width bars of the landed and the falling block', () => {
    const animation = { blocks: { landed: [230], falling: 40 } }
    const colour = (y: number) =>
      colourAt(
        frame(Effect.buildingBlocks, animation, { height: 2, custList: ['#00FF00'] }, H250),
        {
          x: 77,
          y,
        },
      )
    expect([39, 40, 59, 60, 229, 230, 249].map(colour)).toEqual([
      BLACK,
      GREEN,
      GREEN,
      BLACK,
      BLACK,
      GREEN,
      GREEN,
    ])
    expect(blockTops({ landed: [230], falling: -1 }, H250)).toEqual([230])
  })
})

describe('flat and four-corner filling', () => {
  it('brings the new colour in from the left, top, right and bottom in turn', () => {
    const settings = {} // the default palette: red, green, blue, yellow
    const at = (index: number, progress: number, x: number, y: number) =>
      colourAt(frame(Effect.flat, { flat: { index, progress } }, settings), { x, y })
    expect([at(0, 0.5, 249, 0), at(0, 0.5, 250, 0)]).toEqual([RED, YELLOW])
    expect([at(1, 0.5, 0, 124), at(1, 0.5, 0, 125)]).toEqual([GREEN, RED])
    expect([at(2, 0.5, 251, 0), at(2, 0.5, 250, 0)]).toEqual([BLUE, GREEN])
    expect([at(3, 0.5, 0, 126), at(3, 0.5, 0, 125)]).toEqual([YELLOW, BLUE])
  })

  it('crosses the width or height at 1 to 12 px per display frame', () => {
    expect(stepFlat({ index: 0, progress: 0 }, { speed: 1 }, SIZE)).toEqual({
      index: 0,
      progress: 1 / 500,
    })
    expect(stepFlat({ index: 1, progress: 0 }, { speed: 5 }, SIZE)).toEqual({
      index: 1,
      progress: 12 / 250,
    })
    expect(stepFlat({ index: 3, progress: 0.99 }, { speed: 5 }, SIZE)).toEqual({
      index: 0,
      progress: 0,
    })
  })

  it('spreads the new colour as a circle around the corner on the device', () => {
    const D = Math.hypot(500, 250)
    const fill = { index: 0, progress: 0.5 }
    const at = (x: number, y: number) =>
      colourAt(frame(Effect.fourCorners, { fourCorners: fill }), { x, y })
    const inside = (D / 2) * Math.SQRT1_2 - 1
    expect(at(inside, inside)).toEqual(RED)
    expect(at(D / 2 + 1, 0)).toEqual(YELLOW)
    // The preview's front is the line through the centre, at right angles to the diagonal.
    const [corner, ...front] = cornerFront(fill, SIZE)
    expect(corner).toEqual({ x: 0, y: 0 })
    const along = (p: { x: number; y: number }) => p.x * 500 + p.y * 250
    expect(front).toHaveLength(2)
    for (const point of front) expect(along(point)).toBeCloseTo(along({ x: 250, y: 125 }), 6)
  })

  it.each([
    [1, { x: 500, y: 0 }],
    [2, { x: 500, y: 250 }],
    [3, { x: 0, y: 250 }],
  ])('fills from corner %d', (index, corner) => {
    const fill = { index, progress: 0.1 }
    const colours = fillColours(fill, {})
    expect(colourAt(frame(Effect.fourCorners, { fourCorners: fill }), corner)).toEqual(colours.next)
    expect(colourAt(frame(Effect.fourCorners, { fourCorners: fill }), { x: 250, y: 125 })).toEqual(
      colours.previous,
    )
    expect(cornerFront(fill, SIZE)[0]).toEqual(corner)
  })

  it('moves along the diagonal', () => {
    const D = Math.hypot(500, 250)
    expect(stepFourCorners({ index: 2, progress: 0 }, {}, SIZE).progress).toBeCloseTo(6.5 / D, 10)
  })
})

describe('music', () => {
  it('raises all 25 bars to 0.7 of the height for eight equal levels', () => {
    const levels = Array.from({ length: 8 }, () => 3)
    for (let column = 0; column < 25; column += 1) {
      expect(musicColumn(levels, column, SIZE).height).toBeCloseTo(175, 10)
    }
    const at = (y: number) => colourAt(frame(Effect.music, { music: levels }), { x: 10, y })
    expect(at(74)).toEqual(BLACK)
    expect(at(75)).toEqual(hslColour(200, 90, 75))
    expect(colourAt(frame(Effect.music, { music: levels }), { x: 499, y: 249 })).toEqual(
      hslColour(40, 90, 75),
    )
  })

  it('scales by the largest level and leaves silence black', () => {
    const loudLow = [4, 0, 0, 0, 0, 0, 0, 0]
    expect(musicColumn(loudLow, 0, SIZE).height).toBeCloseTo(175, 10)
    expect(musicColumn(loudLow, 24, SIZE).height).toBe(0)
    expect(colourAt(frame(Effect.music, { music: [0, 0, 0] }), { x: 0, y: 249 })).toEqual(BLACK)
    expect(colourAt(frame(Effect.music, { music: [] }), { x: 0, y: 249 })).toEqual(BLACK)
  })

  it('smooths new levels with the previous ones', () => {
    expect(smoothLevels([], [1, 2])).toEqual([1, 2])
    expect(smoothLevels([10, 10], [0, 20])).toEqual([4, 16])
    expect(smoothLevels([10, 10, 10], [5, 5])).toEqual([5, 5]) // another length starts over
    expect(smoothLevels([0, 0], [null, 1])).toEqual([0, 0.6]) // a non-finite level counts as 0
  })
})

describe('screen sync', () => {
  const snapshotOf = (answer: unknown) => {
    const snapshot = acceptSnapshot(answer)
    if (!snapshot) throw new Error('no snapshot')
    return snapshot
  }

  it('gives every LED the mean colour in "average"', () => {
    const snapshot = snapshotOf([
      1,
      2,
      [
        [255, 0, 0],
        [0, 0, 255],
      ],
    ])
    for (const settings of [{}, { screenMode: 'average' as const }]) {
      expect(colourAt(frame(Effect.screen, { snapshot }, settings), { x: 7, y: 9 })).toEqual({
        r: 128,
        g: 0,
        b: 128,
      })
    }
  })

  it('maps the canvas onto the capture grid in "fullscreen"', () => {
    const snapshot = snapshotOf([
      2,
      2,
      [
        [1, 1, 1],
        [2, 2, 2],
        [3, 3, 3],
        [4, 4, 4],
      ],
    ])
    const at = (x: number, y: number) =>
      colourAt(frame(Effect.screen, { snapshot }, { screenMode: 'fullscreen' }), { x, y }).r
    expect([at(0, 0), at(249, 124), at(250, 0), at(0, 125), at(499, 249)]).toEqual([1, 1, 2, 3, 4])
  })

  it('shows black without colours and for a grid with too few colours', () => {
    expect(colourAt(frame(Effect.screen), { x: 1, y: 1 })).toEqual(BLACK)
    const short = snapshotOf([2, 2, [[9, 9, 9]]])
    expect(
      colourAt(frame(Effect.screen, { snapshot: short }, { screenMode: 'fullscreen' }), {
        x: 499,
        y: 249,
      }),
    ).toEqual(BLACK)
  })

  it.each([
    ['rows 0', [0, 25, []]],
    ['columns 0', [25, 0, []]],
    ['no colour list', [25, 25, null]],
    ['two items', [25, 25]],
    ['not a list', 'Capture not running'],
  ])('ignores an answer with %s', (_, answer) => {
    expect(acceptSnapshot(answer)).toBeUndefined()
  })
})

describe('effect state', () => {
  it('steps only the running effect, and the music and screen effects not at all', () => {
    const start = initialAnimation()
    const stepped = stepEffect(Effect.wave, start, { speed: 1 }, SIZE)
    expect(stepped.wave).toBeCloseTo(0.3, 10)
    expect({ ...stepped, wave: 0 }).toEqual(start)
    expect(stepEffect(Effect.music, start, {}, SIZE)).toBe(start)
    expect(stepEffect(Effect.screen, start, {}, SIZE)).toBe(start)
  })

  it('resets the new effect only', () => {
    const running = {
      ...initialAnimation(),
      rainbow: 50,
      blocks: { landed: [230], falling: -1 },
      flat: { index: 2, progress: 0.5 },
    }
    expect(resetAnimation(running, Effect.buildingBlocks).blocks).toEqual({
      landed: [],
      falling: 0,
    })
    expect(resetAnimation(running, Effect.buildingBlocks).rainbow).toBe(50)
    expect(resetAnimation(running, Effect.flat).flat).toEqual({ index: 0, progress: 0 })
    expect(resetAnimation(running, Effect.rainbow).rainbow).toBe(0)
  })

  it('shows black for an effect that does not exist', () => {
    expect(colourAt(frame(9), { x: 3, y: 3 })).toEqual(BLACK)
  })
})

describe('effect settings', () => {
  const effects = defaultCurtainModeList()
  const entry = (value: number) => {
    const found = effects[value]
    if (!found) throw new Error(`no effect ${value}`)
    return found
  }

  it.each([
    [Effect.rainbow, {}, { speed: 3 }],
    [Effect.wave, {}, { speed: 3, width: 3, custList: ['#FF0000'] }],
    [Effect.buildingBlocks, {}, { speed: 3, height: 2, custList: ['#FF0000'] }],
    [Effect.flat, {}, { speed: 3, custList: ['#FF0000', '#00FF00', '#0000FF', '#FFFF00'] }],
    [
      Effect.fourCorners,
      { speed: 5, custList: [] },
      { custList: ['#FF0000', '#00FF00', '#0000FF', '#FFFF00'] },
    ],
    [Effect.wave, { speed: 1, width: 4, custList: ['#123456'] }, undefined],
    [Effect.music, {}, undefined],
    [Effect.screen, { screenMode: 'average' as const }, undefined],
  ])('effect %d with %j gets %j', (value, settings, added) => {
    expect(missingSettings(entry(value), settings)).toEqual(added)
  })

  it('fills the pickers up with red', () => {
    expect(pickerColours(['#111111'], 4)).toEqual(['#111111', '#FF0000', '#FF0000', '#FF0000'])
    expect(pickerColours(undefined, 2)).toEqual([undefined, undefined])
  })

  it.each([
    ['a new colour', ['#111111'], 2, '#222222', ['#111111', '#FF0000', '#222222', '#FF0000']],
    ['the colour it holds', ['#111111'], 0, '#111111', undefined],
    ['red where the list is filled with red', ['#111111'], 3, '#FF0000', undefined],
    ['a cleared picker', ['#111111'], 0, null, undefined],
    ['no list yet', undefined, 0, '#333333', ['#333333', '#FF0000', '#FF0000', '#FF0000']],
  ])('picking %s', (_, list, index, colour, expected) => {
    expect(withPickedColour(list, 4, index, colour)).toEqual(expected)
  })
})

describe('the pace without display frames', () => {
  /** Display frames every `frameMs` from 0 up to `lastFrame`; answers the pace. */
  function framesUntil(lastFrame: number, frameMs: number) {
    const pace = createCurtainPace()
    pace.restart(0)
    for (let at = frameMs; at <= lastFrame; at += frameMs) pace.displayFrame(at)
    return pace
  }

  /** The steps taken by a timer every `everyMs` from `from` to `to`. */
  function stepsBetween(
    pace: ReturnType<typeof framesUntil>,
    from: number,
    to: number,
    everyMs = 50,
  ) {
    let steps = 0
    for (let at = from + everyMs; at <= to; at += everyMs) steps += pace.missedSteps(at)
    return steps
  }

  it('takes no steps of its own while display frames come', () => {
    const pace = framesUntil(1000, 20)
    expect([pace.missedSteps(1010), pace.missedSteps(1000 + 249)]).toEqual([0, 0])
  })

  it.each([
    ['60 Hz', 1000 / 60, 60],
    ['50 Hz', 20, 50],
    ['144 Hz', 1000 / 144, 144],
  ])('makes up the missed frames at the measured rate of %s', (_, frameMs, perSecond) => {
    const pace = framesUntil(2000, frameMs)
    const last = Math.floor(2000 / frameMs) * frameMs
    // Whole steps only, none lost between the timer's turns: one second hidden gives the
    // frames of one second, give or take the one in progress.
    const steps = stepsBetween(pace, last, last + 1000)
    expect(Math.abs(steps - perSecond)).toBeLessThanOrEqual(1)
    expect(
      Math.abs(steps + stepsBetween(pace, last + 1000, last + 4000) - 4 * perSecond),
    ).toBeLessThanOrEqual(1)
  })

  it('keeps the rate it measured when a pause comes between frames', () => {
    const pace = framesUntil(1000, 20)
    pace.displayFrame(3000) // back after two seconds hidden
    for (let at = 3020; at <= 4000; at += 20) pace.displayFrame(at)
    expect(stepsBetween(pace, 4000, 5000)).toBe(50)
  })

  it('takes at most a few seconds of steps after a long sleep', () => {
    const pace = framesUntil(1000, 20)
    expect(pace.missedSteps(1000 + 3_600_000)).toBe(MOST_MISSED_STEPS)
    // Then on from there: 2.5 frames 50 ms later, 3 after 60 ms.
    expect([pace.missedSteps(1000 + 3_600_050), pace.missedSteps(1000 + 3_600_060)]).toEqual([2, 1])
  })
})
