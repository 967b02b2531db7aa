import { enableAutoUnmount, flushPromises, mount } from '@vue/test-utils'
import ElementPlus from 'element-plus'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import Colordisc from '@/components/colordisc.vue'
import Lightadjustment from '@/components/lightadjustment.vue'
import Modelist from '@/components/modelist.vue'
import { useDeviceState } from '@/composables/deviceState'
import { i18n, setInterfaceLocale } from '@/locales'
import { activeStoreRegistry } from './helpers'

enableAutoUnmount(afterEach)

function mountRing(props: Record<string, unknown> = {}) {
  return mount(Colordisc, { props, attachTo: document.body })
}

function emitted(wrapper: ReturnType<typeof mountRing>): string[] {
  return (wrapper.emitted('update:modelValue') ?? []).map(([colour]) => colour as string)
}

function mouse(target: EventTarget, type: string, x: number, y: number): MouseEvent {
  const event = new MouseEvent(type, { clientX: x, clientY: y, bubbles: true, cancelable: true })
  target.dispatchEvent(event)
  return event
}

function touch(target: Element, type: string, x: number, y: number): void {
  const event = new Event(type, { bubbles: true, cancelable: true })
  Object.defineProperty(event, 'touches', { value: [{ clientX: x, clientY: y }] })
  target.dispatchEvent(event)
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] })
  activeStoreRegistry()
  setInterfaceLocale('en')
})

afterEach(() => {
  vi.useRealTimers()
  document.body.replaceChildren()
})

describe('hue ring', () => {
  it.each([
    [125, 125 - 87.5, true],
    [125, 0, true],
    [125, 125 - 87.4, false],
    [125, -0.1, false],
    [125, 125, false],
  ])('a press at (%d, %d) changes the colour: %s', (x, y, changes) => {
    const ring = mountRing()
    const event = mouse(ring.element, 'mousedown', x, y)
    mouse(document, 'mouseup', x, y)
    expect(emitted(ring).length > 0).toBe(changes)
    expect(event.defaultPrevented).toBe(changes)
  })

  it('keeps following the mouse outside the control until it is released', async () => {
    const ring = mountRing()
    mouse(ring.element, 'mousedown', 125, 10)
    vi.advanceTimersByTime(40)
    mouse(document, 'mousemove', 5000, 125) // far right: hue 90
    vi.advanceTimersByTime(40)
    mouse(document, 'mouseup', 5000, 125)
    mouse(document, 'mousemove', 125, 5000) // released: ignored
    vi.advanceTimersByTime(40)
    expect(emitted(ring)).toEqual(['#ff0000', '#80ff00'])
    await flushPromises()
    expect(ring.get('[data-testid="hue-indicator"]').attributes('data-angle')).toBe('90')
  })

  it('emits the first colour of a burst at once and the last 33 ms later', () => {
    const ring = mountRing()
    mouse(ring.element, 'mousedown', 125, 10)
    mouse(document, 'mousemove', 240, 125)
    mouse(document, 'mousemove', 125, 240)
    expect(emitted(ring)).toEqual(['#ff0000'])
    vi.advanceTimersByTime(32)
    expect(emitted(ring)).toEqual(['#ff0000'])
    vi.advanceTimersByTime(1)
    expect(emitted(ring)).toEqual(['#ff0000', '#00ffff'])
  })

  it('emits nothing for the colour it already has', () => {
    const ring = mountRing({ modelValue: '#ff0000' })
    mouse(ring.element, 'mousedown', 125, 10)
    expect(emitted(ring)).toEqual([])
  })

  it('removes its document listeners when it is removed during a drag', () => {
    const onUpdate = vi.fn()
    const ring = mountRing({ 'onUpdate:modelValue': onUpdate })
    mouse(ring.element, 'mousedown', 125, 10)
    ring.unmount()
    vi.advanceTimersByTime(40)
    mouse(document, 'mousemove', 240, 125)
    vi.advanceTimersByTime(40)
    expect(onUpdate.mock.calls).toEqual([['#ff0000']])
  })

  it('starts at the hue of its value and ignores later values', async () => {
    const ring = mountRing({ modelValue: '#00ffff' })
    const indicator = () => ring.get('[data-testid="hue-indicator"]')
    expect(indicator().attributes('data-angle')).toBe('180')
    await ring.setProps({ modelValue: '#0000ff' })
    expect(indicator().attributes('data-angle')).toBe('180')
  })

  it.each([
    [true, 125, 40, '#ff0000'], // 40 − 30 = 10: on the ring at the top
    [false, 125, 40, undefined], // 85 from the centre: inside the inner disc
    [true, 125, 135, undefined], // 105 − 30: inside the inner disc
  ])('touch start with compensation %s at (%d, %d)', (compensate, x, y, colour) => {
    const ring = mountRing({ iscompensationOffset: compensate })
    touch(ring.element, 'touchstart', x, y)
    expect(emitted(ring)[0]).toBe(colour)
  })

  it('follows every touch move, wherever it began', () => {
    const ring = mountRing()
    touch(ring.element, 'touchstart', 125, 155) // inside the disc: nothing
    touch(ring.element, 'touchmove', 240, 155) // 155 − 30 = 125: the right side
    expect(emitted(ring)).toEqual(['#80ff00'])
  })
})

describe('colour panel', () => {
  function mountPanel(props: Record<string, unknown>) {
    return mount(Lightadjustment, { props, global: { plugins: [ElementPlus, i18n] } })
  }

  it.each([
    [['#111111', '#222222', '#333333', '#444444'], 5, true, true],
    [['#111111', '#222222', '#333333', '#444444', '#555555'], 5, false, true],
    [Array.from({ length: 7 }, () => '#123456'), 5, false, true],
    [[], 5, true, false],
  ])('with %j and limit %d: add %s, remove %s', (list, limit, add, remove) => {
    const panel = mountPanel({ custColorList: list, maxCustomColors: limit })
    expect(panel.find('[data-testid="custom-color-add"]').exists()).toBe(add)
    expect(panel.find('[data-testid="custom-color-remove"]').exists()).toBe(remove)
  })

  it('hides both buttons when the list may not be adjusted, and the row when asked', () => {
    const locked = mountPanel({ custColorList: ['#111111'], adjustCustomColors: false })
    expect(locked.find('[data-testid="custom-color-add"]').exists()).toBe(false)
    expect(locked.find('[data-testid="custom-color-remove"]').exists()).toBe(false)
    const hidden = mountPanel({ custColorList: ['#111111'], showCustomColor: false })
    expect(hidden.find('[data-testid="custom-color-0"]').exists()).toBe(false)
  })

  it('asks to add the picked colour, else the first base colour', async () => {
    const state = useDeviceState()
    const panel = mountPanel({ custColorList: [] })
    state.pickedColor = null
    await panel.get('[data-testid="custom-color-add"]').trigger('click')
    state.pickedColor = '#abcdef'
    await panel.get('[data-testid="custom-color-add"]').trigger('click')
    expect(panel.emitted('addCustomColor')).toEqual([['#FF0000'], ['#abcdef']])
  })

  it('asks to remove the selected entry and marks it', async () => {
    const state = useDeviceState()
    state.customColorIndex = 1
    const panel = mountPanel({ custColorList: ['#111111', '#222222'] })
    expect(panel.get('[data-testid="custom-color-1"]').classes()).toContain('is-selected')
    await panel.get('[data-testid="custom-color-remove"]').trigger('click')
    await panel.get('[data-testid="custom-color-0"]').trigger('click')
    await panel.get('[data-testid="base-color-5"]').trigger('click')
    expect(panel.emitted('removeCustomColor')).toEqual([[1]])
    expect(panel.emitted('selectCustomColor')).toEqual([[0]])
    expect(panel.emitted('selectBaseColor')).toEqual([['#000000']])
  })

  it('shows the readout of the current colour', async () => {
    const state = useDeviceState()
    state.currentRgb = { r: 1, g: 22, b: 255 }
    const panel = mountPanel({})
    await flushPromises()
    const parts = panel.findAll('[data-testid="rgb-readout"] span').map((part) => part.text())
    expect(parts).toEqual(['R 1', 'G 22', 'B 255'])
  })
})

describe('mode grid', () => {
  const modes = (count: number) => Array.from({ length: count }, (_, i) => ({ label: `m${i}` }))

  it.each([
    [15, '5'],
    [16, '6'],
  ])('lays %d modes out in %s columns', (count, columns) => {
    const grid = mount(Modelist, {
      props: { modeList: modes(count), choiceModue: 0 },
      global: { plugins: [i18n] },
    })
    expect(grid.get('[data-testid="mode-grid"]').attributes('data-columns')).toBe(columns)
    expect(grid.findAll('[data-testid^="mode-card-"]')).toHaveLength(count)
  })

  it('marks the chosen card, none when nothing is chosen, and reports clicks by position', async () => {
    const grid = mount(Modelist, {
      props: { modeList: modes(3), choiceModue: 2 },
      global: { plugins: [i18n] },
    })
    const selected = () => grid.findAll('.is-selected').map((card) => card.text())
    expect(selected()).toEqual(['m2'])
    expect(grid.get('[data-testid="mode-card-2"] svg use').attributes('href')).toBe('#icon-2-icon')
    await grid.setProps({ choiceModue: null })
    expect(selected()).toEqual([])
    await grid.get('[data-testid="mode-card-1"]').trigger('click')
    expect(grid.emitted('changeModue')).toEqual([[1]])
  })
})
