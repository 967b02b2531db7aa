import { afterEach, describe, expect, it, vi } from 'vitest'
import { hueOfPoint, isOnRing } from '@/components/hueRing'
import { afterRemoval } from '@/composables/useDevicePage'
import { hueToHex, parseColor, rgbToHue } from '@/utils/color'
import { throttle } from '@/utils/throttle'

afterEach(() => {
  vi.useRealTimers()
})

describe('hue ring geometry', () => {
  it.each([
    ['top', 125, 10, 0, '#ff0000'],
    ['right', 240, 125, 90, '#80ff00'],
    ['bottom', 125, 240, 180, '#00ffff'],
    ['left', 10, 125, 270, '#8000ff'],
    ['upper right', 125 + 100, 25, 45, '#ffbf00'],
  ])('the %s of the ring has hue %d and colour %s', (_, x, y, hue, colour) => {
    expect(hueOfPoint(x, y)).toBeCloseTo(hue, 9)
    expect(hueToHex(hueOfPoint(x, y))).toBe(colour)
  })

  it('gives points far outside the ring the hue of their ray', () => {
    expect(hueOfPoint(125, -5000)).toBeCloseTo(0, 9)
    expect(hueOfPoint(9000, 125)).toBeCloseTo(90, 9)
  })

  it.each([
    [87.5, true],
    [125, true],
    [87.4, false],
    [125.1, false],
    [100, true],
  ])('a press at distance %d from the centre counts: %s', (distance, inside) => {
    expect(isOnRing(125, 125 - distance)).toBe(inside)
    expect(isOnRing(125 + distance, 125)).toBe(inside)
  })

  it('reads the hue of a colour text back', () => {
    expect(rgbToHue(parseColor('#80ff00') ?? { r: 0, g: 0, b: 0 })).toBeCloseTo(90, 0)
    expect(parseColor('#FFab01')).toEqual({ r: 255, g: 171, b: 1 })
    expect(parseColor('red')).toBeUndefined()
  })
})

describe('throttle', () => {
  it('runs the first call at once, the last after the interval and nothing between', () => {
    vi.useFakeTimers()
    const action = vi.fn()
    const throttled = throttle(action, 200)

    throttled(1)
    expect(action.mock.calls).toEqual([[1]])
    vi.advanceTimersByTime(50)
    throttled(2)
    vi.advanceTimersByTime(50)
    throttled(3)
    vi.advanceTimersByTime(99)
    expect(action.mock.calls).toEqual([[1]])
    vi.advanceTimersByTime(1)
    expect(action.mock.calls).toEqual([[1], [3]])
  })

  it('keeps at most one run per interval after a trailing run', () => {
    vi.useFakeTimers()
    const action = vi.fn()
    const throttled = throttle(action, 200)
    throttled('a')
    throttled('b')
    vi.advanceTimersByTime(200) // b runs
    throttled('c')
    expect(action.mock.calls).toEqual([['a'], ['b']])
    vi.advanceTimersByTime(200)
    expect(action.mock.calls).toEqual([['a'], ['b'], ['c']])
    vi.advanceTimersByTime(200)
    throttled('d')
    expect(action.mock.calls.at(-1)).toEqual(['d'])
  })
})

describe('removing a custom colour', () => {
  const LIST = ['#111111', '#222222', '#333333']
  it.each([
    ['the only colour', ['#111111'], 0, 0, [], -1],
    ['the last entry', LIST, 2, 2, ['#111111', '#222222'], 1],
    ['an entry in the middle', LIST, 1, 1, ['#111111', '#333333'], 1],
    ['nothing while none is selected', LIST, -1, -1, LIST, -1],
    ['nothing for an index past the end', LIST, 0, 3, LIST, 0],
  ])('%s', (_, colours, selected, index, remaining, nextSelected) => {
    expect(afterRemoval(colours, selected, index)).toEqual({
      colours: remaining,
      selected: nextSelected,
    })
  })
})
