import { flushPromises, enableAutoUnmount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  openAnsweringWorld,
  openCard,
  openDeviceWorld,
  openPageOf,
  serialOfPid,
  slowDeviceLine,
  type DeviceWorld,
  warmUp,
  WARM_UP_TIMEOUT_MS,
} from './deviceWorld'

vi.mock('element-plus', async (importOriginal) => {
  const original = await importOriginal<typeof import('element-plus')>()
  return { ...original, ElMessage: vi.fn() }
})

enableAutoUnmount(afterEach)

// Each test loads the device modules afresh, which is slow on a busy machine.
vi.setConfig({ testTimeout: 20_000 })
beforeAll(warmUp, WARM_UP_TIMEOUT_MS)

const zeros = (count: number): number[] => Array.from({ length: count }, () => 0)

function selectOf(wrapper: VueWrapper, testid: string) {
  const found = wrapper
    .findAllComponents({ name: 'OptionSelect' })
    .find((select) => select.props('testid') === testid)
  if (!found) throw new Error(`no select ${testid}`)
  return found
}

/** Picks a value the way the select reports a pick of the user. */
async function pick(wrapper: VueWrapper, testid: string, value: number | null): Promise<void> {
  const select = selectOf(wrapper, testid)
  select.vm.$emit('update:modelValue', value)
  select.vm.$emit('change', value)
  await flushPromises()
}

/** Lets a slider go at a value (sliders send on release, not while dragged). */
async function release(wrapper: VueWrapper, testid: string, value: number): Promise<void> {
  const slider = wrapper
    .findAllComponents({ name: 'ElSlider' })
    .find((candidate) => candidate.attributes('data-testid') === testid)
  if (!slider) throw new Error(`no slider ${testid}`)
  slider.vm.$emit('update:modelValue', value)
  slider.vm.$emit('change', value)
  await flushPromises()
}

async function click(wrapper: VueWrapper, testid: string): Promise<void> {
  await wrapper.get(`[data-testid="${testid}"]`).trigger('click')
  await flushPromises()
}

function sliderBounds(wrapper: VueWrapper, testid: string): [number, number] {
  const slider = wrapper
    .findAllComponents({ name: 'ElSlider' })
    .find((candidate) => candidate.attributes('data-testid') === testid)
  return [slider?.props('min') as number, slider?.props('max') as number]
}

function optionLabels(wrapper: VueWrapper, testid: string): string[] {
  return (selectOf(wrapper, testid).props('options') as { label: string }[]).map((o) => o.label)
}

function lastNotice(world: DeviceWorld) {
  const options = world.notices.mock.calls.at(-1)?.[0] as { type: string; message: string }
  return { type: options.type, message: options.message }
}

async function openPage(pid: number): Promise<DeviceWorld> {
  const world = await openDeviceWorld()
  await world.connectAll()
  await openPageOf(world, pid)
  expect(world.takeReports()).toEqual([]) // opening a page sends nothing
  return world
}

/** Drags on the hue ring through the given points (relative to the control). */
function dragRing(wrapper: VueWrapper, points: [number, number][]): void {
  const [first, ...rest] = points
  if (!first) return
  const ring = wrapper.get('[data-testid="hue-ring"]').element
  ring.dispatchEvent(
    new MouseEvent('mousedown', { clientX: first[0], clientY: first[1], bubbles: true }),
  )
  for (const [clientX, clientY] of rest) {
    document.dispatchEvent(new MouseEvent('mousemove', { clientX, clientY, bubbles: true }))
  }
  document.dispatchEvent(new MouseEvent('mouseup', { bubbles: true }))
}

beforeEach(() => {
  localStorage.clear()
  vi.spyOn(console, 'log').mockImplementation(() => undefined)
  vi.spyOn(console, 'error').mockImplementation(() => undefined)
  vi.spyOn(console, 'warn').mockImplementation(() => undefined)
})

afterEach(() => {
  vi.useRealTimers()
  delete window.__native
  document.body.replaceChildren()
})

type Action = (wrapper: VueWrapper) => Promise<void>

describe.each([18178, 18187])('lit digit page of %d: one report per control', (pid) => {
  const cases: [string, Action, number[][]][] = [
    ['brightness released at 55', (w) => release(w, 'control-brightness', 55), [[1, 17, 55]]],
    ['light switch on', (w) => click(w, 'control-switch'), [[1, 16, 0]]],
    ['digit brightness 2', (w) => pick(w, 'control-digit-brightness', 2), [[1, 4, 2]]],
    ['signal external', (w) => pick(w, 'control-signal', 1), [[1, 5, 1]]],
    ['line order BGR', (w) => pick(w, 'control-line-order', 3), [[1, 21, 3]]],
    ['speed released at 40', (w) => release(w, 'control-speed', 40), [[1, 18, 40]]],
    ['direction', (w) => click(w, 'control-direction'), []],
    ['mode 5', (w) => pick(w, 'control-mode', 5), [[1, 20, 5]]],
    ['mode cleared', (w) => pick(w, 'control-mode', null), []],
  ]
  it.each(cases)('%s', async (_, act, reports) => {
    const world = await openPage(pid)
    await act(world.wrapper)
    expect(world.writes.every((w) => w.serialNumber === serialOfPid(pid))).toBe(true)
    expect(world.takeReports()).toEqual(reports)
  })

  it('switches the light off with the inverted byte', async () => {
    const world = await openPage(pid)
    await click(world.wrapper, 'control-switch')
    await click(world.wrapper, 'control-switch')
    expect(world.takeReports()).toEqual([
      [1, 16, 0],
      [1, 16, 1],
    ])
  })

  it('shows confirm and reset only for a mode other than rainbow', async () => {
    const world = await openPage(pid)
    const buttons = () =>
      ['control-confirm', 'control-reset'].map((id) => world.wrapper.find(`[data-testid="${id}"]`))
    expect(buttons().map((b) => b.exists())).toEqual([false, false])
    await pick(world.wrapper, 'control-mode', null)
    expect(buttons().map((b) => b.exists())).toEqual([true, true])
    expect(buttons()[0]?.attributes('disabled')).toBeDefined()
    await pick(world.wrapper, 'control-mode', 3)
    expect(buttons()[0]?.attributes('disabled')).toBeUndefined()
  })
})

describe('digit page option lists', () => {
  it.each([
    [18179, 14, 'flow', 3],
    [18178, 15, 'transition', 2],
  ])(
    'model %d offers %d modes ending with %s and %d sources',
    async (pid, modes, last, sources) => {
      const world = await openPage(pid)
      const modeLabels = optionLabels(world.wrapper, 'control-mode')
      expect(modeLabels).toHaveLength(modes)
      expect(modeLabels.at(-1)).toBe(last)
      expect(optionLabels(world.wrapper, 'control-show')).toEqual(
        ['CPUTemperature', 'CPUUsage', 'CPUPower'].slice(0, sources),
      )
      expect(sliderBounds(world.wrapper, 'control-brightness')).toEqual([5, 100])
    },
  )

  it('Doubledigit: eight modes, no source, switch in the colour panel, four colours at most', async () => {
    const world = await openPage(18187)
    expect(optionLabels(world.wrapper, 'control-mode')).toHaveLength(8)
    expect(
      world.wrapper.findAllComponents({ name: 'OptionSelect' }).map((s) => s.props('testid')),
    ).not.toContain('control-show')
    expect(world.wrapper.find('.lightadjustment [data-testid="control-switch"]').exists()).toBe(
      true,
    )
    expect(world.wrapper.find('[data-testid="custom-color-add"]').exists()).toBe(false)
  })
})

describe('apply sequence and reset', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] })
  })

  it('sends the mode, then 100 ms after it the custom colours, and reports success', async () => {
    const world = await openPage(18178)
    world.state.customColors = ['#010203', '#040506', '#070809']
    world.state.deviceDirection = true
    await pick(world.wrapper, 'control-mode', 5)
    world.takeReports()

    await click(world.wrapper, 'control-confirm')
    expect(world.writes.map((w) => w.data)).toEqual([[1, 20, 5]])
    await vi.advanceTimersByTimeAsync(99)
    expect(world.writes).toHaveLength(1)
    await vi.advanceTimersByTimeAsync(1)
    const [first, second] = world.writes
    expect(second?.data).toEqual([1, 32, 5, 130, 1, 2, 3, 4, 5, 6, 7, 8, 9, ...zeros(12)])
    expect((second?.at ?? 0) - (first?.at ?? 0)).toBe(100)
    expect(lastNotice(world)).toEqual({ type: 'success', message: 'operation Success' })
  })

  it('reports a failed write as a failure and sends nothing after it', async () => {
    const world = await openPage(18178)
    await pick(world.wrapper, 'control-mode', 2)
    world.takeReports()
    world.failing.add(serialOfPid(18178))

    await click(world.wrapper, 'control-confirm')
    await vi.advanceTimersByTimeAsync(200)
    expect(world.takeReports()).toEqual([[1, 20, 2]])
    expect(lastNotice(world)).toEqual({ type: 'error', message: 'operation Failed' })
  })

  it('sends only the mode report for an empty custom list', async () => {
    const world = await openPage(18178)
    world.state.customColors = []
    await pick(world.wrapper, 'control-mode', 4)
    world.takeReports()
    await click(world.wrapper, 'control-confirm')
    await vi.advanceTimersByTimeAsync(500)
    expect(world.takeReports()).toEqual([[1, 20, 4]])
    expect(lastNotice(world)).toEqual({ type: 'success', message: 'operation Success' })
  })

  it.each([
    [18178, 7, null, []],
    [18187, 4, 0, [[1, 20, 0]]],
  ])('reset on %d: %d colours, mode %s, sends %j', async (pid, count, mode, reports) => {
    const world = await openPage(pid)
    await pick(world.wrapper, 'control-mode', 3)
    world.state.customColorIndex = 2
    world.takeReports()
    await click(world.wrapper, 'control-reset')
    expect(world.state.customColors).toHaveLength(count)
    expect(world.state.customColors[0]).toBe('#FF0000')
    expect(world.state.customColorIndex).toBe(0)
    expect(world.state.lightMode).toBe(mode)
    expect(world.takeReports()).toEqual(reports)
    expect(lastNotice(world)).toEqual({ type: 'success', message: 'operation Success' })
  })
})

describe('the other digit pages', () => {
  it.each<[number, string, Action, number[][]]>([
    [18181, 'show usage', (w) => pick(w, 'control-show', 1), [[1, 2, 1]]],
    [18181, 'digit brightness', (w) => pick(w, 'control-digit-brightness', 0), [[1, 4, 0]]],
    [18182, 'CPU in ℉', (w) => click(w, 'control-cpu-unit'), [[1, 2, 1]]],
    [18182, 'GPU in ℉', (w) => click(w, 'control-gpu-unit'), [[1, 3, 1]]],
    [18182, 'digit brightness', (w) => pick(w, 'control-digit-brightness', 1), [[1, 4, 1]]],
    [18184, 'digit brightness', (w) => pick(w, 'control-digit-brightness', 3), [[1, 4, 3]]],
    [18192, 'digit brightness', (w) => pick(w, 'control-digit-brightness', 3), [[1, 4, 3]]],
    [18189, 'digit brightness', (w) => pick(w, 'control-digit-brightness', 2), [[1, 4, 2]]],
    [18188, 'digit brightness', (w) => pick(w, 'control-digit-brightness', 1), [[1, 4, 1]]],
    [18188, 'show fan speed', (w) => pick(w, 'control-show', 2), [[1, 2, 2]]],
  ])('%d: %s', async (pid, _, act, reports) => {
    const world = await openPage(pid)
    await act(world.wrapper)
    expect(world.writes.every((w) => w.serialNumber === serialOfPid(pid))).toBe(true)
    expect(world.takeReports()).toEqual(reports)
  })

  it('switches the Multitube units back to ℃', async () => {
    const world = await openPage(18182)
    await click(world.wrapper, 'control-cpu-unit')
    await click(world.wrapper, 'control-cpu-unit')
    expect(world.takeReports()).toEqual([
      [1, 2, 1],
      [1, 2, 0],
    ])
  })

  it('labels the FourDigits sources', async () => {
    const world = await openPage(18188)
    expect(optionLabels(world.wrapper, 'control-show')).toEqual([
      'CPUTemperature',
      'GPUTemperature',
      'Fanspeed',
    ])
  })
})

describe('colour reports', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] })
  })

  it('sends a burst of hue changes at most once per 200 ms, the last colour included', async () => {
    const world = await openPage(18178)
    const start = Date.now()
    // One drag: red at once, the ring's last colour of the burst 33 ms later.
    dragRing(world.wrapper, [
      [125, 10],
      [240, 125],
      [125, 240],
    ])
    await vi.advanceTimersByTimeAsync(40)
    dragRing(world.wrapper, [[10, 125]])
    await vi.advanceTimersByTimeAsync(400)

    expect(world.writes.map((w) => [w.at - start, w.data])).toEqual([
      [0, [1, 19, 255, 0, 0]],
      [200, [1, 19, 128, 0, 255]],
    ])
    expect(world.state.customColors[0]).toBe('#8000ff')
    expect(world.wrapper.get('[data-testid="rgb-readout"]').text()).toContain('R 128')
  })

  it('sends a clicked custom colour at once', async () => {
    const world = await openPage(18178)
    await click(world.wrapper, 'custom-color-3')
    expect(world.takeReports()).toEqual([[1, 19, 0xff, 0xab, 0x01]])
    expect(world.state.customColorIndex).toBe(3)
  })

  it('picks a base colour without moving the ring indicator', async () => {
    const world = await openPage(18178)
    const angle = () => world.wrapper.get('[data-testid="hue-indicator"]').attributes('data-angle')
    const before = angle()
    await click(world.wrapper, 'base-color-2')
    expect(world.state.pickedColor).toBe('#0000FF')
    expect(world.takeReports()).toEqual([[1, 19, 0, 0, 255]])
    expect(angle()).toBe(before)
  })

  it.each([
    ['a digit display', 18178],
    ['the colour light', 18177],
  ])('on %s, the picked base colour chosen again after a custom one is sent', async (_, pid) => {
    const world = await openPage(pid)
    const readout = () => world.wrapper.get('[data-testid="rgb-readout"]').text().match(/\d+/g)
    await click(world.wrapper, 'base-color-0')
    await vi.advanceTimersByTimeAsync(250)
    await click(world.wrapper, 'custom-color-1')
    await vi.advanceTimersByTimeAsync(250)
    expect(readout()).toEqual(['255', '140', '130']) // #FF8C82, the second default colour
    await click(world.wrapper, 'base-color-0')
    await vi.advanceTimersByTimeAsync(250)

    expect(world.takeReports()).toEqual([
      [1, 19, 255, 0, 0],
      [1, 19, 255, 140, 130],
      [1, 19, 255, 0, 0],
    ])
    expect(world.state.customColors[1]).toBe('#FF0000')
    expect(world.state.customColorIndex).toBe(1)
    expect(readout()).toEqual(['255', '0', '0'])
    const swatch = world.wrapper.get('[data-testid="custom-color-1"]').attributes('style')
    expect(swatch).toMatch(/#ff0000|rgb\(255, ?0, ?0\)/i)
  })

  it.each([
    ['Return', async (world: DeviceWorld) => click(world.wrapper, 'equipment-back')],
    [
      'another device',
      async (world: DeviceWorld) => {
        await click(world.wrapper, 'equipment-back')
        await openPageOf(world, 18177)
      },
    ],
  ])('delivers a pending colour to its device after %s', async (_, leave) => {
    const world = await openPage(18178)
    const nixie = serialOfPid(18178)
    await click(world.wrapper, 'base-color-0')
    await click(world.wrapper, 'base-color-1')
    await leave(world)
    await vi.advanceTimersByTimeAsync(200)
    expect(world.writes.map((w) => [w.serialNumber, w.data])).toEqual([
      [nixie, [1, 19, 255, 0, 0]],
      [nixie, [1, 19, 0, 255, 0]],
    ])
  })
})

describe('custom colour list on the page', () => {
  it('adds the picked colour and selects it; hides the add button at the limit', async () => {
    const world = await openPage(18178)
    await click(world.wrapper, 'base-color-3')
    await click(world.wrapper, 'custom-color-add')
    expect(world.state.customColors).toHaveLength(5)
    expect(world.state.customColors[4]).toBe('#FFFF00')
    expect(world.state.customColorIndex).toBe(4)
    expect(world.wrapper.find('[data-testid="custom-color-add"]').exists()).toBe(false)
  })

  it('removes the selected entry; a pick with nothing selected changes no entry but is sent', async () => {
    const world = await openPage(18178)
    world.state.customColors = ['#111111']
    await flushPromises()
    await click(world.wrapper, 'custom-color-remove')
    expect(world.state.customColors).toEqual([])
    expect(world.state.customColorIndex).toBe(-1)
    expect(world.wrapper.find('[data-testid="custom-color-remove"]').exists()).toBe(false)

    world.takeReports()
    await click(world.wrapper, 'base-color-4')
    expect(world.state.customColors).toEqual([])
    expect(world.takeReports()).toEqual([[1, 19, 255, 255, 255]])
  })
})

describe('colour light page', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] })
  })

  it('clicking "Static" while "Rainbow" is selected sends the mode sequence, then the colours', async () => {
    const world = await openPage(18177)
    await click(world.wrapper, 'mode-card-1')
    await vi.advanceTimersByTimeAsync(100)

    expect(world.takeReports()).toEqual([
      [170, 20, 1],
      [1, 20, 1],
      [1, 20, 1],
      [
        1,
        32,
        1,
        3,
        0xb1,
        0x8c,
        0xfe,
        0xff,
        0x8c,
        0x82,
        0x4d,
        0x22,
        0xb2,
        0xff,
        0xab,
        0x01,
        ...zeros(9),
      ],
    ])
    expect(world.state.lightMode).toBe(1)
    expect(world.wrapper.get('[data-testid="mode-card-1"]').classes()).toContain('is-selected')
    expect(lastNotice(world)).toEqual({ type: 'success', message: 'operation Success' })
  })

  it('sends the mode report once when the selected mode is clicked again', async () => {
    const world = await openPage(18177)
    await click(world.wrapper, 'mode-card-0')
    await vi.advanceTimersByTimeAsync(100)
    expect(world.takeReports().map((report) => report.slice(0, 3))).toEqual([
      [170, 20, 0],
      [1, 20, 0],
      [1, 32, 0],
    ])
  })

  // A click at normal speed sends its mode reports and 100 ms later its
  // command-32 report, with the success notice, whatever click follows it.
  it.each([
    {
      apart: 50,
      heads: [
        [0, [170, 20, 1]],
        [0, [1, 20, 1]],
        [0, [1, 20, 1]],
        [50, [170, 20, 4]],
        [50, [1, 20, 4]],
        [50, [1, 20, 4]],
        [100, [1, 32, 1]],
        [150, [1, 32, 4]],
      ],
    },
    {
      apart: 150,
      heads: [
        [0, [170, 20, 1]],
        [0, [1, 20, 1]],
        [0, [1, 20, 1]],
        [100, [1, 32, 1]],
        [150, [170, 20, 4]],
        [150, [1, 20, 4]],
        [150, [1, 20, 4]],
        [250, [1, 32, 4]],
      ],
    },
  ])(
    'sends both of two mode clicks $apart ms apart, each with its notice',
    async ({ apart, heads }) => {
      const world = await openPage(18177)
      const start = Date.now()
      const shown = world.notices.mock.calls.length
      await click(world.wrapper, 'mode-card-1')
      await vi.advanceTimersByTimeAsync(apart)
      await click(world.wrapper, 'mode-card-4')
      await vi.advanceTimersByTimeAsync(1000)
      expect(world.writes.map(({ at, data }) => [at - start, data.slice(0, 3)])).toEqual(heads)
      const notices = world.notices.mock.calls.slice(shown).map(([options]) => options)
      expect(notices).toMatchObject([{ type: 'success' }, { type: 'success' }])
      expect(world.state.lightMode).toBe(4)
    },
  )

  it('reports a failed mode click as a failure', async () => {
    const world = await openPage(18177)
    world.failing.add(serialOfPid(18177))
    await click(world.wrapper, 'mode-card-4')
    await vi.advanceTimersByTimeAsync(200)
    expect(world.takeReports()).toEqual([[170, 20, 4]])
    expect(lastNotice(world)).toEqual({ type: 'error', message: 'operation Failed' })
  })

  it('has 15 modes in five columns, brightness from 1, speed from 3 and fixed labels', async () => {
    const world = await openPage(18177)
    expect(world.wrapper.findAll('[data-testid^="mode-card-"]')).toHaveLength(15)
    expect(world.wrapper.get('[data-testid="mode-grid"]').attributes('data-columns')).toBe('5')
    expect(sliderBounds(world.wrapper, 'control-brightness')).toEqual([1, 100])
    expect(sliderBounds(world.wrapper, 'control-speed')).toEqual([3, 100])
    for (const label of ['亮度', '速度', '线序']) expect(world.wrapper.text()).toContain(label)

    await release(world.wrapper, 'control-brightness', 1)
    await release(world.wrapper, 'control-speed', 3)
    await pick(world.wrapper, 'control-line-order', 5)
    await click(world.wrapper, 'control-direction')
    expect(world.takeReports()).toEqual([
      [1, 17, 1],
      [1, 18, 3],
      [1, 21, 5],
    ])
  })

  it('sends picked colours only while the colour tab is active', async () => {
    const world = await openPage(18177)
    world.state.activeTab = 'music'
    await click(world.wrapper, 'base-color-2')
    expect(world.state.customColors[0]).toBe('#0000FF')
    expect(world.state.currentRgb).toEqual({ r: 0, g: 0, b: 255 })
    expect(world.takeReports()).toEqual([])

    await click(world.wrapper, 'custom-color-1')
    expect(world.takeReports()).toEqual([[1, 19, 0xff, 0x8c, 0x82]])
  })
})

describe('a colour light that takes 900 ms a write', () => {
  const WRITE_MS = 900
  const YELLOW = [1, 19, 255, 255, 0]

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] })
  })

  async function openSlowLight() {
    const light = slowDeviceLine(serialOfPid(18177), WRITE_MS)
    const world = await openAnsweringWorld({ write_to_hid_device_by_serial: light.write })
    await openPageOf(world, 18177)
    const start = Date.now()
    const shown = world.notices.mock.calls.length
    /** What the light took, with the time from the start. */
    const taken = () => light.taken.map(({ at, data }) => [at - start, data])
    /** What the light took, only the first three bytes, with the time from the start. */
    const heads = () => taken().map(([at, data]) => [at, (data as number[]).slice(0, 3)])
    /** The types of the notices shown since the page opened. */
    const notices = () =>
      world.notices.mock.calls.slice(shown).map(([options]) => (options as { type: string }).type)
    return { world, taken, heads, notices }
  }

  it('takes the last of eight base colours clicked 200 ms apart, and nothing older after it', async () => {
    const { world, taken } = await openSlowLight()
    // Red, green, blue, white, black, red, green and yellow, the only yellow.
    for (const swatch of [0, 1, 2, 4, 5, 0, 1, 3]) {
      await click(world.wrapper, `base-color-${swatch}`)
      await vi.advanceTimersByTimeAsync(200)
    }
    await vi.advanceTimersByTimeAsync(10_000)
    // Red is taken at 0.9 s; the newest colour then (black, of 0.8 s) at 1.8 s;
    // the newest then, yellow (of 1.4 s), at 2.7 s.
    expect(taken()).toEqual([
      [WRITE_MS, [1, 19, 255, 0, 0]],
      [2 * WRITE_MS, [1, 19, 0, 0, 0]],
      [3 * WRITE_MS, YELLOW],
    ])
  })

  it('waits with the mode sequence while a step is held, then goes on to its success', async () => {
    const { world, heads, notices } = await openSlowLight()
    // Five calls fill the line: one running, four waiting, each 900 ms.
    for (let k = 0; k < 5; k += 1)
      void world.manager.writeToDeviceBySerial(serialOfPid(18177), [1, 1, k])
    await click(world.wrapper, 'mode-card-1') // answered busy at once
    await vi.advanceTimersByTimeAsync(20_000)
    // The held step goes again when the first call leaves the line (0.9 s)
    // and is taken after the other four (5.4 s); each later step 900 ms
    // after the one before it, the colours 100 ms after the last step.
    expect(heads().slice(5)).toEqual([
      [6 * WRITE_MS, [170, 20, 1]],
      [7 * WRITE_MS, [1, 20, 1]],
      [8 * WRITE_MS, [1, 20, 1]],
      [9 * WRITE_MS + 100, [1, 32, 1]],
    ])
    expect(notices()).toEqual(['success'])
  })

  it('runs a sequence that a newer mode click replaced to its end when no step was answered busy', async () => {
    const { world, heads, notices } = await openSlowLight()
    await click(world.wrapper, 'mode-card-1')
    await vi.advanceTimersByTimeAsync(50)
    await click(world.wrapper, 'mode-card-4')
    await vi.advanceTimersByTimeAsync(20_000)
    // The steps of the two take turns, each 900 ms; the newer click's last.
    expect(heads()).toEqual([
      [WRITE_MS, [170, 20, 1]],
      [2 * WRITE_MS, [170, 20, 4]],
      [3 * WRITE_MS, [1, 20, 1]],
      [4 * WRITE_MS, [1, 20, 4]],
      [5 * WRITE_MS, [1, 20, 1]],
      [6 * WRITE_MS, [1, 20, 4]],
      [7 * WRITE_MS, [1, 32, 1]],
      [8 * WRITE_MS, [1, 32, 4]],
    ])
    expect(notices()).toEqual(['success', 'success'])
  })

  /** Five calls that fill the light's line: one running, four waiting, each 900 ms. */
  function fillLine(world: DeviceWorld): void {
    for (let k = 0; k < 5; k += 1)
      void world.manager.writeToDeviceBySerial(serialOfPid(18177), [1, 1, k])
  }

  it('ends a sequence without a notice once a newer click replaced it after a step was answered busy', async () => {
    const { world, heads, notices } = await openSlowLight()
    fillLine(world)
    await click(world.wrapper, 'mode-card-1') // answered busy at once
    // Its first step is taken at 5.4 s (as above); mode 4 is clicked while
    // the second step is on its way.
    await vi.advanceTimersByTimeAsync(6000)
    await click(world.wrapper, 'mode-card-4')
    await vi.advanceTimersByTimeAsync(20_000)
    expect(heads().slice(5)).toEqual([
      [6 * WRITE_MS, [170, 20, 1]],
      [7 * WRITE_MS, [1, 20, 1]], // in flight when mode 4 was clicked
      [8 * WRITE_MS, [170, 20, 4]],
      [9 * WRITE_MS, [1, 20, 4]],
      [10 * WRITE_MS, [1, 20, 4]],
      [11 * WRITE_MS + 100, [1, 32, 4]],
    ])
    expect(notices()).toEqual(['success'])
  })

  it('ends a sequence without a notice when a newer click replaced its held step', async () => {
    const { world, heads, notices } = await openSlowLight()
    fillLine(world)
    await click(world.wrapper, 'mode-card-1') // answered busy at once, and held
    await vi.advanceTimersByTimeAsync(50)
    await click(world.wrapper, 'mode-card-4')
    await vi.advanceTimersByTimeAsync(20_000)
    // The held step goes when the first call leaves the line (0.9 s) and is
    // taken after the other four.
    expect(heads().slice(5)).toEqual([
      [6 * WRITE_MS, [170, 20, 4]],
      [7 * WRITE_MS, [1, 20, 4]],
      [8 * WRITE_MS, [1, 20, 4]],
      [9 * WRITE_MS + 100, [1, 32, 4]],
    ])
    expect(notices()).toEqual(['success'])
  })
})

describe('a digit display that takes 900 ms a write', () => {
  const WRITE_MS = 900

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] })
  })

  it('ends the apply quietly when the mode select replaces its waiting mode step', async () => {
    const display = slowDeviceLine(serialOfPid(18178), WRITE_MS)
    const world = await openAnsweringWorld({ write_to_hid_device_by_serial: display.write })
    await openPageOf(world, 18178)
    const start = Date.now()
    await pick(world.wrapper, 'control-mode', 5)
    await vi.advanceTimersByTimeAsync(1000)
    const shown = world.notices.mock.calls.length
    await release(world.wrapper, 'control-brightness', 50)
    await click(world.wrapper, 'control-confirm') // its mode step waits behind the brightness
    await pick(world.wrapper, 'control-mode', 3)
    await vi.advanceTimersByTimeAsync(10_000)
    expect(display.taken.map(({ at, data }) => [at - start, data])).toEqual([
      [WRITE_MS, [1, 20, 5]],
      [1000 + WRITE_MS, [1, 17, 50]],
      [1000 + 2 * WRITE_MS, [1, 20, 3]],
    ])
    expect(world.notices.mock.calls.slice(shown)).toEqual([])
  })
})

describe('device change', () => {
  it('resets the per-device values and keeps the shared ones', async () => {
    const world = await openDeviceWorld()
    await world.connectAll()
    await openPageOf(world, 18178)
    Object.assign(world.state, {
      deviceBrightness: 70,
      deviceSpeed: 5,
      digitBrightness: 1,
      lineOrder: 5,
      lightMode: 9,
      dataSource: 1,
      activeTab: 'music',
      captureFrequency: '60',
      unitSwitches: [true, true],
      deviceDirection: true,
      lightSwitch: true,
      signalSource: 1,
      customColorIndex: 2,
      customColors: ['#123456'],
      fanGear: 3,
    })
    world.takeReports()
    await click(world.wrapper, 'equipment-back')
    await openCard(world, serialOfPid(18177))

    expect(world.state).toMatchObject({
      deviceBrightness: 30,
      deviceSpeed: 80,
      digitBrightness: 4,
      lineOrder: 2,
      lightMode: 0,
      dataSource: 0,
      activeTab: 'color',
      captureFrequency: '30',
      unitSwitches: [false, false],
      customColorIndex: 0,
      deviceDirection: true,
      lightSwitch: true,
      signalSource: 1,
      customColors: ['#123456'],
      fanGear: 3,
    })
    expect(world.takeReports()).toEqual([])
  })
})
