import { enableAutoUnmount, flushPromises, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { hslColour, musicColumn } from '@/devices/fanControllerEffects'
import {
  BUSY,
  openAnsweringWorld,
  openPageOf,
  serialOfPid,
  slowDeviceLine,
  warmUp,
  WARM_UP_TIMEOUT_MS,
} from './deviceWorld'
import { NativeError } from './helpers'

vi.mock('element-plus', async (importOriginal) => {
  const original = await importOriginal<typeof import('element-plus')>()
  return { ...original, ElMessage: vi.fn() }
})

enableAutoUnmount(afterEach)
vi.setConfig({ testTimeout: 20_000 })
beforeAll(warmUp, WARM_UP_TIMEOUT_MS)

const FAN = serialOfPid(18186)
const zeros = (count: number): number[] => Array.from({ length: count }, () => 0)
/** The simulated controller's answer: port 1 with 30 LEDs, port 3 with 12. */
const LED_REPLY = [1, 0, 30, 0, 12, ...zeros(59)]
const CANVAS = 500 // the curtain canvas is 500 × 500 px here: cells of 20 × 20

type Answer = (args: Record<string, unknown>) => unknown

/**
 * The device world with the fan controller's page open. The commands in
 * `answers` are answered here (a NativeError rejects); the others go to the
 * world's bridge. Every command call is recorded.
 */
async function openFanPage(answers: Record<string, Answer> = {}) {
  const table: Record<string, Answer> = {
    read_from_hid_device_by_serial: () => LED_REPLY,
    ...answers,
  }
  const world = await openAnsweringWorld(table)
  await openPageOf(world, 18186)
  await flushPromises()
  const { useMultiFancontrollerStore } = await import('@/stores/multiFancontroller')
  return { ...world, store: useMultiFancontrollerStore() }
}

type FanWorld = Awaited<ReturnType<typeof openFanPage>>

const has = (wrapper: VueWrapper, testid: string): boolean =>
  wrapper.find(`[data-testid="${testid}"]`).exists()

async function click(wrapper: VueWrapper, testid: string): Promise<void> {
  await wrapper.get(`[data-testid="${testid}"]`).trigger('click')
  await flushPromises()
}

function componentWith(wrapper: VueWrapper, name: string, testid: string) {
  // Some controls pass the test id on to an inner element.
  const found = wrapper
    .findAllComponents({ name })
    .find(
      (candidate) =>
        candidate.attributes('data-testid') === testid ||
        candidate.find(`[data-testid="${testid}"]`).exists(),
    )
  if (!found) throw new Error(`no ${name} ${testid}`)
  return found
}

/** A user's change of an Element Plus control: the new value, then its change event. */
async function change(wrapper: VueWrapper, name: string, testid: string, value: unknown) {
  const control = componentWith(wrapper, name, testid)
  control.vm.$emit('update:modelValue', value)
  control.vm.$emit('change', value)
  await flushPromises()
}

const release = (w: VueWrapper, testid: string, value: number) =>
  change(w, 'ElSlider', testid, value)
const tick = (w: VueWrapper, testid: string, value: boolean) =>
  change(w, 'ElCheckbox', testid, value)

// The real Element Plus slider, driven the way a user does it.

/** End on the slider's knob. */
async function endKey(wrapper: VueWrapper, testid: string): Promise<void> {
  const knob = wrapper.get(`[data-testid="${testid}"] [role="slider"]`).element
  knob.dispatchEvent(new KeyboardEvent('keydown', { key: 'End', code: 'End', bubbles: true }))
  await flushPromises()
}

const TRACK = new DOMRect(0, 0, 200, 6)

/** A mouse press and release on the slider's track, at a fraction of its width. */
async function pressTrack(wrapper: VueWrapper, testid: string, fraction: number): Promise<void> {
  const track = wrapper.get(`[data-testid="${testid}"] .el-slider__runway`).element
  vi.spyOn(track, 'getBoundingClientRect').mockReturnValue(TRACK)
  const at = { clientX: TRACK.width * fraction, clientY: 3, bubbles: true }
  track.dispatchEvent(new MouseEvent('mousedown', at))
  await flushPromises()
  window.dispatchEvent(new MouseEvent('mouseup', at))
  await vi.advanceTimersByTimeAsync(1) // the slider ends its drag a moment later
  await flushPromises()
}

/** The value on the slider's knob and the one its row reads out. */
function sliderShows(wrapper: VueWrapper, testid: string) {
  const slider = wrapper.get(`[data-testid="${testid}"]`).element
  const knob = slider.querySelector('[role="slider"]')?.getAttribute('aria-valuenow')
  const label = slider.closest('.control-row')?.querySelector('.control-row-value')?.textContent
  return { knob: Number(knob), label: Number(label) }
}

async function pick(wrapper: VueWrapper, testid: string, value: number): Promise<void> {
  const select = wrapper
    .findAllComponents({ name: 'OptionSelect' })
    .find((candidate) => candidate.props('testid') === testid)
  if (!select) throw new Error(`no select ${testid}`)
  select.vm.$emit('update:modelValue', value)
  select.vm.$emit('change', value)
  await flushPromises()
}

function optionValues(wrapper: VueWrapper, testid: string): number[] {
  const select = wrapper
    .findAllComponents({ name: 'OptionSelect' })
    .find((candidate) => candidate.props('testid') === testid)
  return (select?.props('options') as { value: number }[]).map((option) => option.value)
}

const rgb = (hex: string): number[] => [1, 3, 5].map((at) => parseInt(hex.slice(at, at + 2), 16))
const RED = [255, 0, 0]
const GREEN = [0, 255, 0]

beforeEach(() => {
  localStorage.clear()
  vi.clearAllMocks() // the notice mock outlives a test
  vi.spyOn(console, 'log').mockImplementation(() => undefined)
  vi.spyOn(console, 'error').mockImplementation(() => undefined)
  vi.spyOn(console, 'warn').mockImplementation(() => undefined)
  vi.useFakeTimers({
    toFake: [
      'setTimeout',
      'clearTimeout',
      'setInterval',
      'clearInterval',
      'requestAnimationFrame',
      'cancelAnimationFrame',
      'Date',
      'performance',
    ],
  })
})

afterEach(() => {
  vi.useRealTimers()
  delete window.__native
  document.body.replaceChildren()
})

describe('opening the fan controller page', () => {
  it('reads the LED counts once, gives every port its count and sends nothing', async () => {
    const world = await openFanPage()
    const reads = world.calls.filter((call) => call.name === 'read_from_hid_device_by_serial')
    expect(reads.map((call) => call.args)).toEqual([
      { serialNumber: FAN, bufSize: 64, timeoutMs: 1000 },
    ])
    expect(world.store.availableIoPorts).toEqual([30, 0, 12, 0, 0, 0, 0, 0, 0, 0])
    expect(Object.keys(world.store.ioPortConfigs)).toHaveLength(10)
    expect([0, 1, 2].map((port) => world.store.ioPortConfigs[port]?.ledCount)).toEqual([30, 0, 12])
    expect(world.state.activeTab).toBe('color')
    expect(has(world.wrapper, 'fan-port-0')).toBe(true)
    await vi.advanceTimersByTimeAsync(2000)
    expect(world.takeReports()).toEqual([])
  })

  it('announces a lamp check for an empty answer and sends it a second later', async () => {
    const world = await openFanPage({ read_from_hid_device_by_serial: () => [] })
    expect(world.notices).toHaveBeenCalledWith(
      expect.objectContaining({
        type: 'warning',
        message: 'Lamp bead inspection will be conducted',
        duration: 2000,
        showClose: true,
        grouping: true,
      }),
    )
    await vi.advanceTimersByTimeAsync(999)
    expect(world.takeReports()).toEqual([])
    await vi.advanceTimersByTimeAsync(1)
    expect(world.writes.map((w) => [w.serialNumber, w.data])).toEqual([[FAN, [1, 1, 1]]])
    expect(world.store.availableIoPorts).toEqual([6, 0, 0, 0, 0, 0, 0, 0, 0, 0])
  })

  it('sends no lamp check when the page closes first', async () => {
    const world = await openFanPage({ read_from_hid_device_by_serial: () => [] })
    await click(world.wrapper, 'equipment-back')
    await vi.advanceTimersByTimeAsync(2000)
    expect(world.takeReports()).toEqual([])
  })

  it('keeps the counts when the read fails', async () => {
    const world = await openFanPage({
      read_from_hid_device_by_serial: () => new NativeError('读取数据失败: gone'),
    })
    expect(world.store.availableIoPorts).toEqual([6, 0, 0, 0, 0, 0, 0, 0, 0, 0])
    expect(world.notices).not.toHaveBeenCalledWith(expect.objectContaining({ type: 'warning' }))
    await vi.advanceTimersByTimeAsync(2000)
    expect(world.takeReports()).toEqual([])
  })
})

describe('page controls', () => {
  type Step = [string, (world: FanWorld) => Promise<void>, number[][]]
  it.each<Step>([
    ['lighting ticked', (w) => tick(w.wrapper, 'fan-external-lighting', true), [[1, 16, 1]]],
    ['speed ticked', (w) => tick(w.wrapper, 'fan-external-speed', true), [[1, 21, 4]]],
    ['self-check', (w) => click(w.wrapper, 'fan-self-check'), [[1, 1, 1]]],
    ['power switch', (w) => change(w.wrapper, 'ElSwitch', 'fan-power-switch', true), []],
    ['a tab', (w) => click(w.wrapper, 'fan-tab-base'), []],
    ['fan gear', (w) => pick(w.wrapper, 'control-fan-gear', 2), [[1, 21, 2]]],
  ])('%s', async (_, act, reports) => {
    const world = await openFanPage()
    await act(world)
    expect(world.writes.every((write) => write.serialNumber === FAN)).toBe(true)
    expect(world.takeReports()).toEqual(reports)
  })

  it('stores the switches', async () => {
    const world = await openFanPage()
    await change(world.wrapper, 'ElSwitch', 'fan-power-switch', true)
    await tick(world.wrapper, 'fan-external-speed', true)
    expect(world.store.powerSwitch.enabled).toBe(true)
    expect(world.store.externalSignalConfig.speed).toBe(true)
    expect(world.state.fanGear).toBe(0)
  })

  it('hands the light over to the external signal and takes it back', async () => {
    const world = await openFanPage()
    await tick(world.wrapper, 'fan-external-lighting', true)
    expect(has(world.wrapper, 'fan-signal-tips')).toBe(true)
    expect(world.wrapper.text()).toContain('External lighting signal has been taken over')
    expect(has(world.wrapper, 'fan-port-0')).toBe(false)
    await tick(world.wrapper, 'fan-external-lighting', false)
    expect(has(world.wrapper, 'fan-port-0')).toBe(true)
    expect(world.takeReports()).toEqual([
      [1, 16, 1],
      [1, 16, 0],
    ])
  })

  it('hides the fan gear while the external signal drives the fan; unticking sends nothing', async () => {
    const world = await openFanPage()
    for (const tab of ['color', 'base', 'curtain']) {
      await click(world.wrapper, `fan-tab-${tab}`)
      expect(has(world.wrapper, 'control-fan-gear')).toBe(true)
    }
    await tick(world.wrapper, 'fan-external-speed', true)
    for (const tab of ['color', 'base', 'curtain']) {
      await click(world.wrapper, `fan-tab-${tab}`)
      expect(has(world.wrapper, 'control-fan-gear')).toBe(false)
    }
    world.takeReports()
    await tick(world.wrapper, 'fan-external-speed', false)
    expect(has(world.wrapper, 'control-fan-gear')).toBe(true)
    expect(world.takeReports().filter((r) => r[1] !== 33)).toEqual([])
  })
})

describe('base light tab', () => {
  async function openBase() {
    const world = await openFanPage()
    await click(world.wrapper, 'fan-tab-base')
    return world
  }

  type Step = [string, (w: VueWrapper) => Promise<void>, number[][]]
  it.each<Step>([
    [
      'Flat clicked',
      (w) => click(w, 'mode-card-5'),
      [[1, 0, 170, 5, 30, 8, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0]],
    ],
    ['brightness 55', (w) => release(w, 'control-brightness', 55), [[1, 0, 170, 0, 55, 8, 0]]],
    ['speed 100', (w) => release(w, 'control-speed', 100), [[1, 0, 170, 0, 30, 10, 0]]],
    ['speed 3', (w) => release(w, 'control-speed', 3), [[1, 0, 170, 0, 30, 0, 0]]],
    ['direction', (w) => click(w, 'control-direction'), [[1, 0, 170, 0, 30, 8, 1]]],
    ['fan gear', (w) => pick(w, 'control-fan-gear', 3), [[1, 21, 3]]],
    [
      'a custom colour',
      (w) => click(w, 'mode-card-3').then(() => click(w, 'custom-color-0')),
      [[1, 0, 170, 3, 30, 8, 0, ...RED]],
    ],
  ])('%s', async (_, act, reports) => {
    const world = await openBase()
    await act(world.wrapper)
    expect(world.takeReports()).toEqual(reports)
  })

  it('offers twelve modes; rainbow has no colours, gradient rainbow no direction', async () => {
    const world = await openBase()
    expect(world.wrapper.findAll('[data-testid^="mode-card-"]')).toHaveLength(12)
    expect(has(world.wrapper, 'custom-color-0')).toBe(false)
    expect(has(world.wrapper, 'control-direction')).toBe(true)
    await click(world.wrapper, 'mode-card-1')
    expect(world.store.activeModeList[0]).toBe(1)
    expect(has(world.wrapper, 'control-direction')).toBe(false)
    await click(world.wrapper, 'mode-card-10')
    expect(
      world.wrapper
        .findAll('[data-testid^="custom-color-"]')
        .map((s) => s.attributes('data-testid')),
    ).toEqual(['custom-color-0', 'custom-color-1'])
  })

  it('puts a base colour into the mode and sends it', async () => {
    const world = await openBase()
    await click(world.wrapper, 'mode-card-10') // scan: red, green
    await click(world.wrapper, 'custom-color-1')
    world.takeReports()
    await click(world.wrapper, 'base-color-2')
    expect(world.store.modeList[10]?.custList).toEqual(['#FF0000', '#0000FF'])
    expect(world.state.currentRgb).toEqual({ r: 0, g: 0, b: 255 })
    expect(world.takeReports()).toEqual([[1, 0, 170, 10, 30, 8, 0, ...RED, 0, 0, 255]])

    // The same base colour into the other entry: no new pick, but a new colour.
    await click(world.wrapper, 'custom-color-0')
    await click(world.wrapper, 'base-color-2')
    expect(world.store.modeList[10]?.custList).toEqual(['#0000FF', '#0000FF'])
    expect(world.takeReports()).toEqual([[1, 0, 170, 10, 30, 8, 0, 0, 0, 255, 0, 0, 255]])
    await click(world.wrapper, 'base-color-2')
    expect(world.takeReports()).toEqual([])
  })

  it('changes no colour and sends nothing for a mode without colours', async () => {
    const world = await openBase()
    await click(world.wrapper, 'base-color-1')
    expect(world.state.pickedColor).toBe('#00FF00')
    expect(world.takeReports()).toEqual([])
  })

  it('sends every colour of a drag on the ring', async () => {
    const world = await openBase()
    await click(world.wrapper, 'mode-card-3')
    world.takeReports()
    const ring = world.wrapper.get('[data-testid="hue-ring"]').element
    ring.dispatchEvent(new MouseEvent('mousedown', { clientX: 125, clientY: 10, bubbles: true }))
    await vi.advanceTimersByTimeAsync(40)
    document.dispatchEvent(
      new MouseEvent('mousemove', { clientX: 240, clientY: 125, bubbles: true }),
    )
    await vi.advanceTimersByTimeAsync(40)
    document.dispatchEvent(new MouseEvent('mouseup', { bubbles: true }))
    await flushPromises()
    const colours = world.writes.map((write) => [write.at, write.data.slice(7)])
    expect(colours.map(([, bytes]) => bytes)).toEqual([RED, rgb('#80ff00')])
    expect(world.store.modeList[3]?.custList).toEqual(['#80ff00'])
  })
})

describe('per-port light tab', () => {
  const selected = (world: FanWorld): number[] =>
    world.wrapper
      .findAll('[data-testid^="fan-port-"]')
      .filter((card) => card.classes('is-selected'))
      .map((card) => Number(card.attributes('data-testid')?.slice(9)))

  it('shows ten ports and selects the first with LEDs; others without LEDs cannot be chosen', async () => {
    const world = await openFanPage()
    expect(world.wrapper.findAll('[data-testid^="fan-port-"]')).toHaveLength(10)
    expect(selected(world)).toEqual([0])
    expect(world.wrapper.get('[data-testid="fan-port-1"]').attributes('disabled')).toBeDefined()
    await click(world.wrapper, 'fan-port-1')
    expect(selected(world)).toEqual([0])
    await click(world.wrapper, 'fan-port-2')
    expect(selected(world)).toEqual([2])
    expect(world.takeReports()).toEqual([])
  })

  it('sends the port light; merged once for all ports', async () => {
    const world = await openFanPage()
    await click(world.wrapper, 'fan-port-2')
    await pick(world.wrapper, 'control-mode', 10)
    await click(world.wrapper, 'control-direction')
    await change(world.wrapper, 'ElSwitch', 'fan-merge', true)
    expect(world.takeReports()).toEqual([
      [1, 2, 2, 10, 50, 50, 0, ...RED, ...GREEN],
      [1, 2, 2, 10, 50, 50, 1, ...RED, ...GREEN],
      [1, 3, 170, 10, 50, 50, 1, ...RED, ...GREEN],
    ])
    expect(world.store.ioPortConfigs[0]).toMatchObject({
      mode: 10,
      brightness: 50,
      speed: 50,
      direction: true,
      custList: ['#FF0000', '#00FF00'],
      ledCount: 30,
    })
    expect(world.store.ioPortConfigs[1]?.mode).toBe(0) // no LEDs: not copied
  })

  it('holds the lights of two ports apart while the controller is busy', async () => {
    let writes = 0
    const world = await openFanPage({
      write_to_hid_device_by_serial: (args) => {
        writes += 1
        return writes === 1 ? new NativeError(BUSY) : (args.data as number[]).length
      },
    })
    await pick(world.wrapper, 'control-mode', 10) // port 1: answered busy, held
    await click(world.wrapper, 'fan-port-2')
    await pick(world.wrapper, 'control-mode', 11)
    await vi.advanceTimersByTimeAsync(5000)
    const sent = world.callsOf('write_to_hid_device_by_serial').map((args) => args.data as number[])
    expect(sent.map((data) => data.slice(0, 4))).toEqual([
      [1, 2, 0, 10],
      [1, 2, 0, 10],
      [1, 2, 2, 11],
    ])
  })

  it('sends brightness and speed as they are, after copying them when merged', async () => {
    const world = await openFanPage()
    await release(world.wrapper, 'control-speed', 77)
    await change(world.wrapper, 'ElSwitch', 'fan-merge', true)
    await release(world.wrapper, 'control-brightness', 1)
    expect(world.takeReports()).toEqual([
      [1, 2, 0, 0, 50, 77, 0],
      [1, 3, 170, 0, 50, 77, 0],
      [1, 3, 170, 0, 1, 77, 0],
    ])
    expect(world.store.ioPortConfigs[2]).toMatchObject({ brightness: 1, speed: 77 })
  })

  it('blocks merging for modes that cannot be merged and hides them while merged', async () => {
    const world = await openFanPage()
    await pick(world.wrapper, 'control-mode', 3)
    expect(componentWith(world.wrapper, 'ElSwitch', 'fan-merge').props('disabled')).toBe(true)
    await pick(world.wrapper, 'control-mode', 10)
    expect(optionValues(world.wrapper, 'control-mode')).toHaveLength(15)
    await change(world.wrapper, 'ElSwitch', 'fan-merge', true)
    expect(optionValues(world.wrapper, 'control-mode')).toEqual([0, 2, 4, 5, 6, 10, 11, 12, 13, 14])
  })

  it('gives a chosen mode the colours of the mode list', async () => {
    const world = await openFanPage()
    await pick(world.wrapper, 'control-mode', 5)
    expect(world.store.ioPortConfigs[0]?.custList).toEqual([
      '#ff0000',
      '#00FF00',
      '#0000FF',
      '#FFFF00',
    ])
    expect(world.wrapper.findAll('[data-testid^="custom-color-"]')).toHaveLength(4)
    await pick(world.wrapper, 'control-mode', 0)
    expect(has(world.wrapper, 'custom-color-0')).toBe(false)
    const reports = world.takeReports()
    expect(reports[0]).toHaveLength(19)
    expect(reports[1]).toEqual([1, 2, 0, 0, 50, 50, 0])
  })

  it('edits the port colour and keeps the mode list as it is', async () => {
    const world = await openFanPage()
    await pick(world.wrapper, 'control-mode', 10)
    await click(world.wrapper, 'custom-color-1')
    world.takeReports()
    await click(world.wrapper, 'base-color-2')
    expect(world.store.ioPortConfigs[0]?.custList).toEqual(['#FF0000', '#0000FF'])
    expect(world.store.modeList[10]?.custList).toEqual(['#FF0000', '#00FF00'])
    expect(world.takeReports()).toEqual([[1, 2, 0, 10, 50, 50, 0, ...RED, 0, 0, 255]])
  })

  it('moves the selection to the first port with LEDs when the counts change', async () => {
    const world = await openFanPage()
    world.store.setAvailableIoPorts([0, 0, 0, 9])
    await flushPromises()
    expect(selected(world)).toEqual([3])
    expect(world.store.ioPortConfigs[3]?.ledCount).toBe(9)
  })
})

// --- the curtain --------------------------------------------------------------

/** A 25 × 25 capture whose cell (r, c) holds (10 r, 10 c, 7). */
const GRID_ANSWER = [
  25,
  25,
  Array.from({ length: 625 }, (_, i) => [Math.floor(i / 25) * 10, (i % 25) * 10, 7]),
]
const cellColour = (row: number, col: number): number[] => [row * 10, col * 10, 7]

function stubCanvasBox(): void {
  const sized = (element: HTMLElement) => element.classList.contains('curtainlight-canvas-box')
  vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockImplementation(function (
    this: HTMLElement,
  ) {
    return sized(this) ? CANVAS : 0
  })
  vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockImplementation(function (
    this: HTMLElement,
  ) {
    return sized(this) ? CANVAS : 0
  })
  vi.spyOn(HTMLCanvasElement.prototype, 'getBoundingClientRect').mockImplementation(
    () => new DOMRect(0, 0, CANVAS, CANVAS),
  )
}

async function openCurtain(answers: Record<string, Answer> = {}) {
  stubCanvasBox()
  const world = await openFanPage({
    start_screen_capture_full: () => null,
    stop_screen_capture_preview: () => null,
    get_screen_colors_snapshot: () => GRID_ANSWER,
    start_audio_capture: () => '音频捕获已启动',
    get_audio_spectrum: () => [2, 2, 2, 2, 2, 2, 2, 2],
    ...answers,
  })
  await click(world.wrapper, 'fan-tab-curtain')
  return world
}

/** The packets of the one frame in the next 200 ms (after waiting `waitMs`), by port number. */
async function nextFrame(world: FanWorld, waitMs = 0): Promise<Record<number, number[][]>> {
  await vi.advanceTimersByTimeAsync(waitMs)
  await flushPromises()
  world.takeReports()
  await vi.advanceTimersByTimeAsync(200)
  await flushPromises()
  const byPort: Record<number, number[][]> = {}
  for (const report of world.takeReports()) {
    if (report[1] !== 33) continue
    const port = report[2] ?? 0
    ;(byPort[port] ??= []).push(report)
  }
  return byPort
}

/** The colours in one port's packets, as [r, g, b] lists. */
function coloursOf(packets: number[][] | undefined): number[][] {
  const bytes = (packets ?? []).flatMap((packet) => packet.slice(6))
  return Array.from({ length: bytes.length / 3 }, (_, i) => bytes.slice(i * 3, i * 3 + 3))
}

/** The rainbow position t (0 ≤ t < 1) of a colour: sin and cos of 2πt from red and green. */
function rainbowPosition([red = 0, green = 0]: number[]): number {
  const sine = red / 127.5 - 1
  // green = sin(a + 2π/3) = −sin(a)/2 + cos(a) × √3/2
  const cosine = (green / 127.5 - 1 + sine / 2) / (Math.sqrt(3) / 2)
  return (Math.atan2(sine, cosine) / (2 * Math.PI) + 1) % 1
}

/** How far the rainbow moved from frame to frame, in px, over `count` frames of port 1. */
async function rainbowAdvances(world: FanWorld, count: number): Promise<number[]> {
  const period = 2 * CANVAS
  const positions: number[] = []
  for (let i = 0; i <= count; i += 1) {
    positions.push(rainbowPosition(coloursOf((await nextFrame(world))[1])[0] ?? []))
  }
  return positions.slice(1).map((t, i) => ((((t - (positions[i] ?? 0)) % 1) + 1) % 1) * period)
}

async function fullscreenSync(world: FanWorld): Promise<void> {
  await click(world.wrapper, 'curtain-effect-6')
  await change(world.wrapper, 'ElRadioGroup', 'curtain-screen-mode', 'fullscreen')
  await vi.advanceTimersByTimeAsync(130) // the first snapshot
}

const tag = (world: FanWorld, id: string) => world.wrapper.get(`[data-testid="${id}"]`).text()

const press = (world: FanWorld, x: number, y: number) =>
  world.wrapper
    .get('[data-testid="curtain-canvas"]')
    .trigger('mousedown', { clientX: x, clientY: y })
const move = (world: FanWorld, x: number, y: number) =>
  world.wrapper
    .get('[data-testid="curtain-canvas"]')
    .trigger('mousemove', { clientX: x, clientY: y })
const letGo = (world: FanWorld) =>
  world.wrapper.get('[data-testid="curtain-canvas"]').trigger('mouseup')

describe('curtain layout and packets', () => {
  it('places the blocks near the centre, stores them and names the selected port', async () => {
    const world = await openCurtain()
    expect(world.store.ioPortConfigs[0]).toMatchObject({ x: 10, y: 10 }) // 4 × 4 cells
    expect(world.store.ioPortConfigs[2]).toMatchObject({ x: 15, y: 11 }) // 2 × 3 cells
    expect(world.store.ioPortConfigs[1]).toMatchObject({ x: null, y: null })
    expect(tag(world, 'curtain-tag-port')).toBe('IO：1')
    expect(tag(world, 'curtain-tag-leds')).toBe('Number of LED beads: 30')
    expect(tag(world, 'curtain-tag-xy')).toBe('xy：10 × 10')
  })

  it('sends every port the colours under its cells, one packet each', async () => {
    const world = await openCurtain()
    await fullscreenSync(world)
    const frame = await nextFrame(world)
    expect(Object.keys(frame)).toEqual(['1', '3'])
    expect(frame[1]?.map((packet) => packet.slice(0, 6))).toEqual([[1, 33, 1, 0, 1, 45]])
    expect(frame[3]?.map((packet) => packet.slice(0, 6))).toEqual([[1, 33, 3, 0, 1, 18]])
    const port1 = Array.from({ length: 15 }, (_, k) =>
      cellColour(10 + Math.floor(k / 4), 10 + (k % 4)),
    )
    const port3 = Array.from({ length: 6 }, (_, k) =>
      cellColour(11 + Math.floor(k / 2), 15 + (k % 2)),
    )
    expect(coloursOf(frame[1])).toEqual(port1)
    expect(coloursOf(frame[3])).toEqual(port3)
  })

  it('sends each packet once, also when the controller answers busy', async () => {
    const world = await openCurtain({ write_to_hid_device_by_serial: () => new NativeError(BUSY) })
    await fullscreenSync(world)
    await vi.advanceTimersByTimeAsync(100) // halfway between two frames
    world.forget()
    await vi.advanceTimersByTimeAsync(5 * 200)
    const ports = world
      .callsOf('write_to_hid_device_by_serial')
      .map((args) => (args.data as number[]).slice(0, 3))
    // Five frames of a packet for port 1 and one for port 3, nothing more.
    expect(ports).toEqual(
      Array.from({ length: 5 }, () => [
        [1, 33, 1],
        [1, 33, 3],
      ]).flat(),
    )
  })

  it('sends in reverse order and turns the block for a horizontal placement', async () => {
    const world = await openCurtain()
    await fullscreenSync(world)
    await press(world, 310, 230) // port 3's block
    await letGo(world)
    expect(tag(world, 'curtain-tag-port')).toBe('IO：3')
    await change(world.wrapper, 'ElRadioGroup', 'curtain-order', 'reverse')
    let frame = await nextFrame(world)
    const forward = Array.from({ length: 6 }, (_, k) =>
      cellColour(11 + Math.floor(k / 2), 15 + (k % 2)),
    )
    expect(coloursOf(frame[3])).toEqual([...forward].reverse())

    await change(world.wrapper, 'ElRadioGroup', 'curtain-placement', 'horizontal')
    await change(world.wrapper, 'ElRadioGroup', 'curtain-order', 'forward')
    frame = await nextFrame(world)
    expect(world.store.ioPortConfigs[2]).toMatchObject({
      placement: 'horizontal',
      order: 'forward',
    })
    expect(coloursOf(frame[3])).toEqual(
      Array.from({ length: 6 }, (_, k) => cellColour(11 + Math.floor(k / 3), 15 + (k % 3))),
    )
  })

  it('blinks a held block blue and off, sends nothing else meanwhile, and resumes after release', async () => {
    const world = await openCurtain()
    await press(world, 240, 240) // port 1's block
    const blue = await nextFrame(world)
    expect(Object.keys(blue)).toEqual(['1'])
    expect(coloursOf(blue[1])).toEqual(Array.from({ length: 15 }, () => [0, 192, 255]))
    const off = await nextFrame(world)
    expect(coloursOf(off[1])).toEqual(Array.from({ length: 15 }, () => [0, 0, 0]))
    await letGo(world)
    const resumed = await nextFrame(world)
    expect(Object.keys(resumed)).toEqual(['1', '3'])
    await press(world, 240, 240)
    expect(coloursOf((await nextFrame(world))[1])[0]).toEqual([0, 192, 255]) // each hold starts blue
  })

  it('drags a block by whole cells and keeps it on the canvas', async () => {
    const world = await openCurtain()
    await press(world, 205, 215) // grabbed 5, 15 px inside its corner at (200, 200)
    await move(world, 309, 255)
    expect(world.store.ioPortConfigs[0]).toMatchObject({ x: 15, y: 12 })
    await move(world, 2000, 2000)
    expect(world.store.ioPortConfigs[0]).toMatchObject({ x: 21, y: 21 })
    await move(world, -400, 100)
    expect(world.store.ioPortConfigs[0]).toMatchObject({ x: 0, y: 4 })
    await world.wrapper.get('[data-testid="curtain-canvas"]').trigger('mouseleave')
    await move(world, 240, 240)
    expect(world.store.ioPortConfigs[0]).toMatchObject({ x: 0, y: 4 })
  })

  it('picks the block of the higher port where two blocks overlap', async () => {
    const world = await openCurtain()
    world.store.updateIoPortConfig(2, { x: 10, y: 10 })
    await vi.advanceTimersByTimeAsync(20) // redrawn
    await press(world, 210, 210)
    expect(tag(world, 'curtain-tag-port')).toBe('IO：3')
    await letGo(world)
    await press(world, 270, 270) // only port 1's block
    expect(tag(world, 'curtain-tag-port')).toBe('IO：1')
    await press(world, 5, 5) // no block: nothing changes
    expect(tag(world, 'curtain-tag-port')).toBe('IO：1')
  })
})

describe('curtain effects', () => {
  it('fills in and stores the settings an effect offers when its card is clicked', async () => {
    const world = await openCurtain()
    await click(world.wrapper, 'curtain-effect-3')
    expect(world.store.activeModeList[2]).toBe(3)
    expect(world.store.curtainModeConfigs[3]).toEqual({
      speed: 3,
      custList: ['#FF0000', '#00FF00', '#0000FF', '#FFFF00'],
    })
    await endKey(world.wrapper, 'curtain-speed')
    expect(world.store.curtainModeConfigs[3]?.speed).toBe(5)
    await click(world.wrapper, 'curtain-effect-1')
    expect(world.store.curtainModeConfigs[1]).toEqual({ speed: 3, width: 3, custList: ['#FF0000'] })
    await change(world.wrapper, 'ElColorPicker', 'curtain-colour-0', '#00FF00')
    await endKey(world.wrapper, 'curtain-width')
    expect(world.store.curtainModeConfigs[1]).toEqual({ speed: 3, width: 5, custList: ['#00FF00'] })
    await change(world.wrapper, 'ElColorPicker', 'curtain-colour-0', null)
    expect(world.store.curtainModeConfigs[1]?.custList).toEqual(['#00FF00'])
  })

  it('stores the level that the knob and the label of each slider show', async () => {
    const world = await openCurtain()
    await click(world.wrapper, 'curtain-effect-0')
    await endKey(world.wrapper, 'curtain-speed')
    expect(sliderShows(world.wrapper, 'curtain-speed')).toEqual({ knob: 5, label: 5 })
    expect(world.store.curtainModeConfigs[0]?.speed).toBe(5)
    await pressTrack(world.wrapper, 'curtain-speed', 0.3) // 30 % of 1 to 5: level 2
    expect(sliderShows(world.wrapper, 'curtain-speed')).toEqual({ knob: 2, label: 2 })
    expect(world.store.curtainModeConfigs[0]?.speed).toBe(2)

    await click(world.wrapper, 'curtain-effect-1')
    await pressTrack(world.wrapper, 'curtain-width', 0.8) // level 4
    expect(sliderShows(world.wrapper, 'curtain-width')).toEqual({ knob: 4, label: 4 })
    expect(world.store.curtainModeConfigs[1]?.width).toBe(4)

    await click(world.wrapper, 'curtain-effect-0')
    expect(sliderShows(world.wrapper, 'curtain-speed')).toEqual({ knob: 2, label: 2 })
    expect(world.store.curtainModeConfigs[0]?.speed).toBe(2)
  })

  it('restarts the falling blocks when the height slider changes', async () => {
    const world = await openCurtain()
    await click(world.wrapper, 'curtain-effect-2')
    await endKey(world.wrapper, 'curtain-speed') // 8 px a display frame
    // Blocks of 40 px land after 58, 53, 48, 43, 38 and 33 steps: the sixth (top 260) covers
    // port 1's last row of cells (centres at y = 270) from step 273 until the stack of 12
    // clears at step 366. Display frames come every 16 ms here.
    const lastRow = (frame: Record<number, number[][]>) => coloursOf(frame[1]).slice(12).map(String)
    await vi.advanceTimersByTimeAsync(4400)
    expect(lastRow(await nextFrame(world))).toEqual(['255,0,0', '255,0,0', '255,0,0'])
    await pressTrack(world.wrapper, 'curtain-height', 1)
    expect(world.store.curtainModeConfigs[2]?.height).toBe(5)
    expect(lastRow(await nextFrame(world))).toEqual(['0,0,0', '0,0,0', '0,0,0'])
  })

  it('keeps the pace of the display frames when they stop coming', async () => {
    const world = await openCurtain()
    await click(world.wrapper, 'curtain-effect-0')
    await endKey(world.wrapper, 'curtain-speed') // 4 px a display frame
    // Display frames come every 16 ms here: 12.5 steps of 4 px in a 200 ms frame.
    const expected = (4 * 200) / 16
    const shown = await rainbowAdvances(world, 5)
    for (const advance of shown) expect(Math.abs(advance - expected)).toBeLessThanOrEqual(4 + 1)

    vi.spyOn(window, 'requestAnimationFrame').mockImplementation(() => 0) // the window is hidden
    await nextFrame(world, 400)
    const hidden = await rainbowAdvances(world, 10)
    for (const advance of hidden) expect(Math.abs(advance - expected)).toBeLessThanOrEqual(4 + 1)
    const mean = (values: number[]) => values.reduce((a, b) => a + b, 0) / values.length
    expect(Math.abs(mean(hidden) - expected)).toBeLessThanOrEqual(2)
  })

  it('shows the settings of each effect', async () => {
    const world = await openCurtain()
    const shown = () =>
      [
        'curtain-speed',
        'curtain-screen-mode',
        'curtain-colour-0',
        'curtain-colour-3',
        'curtain-width',
        'curtain-height',
      ].filter((id) => has(world.wrapper, id))
    const cases: [number, string[]][] = [
      [0, ['curtain-speed']],
      [1, ['curtain-speed', 'curtain-colour-0', 'curtain-width']],
      [2, ['curtain-speed', 'curtain-colour-0', 'curtain-height']],
      [4, ['curtain-speed', 'curtain-colour-0', 'curtain-colour-3']],
      [5, []],
      [6, ['curtain-screen-mode']],
    ]
    for (const [effect, ids] of cases) {
      await click(world.wrapper, `curtain-effect-${effect}`)
      expect([effect, shown()]).toEqual([effect, ids])
    }
  })

  it('animates the running effect between frames', async () => {
    const world = await openCurtain()
    await click(world.wrapper, 'curtain-effect-0') // the rainbow moves across the ports
    const frames: number[][][] = []
    for (let i = 0; i < 6; i += 1) frames.push(coloursOf((await nextFrame(world))[1]))
    expect(new Set(frames.map((frame) => JSON.stringify(frame))).size).toBeGreaterThan(1)
  })

  it('gives every LED the mean screen colour in "average"', async () => {
    const world = await openCurtain({
      get_screen_colors_snapshot: () => [
        1,
        2,
        [
          [255, 0, 0],
          [0, 0, 255],
        ],
      ],
    })
    await click(world.wrapper, 'curtain-effect-6')
    const frame = await nextFrame(world, 400)
    const colours = [...coloursOf(frame[1]), ...coloursOf(frame[3])]
    expect(colours).toHaveLength(21)
    expect(new Set(colours.map(String))).toEqual(new Set(['128,0,128']))
    const start = world.calls.find((call) => call.name === 'start_screen_capture_full')
    expect(start?.args).toEqual({ rows: 25, cols: 25, frequency: 60 })
  })

  it('keeps the last snapshot when an answer has no rows, and stops the capture with the effect', async () => {
    const world = await openCurtain()
    await fullscreenSync(world)
    world.table.get_screen_colors_snapshot = () => [0, 25, []]
    const frame = await nextFrame(world, 400)
    expect(coloursOf(frame[1])[0]).toEqual(cellColour(10, 10))
    const polls = world.count('get_screen_colors_snapshot')
    await click(world.wrapper, 'curtain-effect-0')
    expect(world.count('stop_screen_capture_preview')).toBe(1)
    await vi.advanceTimersByTimeAsync(500)
    expect(world.count('get_screen_colors_snapshot')).toBe(polls)
  })

  it('does not poll the screen when the capture does not start', async () => {
    const world = await openCurtain({ start_screen_capture_full: () => new NativeError('boom') })
    await click(world.wrapper, 'curtain-effect-6')
    const frame = await nextFrame(world, 600)
    expect(world.count('get_screen_colors_snapshot')).toBe(0)
    expect(coloursOf(frame[1]).every((colour) => String(colour) === '0,0,0')).toBe(true)
    await click(world.wrapper, 'curtain-effect-0')
    expect(world.count('stop_screen_capture_preview')).toBe(0)
  })

  it('raises the music bars with the band levels, polled every 90 ms', async () => {
    const world = await openCurtain()
    await click(world.wrapper, 'curtain-effect-5')
    await vi.advanceTimersByTimeAsync(400)
    expect(world.count('start_audio_capture')).toBe(1)
    expect(world.count('get_audio_spectrum')).toBe(4)
    const frame = await nextFrame(world)
    const size = { width: CANVAS, height: CANVAS }
    const expected = Array.from({ length: 15 }, (_, k) => {
      const { colour } = musicColumn(Array(8).fill(2), 10 + (k % 4), size)
      return [colour.r, colour.g, colour.b]
    })
    expect(coloursOf(frame[1])).toEqual(expected)
    expect(expected[0]).toEqual(Object.values(hslColour(200 - (10 / 24) * 160, 90, 75)))
  })

  it('starts the audio once per open tab and never stops it', async () => {
    const world = await openCurtain()
    await click(world.wrapper, 'curtain-effect-5')
    await click(world.wrapper, 'curtain-effect-0')
    const frame = await nextFrame(world, 400)
    expect(coloursOf(frame[1]).some((colour) => String(colour) !== '0,0,0')).toBe(true)
    const polls = world.count('get_audio_spectrum')
    await vi.advanceTimersByTimeAsync(400)
    expect(world.count('get_audio_spectrum')).toBe(polls)
    await click(world.wrapper, 'curtain-effect-5')
    await vi.advanceTimersByTimeAsync(100)
    expect(world.count('start_audio_capture')).toBe(1)
    expect(world.count('get_audio_spectrum')).toBeGreaterThan(polls)
    await click(world.wrapper, 'fan-tab-base')
    await click(world.wrapper, 'fan-tab-curtain')
    await click(world.wrapper, 'curtain-effect-5')
    expect(world.count('start_audio_capture')).toBe(2) // a new open tab
    expect(world.count('stop_audio_capture')).toBe(0)
  })

  it('does not poll when the effect changed before the audio start answered', async () => {
    const world = await openCurtain({
      start_audio_capture: () =>
        new Promise((resolve) => setTimeout(() => resolve('音频捕获已启动'), 500)),
    })
    await click(world.wrapper, 'curtain-effect-5')
    await vi.advanceTimersByTimeAsync(100)
    await click(world.wrapper, 'curtain-effect-0')
    await vi.advanceTimersByTimeAsync(1500)
    expect(world.count('get_audio_spectrum')).toBe(0)
  })

  it('stays black without polling when the audio does not start within a second', async () => {
    const world = await openCurtain({ start_audio_capture: () => new Promise(() => undefined) })
    await click(world.wrapper, 'curtain-effect-5')
    const frame = await nextFrame(world, 1400)
    expect(world.count('get_audio_spectrum')).toBe(0)
    expect(coloursOf(frame[1]).every((colour) => String(colour) === '0,0,0')).toBe(true)
    expect(console.warn).toHaveBeenCalledWith('启动音频捕获失败:', '启动音频捕获超时')
  })
})

describe('closing the curtain', () => {
  const closes: [string, (w: FanWorld) => Promise<void>][] = [
    ['Return', (w) => click(w.wrapper, 'equipment-back')],
    ['another tab', (w) => click(w.wrapper, 'fan-tab-color')],
    ['the external lighting signal', (w) => tick(w.wrapper, 'fan-external-lighting', true)],
  ]

  it.each(closes)('%s stops the frames, the polling and the screen capture', async (_, leave) => {
    const world = await openCurtain()
    await fullscreenSync(world)
    await leave(world)
    world.takeReports()
    const polls = world.count('get_screen_colors_snapshot')
    await vi.advanceTimersByTimeAsync(1000)
    expect(world.takeReports().filter((report) => report[1] === 33)).toEqual([])
    expect(world.count('get_screen_colors_snapshot')).toBe(polls)
    expect(world.count('stop_screen_capture_preview')).toBe(1)
  })

  // A write time that ends no frame on a tick of the 200 ms timer.
  const WRITE_MS = 950

  /** The curtain of a controller whose writes take 950 ms each; its packets asked and taken. */
  async function openSlowCurtain() {
    const line = slowDeviceLine(FAN, WRITE_MS)
    const asked: { at: number; data: number[] }[] = []
    const world = await openCurtain({
      write_to_hid_device_by_serial: (args) => {
        if (args.serialNumber === FAN) asked.push({ at: Date.now(), data: args.data as number[] })
        return line.write(args)
      },
    })
    const start = Date.now()
    const packets = (list: { at: number; data: number[] }[]) =>
      list.filter(({ data }) => data[1] === 33).map(({ at, data }) => [at - start, data[2]])
    return { world, asked: () => packets(asked), taken: () => packets(line.taken) }
  }

  it('sends a slow controller one frame at a time, the next at the first tick after it', async () => {
    const { asked } = await openSlowCurtain()
    const until = 6000
    await vi.advanceTimersByTimeAsync(until)
    // A frame is a packet for port 1, then one for port 3 once the first was taken.
    const expected: number[][] = []
    for (let at = 200; at + 2 * WRITE_MS <= until;) {
      expected.push([at, 1], [at + WRITE_MS, 3])
      at = Math.ceil((at + 2 * WRITE_MS) / 200) * 200
    }
    expect(asked().slice(0, expected.length)).toEqual(expected)
    expect(asked().length).toBeLessThanOrEqual(expected.length + 2)
  })

  it.each(closes)(
    '%s mid-frame lets no packet of a slow controller follow the one in flight',
    async (_, leave) => {
      const { world, taken } = await openSlowCurtain()
      await vi.advanceTimersByTimeAsync(200 + WRITE_MS / 2) // port 1's packet in flight
      await leave(world)
      await vi.advanceTimersByTimeAsync(10_000)
      expect(taken()).toEqual([[200 + WRITE_MS, 1]])
    },
  )

  it('sends nothing to any device after Return, also with another page open', async () => {
    const world = await openCurtain()
    await click(world.wrapper, 'curtain-effect-5')
    await vi.advanceTimersByTimeAsync(300)
    await click(world.wrapper, 'equipment-back')
    await openPageOf(world, 18177)
    world.writes.splice(0)
    await vi.advanceTimersByTimeAsync(2000)
    expect(world.writes).toEqual([])
    expect(vi.getTimerCount()).toBe(0)
  })
})
