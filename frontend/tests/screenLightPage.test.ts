import { enableAutoUnmount, flushPromises, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  openAnsweringWorld,
  openPageOf,
  serialOfPid,
  slowDeviceLine,
  warmUp,
  WARM_UP_TIMEOUT_MS,
  type DeviceWorld,
} from './deviceWorld'
import { NativeError, type Answer } from './helpers'

vi.mock('element-plus', async (importOriginal) => {
  const original = await importOriginal<typeof import('element-plus')>()
  return { ...original, ElMessage: vi.fn() }
})

enableAutoUnmount(afterEach)
vi.setConfig({ testTimeout: 20_000 })
beforeAll(warmUp, WARM_UP_TIMEOUT_MS)

const SCREEN_LIGHT = 65281
const STRIP = serialOfPid(SCREEN_LIGHT)
const COLOUR_LIGHT = 18177
const range = (n: number): number[] => Array.from({ length: n }, (_, i) => i)
// Top, right, bottom and left: the order of a frame's reports.
const EDGE_COMMAND_ORDER = [23, 24, 25, 32]

/** A command answer that arrives only when the test lets it. */
function deferred<T = unknown>() {
  let resolve: (value: T) => void = () => undefined
  let reject: (error: unknown) => void = () => undefined
  const promise = new Promise<T>((yes, no) => {
    resolve = yes
    reject = no
  })
  return { promise, resolve, reject }
}

/** A snapshot of `rows` × `cols` cells, cell i coloured (i, i, i) (numbers above 255 wrap). */
const numberedSnapshot = (rows: number, cols: number) => [
  rows,
  cols,
  range(rows * cols).map((i) => [i & 255, i & 255, i & 255]),
]

/** The groups of an edge report whose cells carry the numbers `cells`. */
const groups = (cells: number[]): number[] =>
  cells.flatMap((cell, k) => [k * 4, k * 4 + 3, cell, cell, cell])

/**
 * The device world with the screen light's own commands: the LED-count read,
 * the capture and the audio commands, each answered from `answers` (a value,
 * a function of the arguments, a promise, or a NativeError).
 */
async function openWorld(answers: Record<string, Answer> = {}) {
  const lastGrid = { rows: 9, cols: 16 }
  const table: Record<string, Answer> = {
    read_from_hid_device_by_serial: [170, 0, 0, 60, 34],
    start_screen_capture_preview: null,
    stop_screen_capture_preview: null,
    get_capture_status: [true, true, null],
    get_screen_colors_snapshot: () => numberedSnapshot(lastGrid.rows, lastGrid.cols),
    toggle_sampling_bounds_display: null,
    start_audio_capture: '音频捕获已启动',
    stop_audio_capture: '音频捕获已停止',
    get_audio_spectrum: [0.01, 0.05, 0.03, 0.02, 0.01, 0.005, 0.002, 0],
    ...answers,
  }
  return openAnsweringWorld(table, ({ name, args }) => {
    if (name !== 'start_screen_capture_preview') return
    lastGrid.rows = Number(args.rows)
    lastGrid.cols = Number(args.cols)
  })
}

type World = Awaited<ReturnType<typeof openWorld>>

async function openScreenLight(answers: Record<string, Answer> = {}): Promise<World> {
  const world = await openWorld(answers)
  await openPageOf(world, SCREEN_LIGHT)
  await flushPromises()
  return world
}

async function click(wrapper: VueWrapper, testid: string): Promise<void> {
  await wrapper.get(`[data-testid="${testid}"]`).trigger('click')
  await flushPromises()
}

const showTab = (world: DeviceWorld, tab: 'capture' | 'color' | 'music') =>
  click(world.wrapper, `screen-tab-${tab}`)

function componentByTestId(wrapper: VueWrapper, name: string, testid: string) {
  const found = wrapper
    .findAllComponents({ name })
    .find((candidate) => candidate.attributes('data-testid') === testid)
  if (!found) throw new Error(`no ${name} ${testid}`)
  return found
}

/** Lets a slider go at a value (sliders send on release, not while dragged). */
async function release(wrapper: VueWrapper, testid: string, value: number): Promise<void> {
  const slider = componentByTestId(wrapper, 'ElSlider', testid)
  slider.vm.$emit('update:modelValue', value)
  slider.vm.$emit('change', value)
  await flushPromises()
}

async function pick(wrapper: VueWrapper, testid: string, value: unknown): Promise<void> {
  const select = componentByTestId(wrapper, 'ElSelect', testid)
  select.vm.$emit('update:modelValue', value)
  select.vm.$emit('change', value)
  await flushPromises()
}

async function flip(wrapper: VueWrapper, testid: string, value: boolean): Promise<void> {
  componentByTestId(wrapper, 'ElSwitch', testid).vm.$emit('update:modelValue', value)
  await flushPromises()
}

/** Runs the clock forward and lets the answers that fall due arrive. */
async function advance(ms: number): Promise<void> {
  await vi.advanceTimersByTimeAsync(ms)
  await flushPromises()
}

beforeEach(() => {
  localStorage.clear()
  vi.spyOn(console, 'log').mockImplementation(() => undefined)
  vi.spyOn(console, 'error').mockImplementation(() => undefined)
  vi.spyOn(console, 'warn').mockImplementation(() => undefined)
  vi.useFakeTimers({
    toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'],
  })
})

afterEach(() => {
  vi.useRealTimers()
  delete window.__native
  document.body.replaceChildren()
})

describe('the page', () => {
  it('opens on the colour tab, reads the LED counts and sends nothing', async () => {
    const world = await openScreenLight()
    expect(world.callsOf('read_from_hid_device_by_serial')).toEqual([
      { serialNumber: STRIP, bufSize: 5, timeoutMs: 1000 },
    ])
    expect(world.wrapper.find('[data-testid="region-tab"]').exists()).toBe(true)
    expect(world.wrapper.get('[data-testid="screen-tab-color"]').classes()).toContain('is-active')
    expect(world.takeReports()).toEqual([])
  })

  it('shows the screen size beside the tabs', async () => {
    const world = await openScreenLight()
    const { width, height } = world.state.screenSize
    expect(width).toBe(window.screen.width)
    expect(height).toBe(window.screen.height)
    expect(world.wrapper.get('[data-testid="screen-resolution"]').text()).toBe(
      `resolution：${width} × ${height}`,
    )
  })

  it('shows only the component of the active tab', async () => {
    const world = await openScreenLight()
    const shown = () =>
      ['capture-tab', 'region-tab', 'music-tab'].filter((id) =>
        world.wrapper.find(`[data-testid="${id}"]`).exists(),
      )
    for (const [tab, id] of [
      ['capture', 'capture-tab'],
      ['music', 'music-tab'],
      ['color', 'region-tab'],
    ] as const) {
      await showTab(world, tab)
      expect(shown()).toEqual([id])
      expect(world.state.activeTab).toBe(tab)
    }
  })

  it.each<[string, Answer, { rows: number; cols: number }]>([
    ['a 60 × 34 strip', [170, 0, 0, 60, 34], { rows: 9, cols: 15 }],
    ['nothing within the time-out', [], { rows: 3, cols: 8 }],
    ['a zero count', [170, 0, 0, 0, 34], { rows: 3, cols: 8 }],
    ['a failed read', new NativeError('设备未连接: x'), { rows: 3, cols: 4 }],
  ])('captures the grid of %s', async (_, answer, grid) => {
    const world = await openScreenLight({ read_from_hid_device_by_serial: answer })
    await showTab(world, 'capture')
    expect(world.callsOf('start_screen_capture_preview')).toEqual([{ ...grid, frequency: 30 }])
  })

  it('logs a failed LED-count read', async () => {
    await openScreenLight({ read_from_hid_device_by_serial: new NativeError('读取失败') })
    expect(console.error).toHaveBeenCalledWith('读取硬件灯珠数量失败:', '读取失败')
  })
})

describe('colour tab', () => {
  type Action = (world: World) => Promise<void>
  it.each<[string, Action, number[][]]>([
    [
      'brightness let go at 75',
      (w) => release(w.wrapper, 'control-brightness', 75),
      [[170, 17, 75]],
    ],
    ['speed let go at 3', (w) => release(w.wrapper, 'control-speed', 3), [[170, 18, 3]]],
    ['line order BGR', (w) => pick(w.wrapper, 'control-line-order', 3), [[170, 21, 3]]],
    ['the third mode card', (w) => click(w.wrapper, 'mode-card-2'), [[170, 20, 2]]],
    ['custom colour #4D22B2', (w) => click(w.wrapper, 'custom-color-2'), [[170, 19, 77, 34, 178]]],
    ['base colour red', (w) => click(w.wrapper, 'base-color-0'), [[170, 19, 255, 0, 0]]],
  ])('%s', async (_, act, reports) => {
    const world = await openScreenLight()
    await act(world)
    expect(world.writes.every((write) => write.serialNumber === STRIP)).toBe(true)
    expect(world.takeReports()).toEqual(reports)
  })

  it('marks the clicked mode card and keeps the slider ranges', async () => {
    const world = await openScreenLight()
    await click(world.wrapper, 'mode-card-2')
    expect(world.state.lightMode).toBe(2)
    expect(world.wrapper.get('[data-testid="mode-card-2"]').classes()).toContain('is-selected')
    const bounds = (id: string) => {
      const slider = componentByTestId(world.wrapper, 'ElSlider', id)
      return [slider.props('min'), slider.props('max'), slider.props('showTooltip')]
    }
    expect(bounds('control-brightness')).toEqual([1, 100, false])
    expect(bounds('control-speed')).toEqual([3, 100, false])
  })

  it('throttles picked colours to one report per 200 ms, the last colour included', async () => {
    const world = await openScreenLight()
    const start = Date.now()
    await click(world.wrapper, 'base-color-0')
    await click(world.wrapper, 'base-color-1')
    await click(world.wrapper, 'base-color-2')
    await advance(400)
    expect(world.writes.map((write) => [write.at - start, write.data])).toEqual([
      [0, [170, 19, 255, 0, 0]],
      [200, [170, 19, 0, 0, 255]],
    ])
  })
})

/** Opens the capture tab and lets the start and the status check run. */
async function startCapture(world: World): Promise<void> {
  await showTab(world, 'capture')
  await advance(500)
}

describe('capture tab', () => {
  it('starts, checks after 500 ms, then sends the four edges of every snapshot', async () => {
    const world = await openScreenLight()
    await showTab(world, 'capture')
    expect(world.callsOf('start_screen_capture_preview')).toEqual([
      { rows: 9, cols: 15, frequency: 30 },
    ])
    await advance(499)
    expect(world.callsOf('get_capture_status')).toEqual([])
    await advance(1)
    expect(world.callsOf('get_capture_status')).toHaveLength(1)
    expect(world.callsOf('get_screen_colors_snapshot')).toEqual([])

    await advance(100)
    expect(world.callsOf('get_screen_colors_snapshot')).toHaveLength(1)
    expect(world.takeReports()).toEqual([
      [170, 23, ...groups(range(15))],
      [170, 24, ...groups(range(9).map((row) => row * 15 + 14))],
      [170, 25, ...groups(range(15).map((col) => 134 - col))],
      [170, 32, ...groups(range(9).map((row) => (8 - row) * 15))],
    ])
    await advance(300)
    expect(world.callsOf('get_screen_colors_snapshot')).toHaveLength(4)
    expect(world.writes.every((write) => write.serialNumber === STRIP)).toBe(true)
  })

  it('begins the top edge with the top-right cell when the direction is reversed', async () => {
    const world = await openScreenLight()
    await startCapture(world)
    await flip(world.wrapper, 'control-entering-direction', true)
    expect(world.state.reverseDirection).toBe(true)
    await advance(100)
    const [top, right] = world.takeReports()
    expect(top?.slice(0, 7)).toEqual([170, 23, 0, 3, 14, 14, 14])
    expect(right?.slice(0, 7)).toEqual([170, 24, 0, 3, 134, 134, 134])
  })

  it('restarts with the new frequency and grid, and toggles the overlay with the switch', async () => {
    const world = await openScreenLight()
    await startCapture(world)
    world.forget()
    await pick(world.wrapper, 'control-frequency', '120')
    expect(world.callsOf('start_screen_capture_preview')).toEqual([
      { rows: 9, cols: 15, frequency: 120 },
    ])
    await flip(world.wrapper, 'control-region', true)
    expect(world.callsOf('toggle_sampling_bounds_display')).toEqual([{ show: true }])

    // The native side answers another grid: the tab follows it and asks again.
    world.table.get_screen_colors_snapshot = numberedSnapshot(4, 4)
    world.forget()
    await advance(100)
    expect(world.callsOf('start_screen_capture_preview')).toEqual([
      { rows: 4, cols: 4, frequency: 120 },
    ])
  })

  it('takes the LED counts that arrive after the start', async () => {
    const read = deferred()
    const world = await openScreenLight({ read_from_hid_device_by_serial: () => read.promise })
    await startCapture(world)
    read.resolve([170, 0, 0, 60, 34])
    await flushPromises()
    expect(world.callsOf('start_screen_capture_preview')).toEqual([
      { rows: 3, cols: 8, frequency: 30 },
      { rows: 9, cols: 15, frequency: 30 },
    ])
  })

  it('takes the LED counts that arrive during the start wait', async () => {
    const read = deferred()
    const world = await openScreenLight({ read_from_hid_device_by_serial: () => read.promise })
    await showTab(world, 'capture')
    await advance(200)
    read.resolve([170, 0, 0, 60, 34])
    await flushPromises()
    expect(world.callsOf('start_screen_capture_preview')).toEqual([
      { rows: 3, cols: 8, frequency: 30 },
      { rows: 9, cols: 15, frequency: 30 },
    ])
    await advance(300 + 100)
    // 15 groups along the top and bottom, 9 along the sides.
    expect(world.takeReports().map((report) => report.length)).toEqual([77, 47, 77, 47])
  })

  it('restarts with a frequency chosen during the start wait', async () => {
    const world = await openScreenLight()
    await showTab(world, 'capture')
    await advance(100)
    await pick(world.wrapper, 'control-frequency', '120')
    expect(world.callsOf('start_screen_capture_preview')).toEqual([
      { rows: 9, cols: 15, frequency: 30 },
      { rows: 9, cols: 15, frequency: 120 },
    ])
  })

  /**
   * The native capture as the commands see it: a start makes it run, a stop
   * ends it (its effect landing `stopDelayMs` after the call), and every
   * snapshot while it runs is a new frame whose cells all carry the frame's
   * number.
   */
  function nativeCapture(stopDelayMs: number) {
    const capture = { running: false, frame: 0 }
    const answers: Record<string, Answer> = {
      start_screen_capture_preview: () => {
        capture.running = true
        return null
      },
      stop_screen_capture_preview: () => {
        const stop = () => (capture.running = false)
        if (stopDelayMs > 0) setTimeout(stop, stopDelayMs)
        else stop()
        return null
      },
      get_capture_status: () => [capture.running, capture.running, null],
      get_screen_colors_snapshot: () => {
        if (capture.running) capture.frame += 1
        const cell = [capture.frame, capture.frame, capture.frame]
        return [9, 15, range(135).map(() => cell)]
      },
    }
    return { capture, answers }
  }

  it.each([
    ['before the new start', 0],
    ['after the new start', 60],
  ])(
    'keeps the strip moving after capture, colour, capture within 150 ms, the stop landing %s',
    async (_, stopDelayMs) => {
      const { capture, answers } = nativeCapture(stopDelayMs)
      const world = await openScreenLight(answers)
      await showTab(world, 'capture')
      await advance(50)
      await showTab(world, 'color')
      expect(world.callsOf('stop_screen_capture_preview')).toHaveLength(1) // at once
      await advance(50)
      await showTab(world, 'capture')
      await advance(1000)
      expect(capture.running).toBe(true)
      world.takeReports()
      await advance(300)
      const tops = world.takeReports().filter((report) => report[1] === 23)
      // Three new frames, each sent with its own colour.
      expect(tops.map((report) => report[4])).toEqual([1, 2, 3].map((k) => capture.frame - 3 + k))
      expect(world.callsOf('stop_screen_capture_preview')).toHaveLength(1)
    },
  )

  it('leaves the overlay as it is when the tab goes', async () => {
    const world = await openScreenLight()
    await startCapture(world)
    await flip(world.wrapper, 'control-region', true)
    await showTab(world, 'color')
    expect(world.callsOf('toggle_sampling_bounds_display')).toEqual([{ show: true }])
    expect(world.callsOf('stop_screen_capture_preview')).toHaveLength(1)
  })

  it.each<[string, Record<string, Answer>, string, unknown[]]>([
    [
      'a capture thread that has already ended',
      { get_capture_status: [true, false, null] },
      '屏幕捕获后台线程未启动',
      [],
    ],
    [
      'a start that fails',
      {
        start_screen_capture_preview: new NativeError('poisoned lock: another task failed inside'),
      },
      '启动屏幕捕获失败:',
      ['poisoned lock: another task failed inside'],
    ],
  ])('sends nothing after %s', async (_, answers, message, extra) => {
    const world = await openScreenLight(answers)
    await startCapture(world)
    await advance(1000)
    expect(console.error).toHaveBeenCalledWith(message, ...extra)
    expect(world.callsOf('get_screen_colors_snapshot')).toEqual([])
    expect(world.takeReports()).toEqual([])
  })

  it('writes a failed start to the native log', async () => {
    const world = await openScreenLight({
      start_screen_capture_preview: new NativeError('poisoned lock: another task failed inside'),
    })
    await startCapture(world)
    expect(world.callsOf('log_from_frontend')).toEqual([
      {
        level: 'error',
        message: '启动屏幕捕获失败: poisoned lock: another task failed inside',
        target: 'Screenbacklight.capture',
      },
    ])
    expect(world.callsOf('get_capture_status')).toEqual([])
  })

  it('goes on after a failed status check and a failed snapshot', async () => {
    let snapshots = 0
    const world = await openScreenLight({
      get_capture_status: new NativeError('poisoned lock: another task failed inside'),
      get_screen_colors_snapshot: () =>
        (snapshots += 1) === 1
          ? new NativeError('获取屏幕颜色快照失败: x')
          : numberedSnapshot(9, 15),
    })
    await startCapture(world)
    expect(console.error).toHaveBeenCalledWith(
      '检查捕获状态失败:',
      'poisoned lock: another task failed inside',
    )
    await advance(100)
    expect(console.error).toHaveBeenCalledWith('获取屏幕颜色快照失败:', '获取屏幕颜色快照失败: x')
    expect(world.takeReports()).toEqual([])
    await advance(100)
    expect(world.takeReports()).toHaveLength(4)
  })

  it('draws the border cells on a canvas of the screen size', async () => {
    const world = await openScreenLight()
    world.state.screenSize = { width: 150, height: 90 }
    await startCapture(world)
    await advance(100)
    const canvas = world.wrapper.get('[data-testid="capture-preview"]').element as HTMLCanvasElement
    expect([canvas.width, canvas.height]).toEqual([150, 90])
  })
})

describe('the capture preview', () => {
  /** A 2D context that notes every fill (colour, position, size) and counts the clears. */
  function recordingContext() {
    const drawn = { fills: [] as string[], clears: 0 }
    const context = {
      fillStyle: '',
      fillRect(x: number, y: number, width: number, height: number) {
        drawn.fills.push(`${context.fillStyle} ${x},${y} ${width}x${height}`)
      },
      clearRect() {
        drawn.clears += 1
      },
    }
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(context as never)
    return () => {
      const taken = { fills: drawn.fills.splice(0), clears: drawn.clears }
      drawn.clears = 0
      return taken
    }
  }

  const hexOf = (grey: number) => `#${grey.toString(16).padStart(2, '0').repeat(3)}`

  /** Every border cell of a grid over the screen, the last column and row reaching its edges. */
  function borderFills(rows: number, cols: number, width: number, height: number, grey: number[]) {
    const [cellWidth, cellHeight] = [Math.floor(width / cols), Math.floor(height / rows)]
    const fills: string[] = []
    for (let row = 0; row < rows; row += 1) {
      for (let col = 0; col < cols; col += 1) {
        if (row > 0 && row < rows - 1 && col > 0 && col < cols - 1) continue
        const [x, y] = [col * cellWidth, row * cellHeight]
        const w = col === cols - 1 ? width - x : cellWidth
        const h = row === rows - 1 ? height - y : cellHeight
        fills.push(`${hexOf(grey[row * cols + col] as number)} ${x},${y} ${w}x${h}`)
      }
    }
    return fills
  }

  it('repaints only the cells that changed, and every border cell after a grid change', async () => {
    const take = recordingContext()
    const grey = range(135)
    const grid = { rows: 9, cols: 15 }
    const world = await openScreenLight({
      get_screen_colors_snapshot: () => [
        grid.rows,
        grid.cols,
        grey.slice(0, grid.rows * grid.cols).map((g) => [g, g, g]),
      ],
    })
    world.state.screenSize = { width: 155, height: 93 }
    await startCapture(world)
    await advance(100)
    take() // the first snapshot is drawn on a canvas that then takes the screen's size
    await advance(100)
    expect(take().fills).toEqual(borderFills(9, 15, 155, 93, grey))

    await advance(100)
    expect(take()).toEqual({ fills: [], clears: 0 })

    grey[16] = 200 // inside: never drawn
    grey[15] = 201 // row 1, column 0
    await advance(100)
    expect(take()).toEqual({ fills: ['#c9c9c9 0,10 10x10'], clears: 0 })

    Object.assign(grid, { rows: 3, cols: 4 })
    await advance(100)
    expect(take().fills).toEqual(borderFills(3, 4, 155, 93, grey))
    await advance(100)
    expect(take().fills).toEqual(borderFills(3, 4, 155, 93, grey))
    await advance(100)
    expect(take()).toEqual({ fills: [], clears: 0 })
  })
})

describe('music tab', () => {
  it('polls the spectrum every 100 ms and sends four edge reports per answer', async () => {
    const world = await openScreenLight({ read_from_hid_device_by_serial: new NativeError('x') })
    await showTab(world, 'music')
    expect(world.callsOf('start_audio_capture')).toHaveLength(1)
    await advance(99)
    expect(world.callsOf('get_audio_spectrum')).toEqual([])
    await advance(1)
    expect(world.callsOf('get_audio_spectrum')).toHaveLength(1)
    const reports = world.takeReports()
    expect(reports.map((report) => [report[1], report.length])).toEqual([
      [23, 22],
      [24, 17],
      [25, 22],
      [32, 17],
    ])
    expect(world.wrapper.findAll('.led-pixel.full').length).toBeGreaterThan(0)
    await advance(200)
    expect(world.callsOf('get_audio_spectrum')).toHaveLength(3)
    expect(world.writes.every((write) => write.serialNumber === STRIP)).toBe(true)
  })

  it('touches only the pixels whose state changed, so a pixel glows once when it becomes full', async () => {
    const loud = [0.01, 0.05, 0.03, 0.02, 0.01, 0.005, 0.002, 0]
    const other = [0.05, 0.01, 0.03, 0.02, 0.04, 0.005, 0.002, 0.01]
    const answers = [loud, loud, other, other]
    let answered = 0
    const world = await openScreenLight({
      get_audio_spectrum: () => answers[answered++] ?? other,
    })
    await showTab(world, 'music')
    const board = world.wrapper.get('[data-testid="music-bars"]').element
    const pixels = [...board.querySelectorAll<HTMLElement>('.led-pixel')]
    const looks = () => pixels.map((pixel) => `${pixel.className}|${pixel.style.cssText}`)
    const touched: { pixel: HTMLElement; what: string | null; before: string | null }[] = []
    const observer = new MutationObserver((records) => {
      for (const record of records)
        touched.push({
          pixel: record.target as HTMLElement,
          what: record.attributeName,
          before: record.oldValue,
        })
    })
    observer.observe(board, {
      subtree: true,
      childList: true,
      attributes: true,
      attributeOldValue: true,
    })
    const frame = async () => {
      const before = looks()
      await advance(100)
      await Promise.resolve() // the observer's records
      const after = looks()
      const changed = pixels.filter((_, i) => before[i] !== after[i])
      const records = touched.splice(0)
      return { before, changed, records }
    }

    const first = await frame()
    expect(first.changed.length).toBeGreaterThan(0)
    expect(pixels.filter((pixel) => pixel.classList.contains('full')).length).toBeGreaterThan(0)
    expect(pixels.some((pixel) => pixel.classList.contains('partial'))).toBe(true)
    expect(new Set(first.records.map(({ pixel }) => pixel))).toEqual(new Set(first.changed))

    const same = await frame()
    expect(same.records).toEqual([])

    const next = await frame()
    expect(next.changed.length).toBeGreaterThan(0)
    expect(new Set(next.records.map(({ pixel }) => pixel))).toEqual(new Set(next.changed))
    // A pixel that is full now and was re-classed was not full before.
    for (const { pixel, what, before } of next.records) {
      if (what === 'class' && pixel.classList.contains('full')) expect(before).not.toContain('full')
    }
    const stayedFull = pixels.filter(
      (pixel, i) => next.before[i]?.includes('full') && pixel.classList.contains('full'),
    )
    expect(stayedFull.length).toBeGreaterThan(0)
    expect(next.records.filter(({ pixel }) => stayedFull.includes(pixel))).toEqual([])
    observer.disconnect()
  })

  it('shows 24 bars of 10 pixels in three bands, all off in silence, and still lights the edges', async () => {
    const world = await openScreenLight({ get_audio_spectrum: [0, 0, 0, 0, 0, 0, 0, 0] })
    await showTab(world, 'music')
    await advance(100)
    const bars = world.wrapper.findAll('[data-testid^="music-bar-"]')
    expect(bars).toHaveLength(24)
    expect(bars.map((bar) => bar.findAll('.led-pixel.off').length)).toEqual(range(24).map(() => 10))
    const band = (name: string) => bars.filter((bar) => bar.classes().includes(name)).length
    expect([band('low-band'), band('mid-band'), band('high-band')]).toEqual([7, 8, 9])
    expect(world.takeReports()).toHaveLength(4)
  })

  it('skips failed and empty spectrum answers and tries again', async () => {
    let answers = 0
    const world = await openScreenLight({
      get_audio_spectrum: () =>
        [new NativeError('poisoned lock: another task failed inside'), [], [0.1]][answers++] ?? [
          0.1,
        ],
    })
    await showTab(world, 'music')
    await advance(200)
    expect(world.takeReports()).toEqual([])
    await advance(100)
    expect(world.takeReports()).toHaveLength(4)
  })

  it.each<[string, Record<string, Answer>]>([
    [
      'fails',
      { start_audio_capture: new NativeError('poisoned lock: another task failed inside') },
    ],
    ['does not answer within 1000 ms', { start_audio_capture: () => new Promise(() => undefined) }],
  ])('stays still when the start %s, and leaving sends no stop', async (_, answers) => {
    const world = await openScreenLight(answers)
    await showTab(world, 'music')
    await advance(1500)
    expect(world.callsOf('get_audio_spectrum')).toEqual([])
    await showTab(world, 'color')
    expect(world.callsOf('stop_audio_capture')).toEqual([])
    expect(world.takeReports()).toEqual([])
  })

  it.each([
    { afterMs: 990, polls: true },
    { afterMs: 1010, polls: false },
  ])(
    'polls after a start that answers after $afterMs ms: $polls (the start waits 1000 ms)',
    async ({ afterMs, polls }) => {
      const world = await openScreenLight({
        start_audio_capture: () =>
          new Promise((resolve) => setTimeout(() => resolve('音频捕获已启动'), afterMs)),
      })
      await showTab(world, 'music')
      await advance(1500)
      expect(world.callsOf('get_audio_spectrum').length > 0).toBe(polls)
    },
  )

  it('stops at once when left during the start, and a late start begins no poll', async () => {
    const start = deferred()
    const world = await openScreenLight({ start_audio_capture: () => start.promise })
    await showTab(world, 'music')
    await showTab(world, 'capture')
    expect(world.callsOf('stop_audio_capture')).toHaveLength(1)
    start.resolve('音频捕获已启动')
    await advance(500)
    expect(world.callsOf('get_audio_spectrum')).toEqual([])
  })
})

describe('leaving the page', () => {
  type Leave = (world: World) => Promise<void>
  const leaves: [string, Leave][] = [
    ['Return', (w) => click(w.wrapper, 'equipment-back')],
    [
      'Return and another device',
      async (w) => {
        await click(w.wrapper, 'equipment-back')
        await openPageOf(w, COLOUR_LIGHT)
      },
    ],
  ]

  it.each(leaves)('stops the capture poll on %s', async (_, leave) => {
    const world = await openScreenLight()
    await startCapture(world)
    await advance(100)
    world.forget()
    world.takeReports()
    await leave(world)
    expect(world.callsOf('stop_screen_capture_preview')).toHaveLength(1)
    await advance(1000)
    expect(world.callsOf('get_screen_colors_snapshot')).toEqual([])
    expect(world.takeReports()).toEqual([])
  })

  it.each(leaves)('stops the music poll on %s', async (_, leave) => {
    const world = await openScreenLight()
    await showTab(world, 'music')
    await advance(100)
    world.forget()
    world.takeReports()
    await leave(world)
    expect(world.callsOf('stop_audio_capture')).toHaveLength(1)
    await advance(1000)
    expect(world.callsOf('get_audio_spectrum')).toEqual([])
    expect(world.takeReports()).toEqual([])
  })

  const toColourTab: [string, Leave] = ['a switch to the colour tab', (w) => showTab(w, 'color')]
  const inFlight = [...leaves, toColourTab].flatMap(([how, leave]) =>
    (['capture', 'music'] as const).map((tab) => [tab, how, leave] as const),
  )
  it.each(inFlight)(
    'lets no %s answer in flight reach a device after %s',
    async (tab, _, leave) => {
      const answer = deferred()
      const world = await openScreenLight({
        get_screen_colors_snapshot: () => answer.promise,
        get_audio_spectrum: () => answer.promise,
      })
      await showTab(world, tab)
      await advance(tab === 'capture' ? 600 : 100) // one poll asked, not answered yet
      await leave(world)
      answer.resolve(tab === 'capture' ? numberedSnapshot(9, 15) : [0.1, 0.1, 0.1, 0.1])
      await advance(500)
      expect(world.takeReports()).toEqual([])
    },
  )

  it('stops a capture whose start is still waiting for its status check', async () => {
    const world = await openScreenLight()
    await showTab(world, 'capture')
    await advance(200)
    await click(world.wrapper, 'equipment-back')
    expect(world.callsOf('stop_screen_capture_preview')).toHaveLength(1) // at once
    await advance(1000)
    expect(world.callsOf('stop_screen_capture_preview')).toHaveLength(1)
    expect(world.callsOf('get_screen_colors_snapshot')).toEqual([])
    expect(world.takeReports()).toEqual([])
  })
})

describe('a stream to a strip that takes 900 ms a write', () => {
  const WRITE_MS = 900
  const BLUE = [170, 19, 0, 0, 255]
  // The first frame: the capture tab's first snapshot comes 100 ms after the
  // status check at 500 ms, the music tab's first levels 100 ms after it opens.
  const FIRST_FRAME_MS = { capture: 600, music: 100 } as const

  /** The page of a strip whose writes take `writeMs` each, in a line as the host keeps it. */
  async function openSlowStrip(writeMs = WRITE_MS) {
    const strip = slowDeviceLine(STRIP, writeMs)
    const asked: { at: number; data: number[] }[] = []
    const world = await openScreenLight({
      write_to_hid_device_by_serial: (args: Record<string, unknown>) => {
        if (args.serialNumber === STRIP) asked.push({ at: Date.now(), data: args.data as number[] })
        return strip.write(args)
      },
    })
    const start = Date.now()
    /** What the strip took (report id and command), with the time from the start. */
    const taken = () => strip.taken.map(({ at, data }) => [at - start, data.slice(0, 2)])
    return { world, strip, asked, start, taken }
  }

  type Leave = (world: World) => Promise<void>
  const leaves: [string, Leave][] = [
    ['a switch to the colour tab', (w) => showTab(w, 'color')],
    ['Return', (w) => click(w.wrapper, 'equipment-back')],
    [
      'Return and another device',
      async (w) => {
        await click(w.wrapper, 'equipment-back')
        await openPageOf(w, COLOUR_LIGHT)
      },
    ],
    [
      'the strip unplugged',
      async (w) => {
        w.listed.devices = w.listed.devices.filter((device) => device.serial_number !== STRIP)
        await w.rescan()
      },
    ],
  ]
  const stops = (['capture', 'music'] as const).flatMap((tab) =>
    leaves.map(([how, leave]) => [tab, how, leave] as const),
  )

  it.each(stops)(
    'sends no %s report after the one in flight when stopped mid-frame by %s',
    async (tab, _, leave) => {
      const { world, taken } = await openSlowStrip()
      const first = FIRST_FRAME_MS[tab]
      await showTab(world, tab)
      // The top edge is taken after one write; the right edge is in flight.
      await advance(first + WRITE_MS + WRITE_MS / 2)
      await leave(world)
      await advance(10_000)
      expect(taken()).toEqual([
        [first + WRITE_MS, [170, 23]],
        [first + 2 * WRITE_MS, [170, 24]],
      ])
    },
  )

  it.each(['capture', 'music'] as const)(
    'takes a colour clicked after the %s tab was left mid-frame as its last report',
    async (tab) => {
      const { world, strip, taken } = await openSlowStrip()
      const first = FIRST_FRAME_MS[tab]
      await showTab(world, tab)
      await advance(first + WRITE_MS + WRITE_MS / 2)
      await showTab(world, 'color')
      await click(world.wrapper, 'base-color-2')
      await advance(10_000)
      // Blue waits only for the right edge in flight.
      expect(taken()).toEqual([
        [first + WRITE_MS, [170, 23]],
        [first + 2 * WRITE_MS, [170, 24]],
        [first + 3 * WRITE_MS, [170, 19]],
      ])
      expect(strip.taken.at(-1)?.data).toEqual(BLUE)
    },
  )

  it.each(['capture', 'music'] as const)(
    'begins no %s frame while the last one is on its way, and the next at the first tick after it',
    async (tab) => {
      // A write time that ends no frame on a tick of the 100 ms timer.
      const writeMs = 930
      const { world, asked, start } = await openSlowStrip(writeMs)
      await showTab(world, tab)
      const until = 12_000
      await advance(until)
      // Each report is asked when the one before it was taken; a frame's
      // first report at the first tick after the frame before it ended.
      const expected: [number, number][] = []
      for (let at = FIRST_FRAME_MS[tab]; at + 4 * writeMs <= until;) {
        for (const [k, command] of EDGE_COMMAND_ORDER.entries()) {
          expected.push([at + k * writeMs, command])
        }
        at = Math.ceil((at + 4 * writeMs) / 100) * 100
      }
      const seen = asked.map(({ at, data }) => [at - start, data[1]])
      expect(seen.slice(0, expected.length)).toEqual(expected)
      expect(seen.length).toBeLessThanOrEqual(expected.length + 4)
      // The preview goes on at every tick meanwhile.
      const polls = tab === 'capture' ? 'get_screen_colors_snapshot' : 'get_audio_spectrum'
      expect(world.count(polls)).toBe(Math.floor((until - FIRST_FRAME_MS[tab]) / 100) + 1)
    },
  )
})

describe('a stream to a strip that answers at once', () => {
  it.each([
    ['capture', 600],
    ['music', 100],
  ] as const)(
    "sends the %s tab's four edges at every tick, and a colour after it as the last report",
    async (tab, first) => {
      const world = await openScreenLight()
      const start = Date.now()
      await showTab(world, tab)
      await advance(first + 900)
      // Ten frames a second, each the four edges in order at its tick.
      expect(world.writes.map((write) => [write.at - start, write.data[1]])).toEqual(
        range(10).flatMap((k) => EDGE_COMMAND_ORDER.map((command) => [first + 100 * k, command])),
      )
      await showTab(world, 'color')
      await click(world.wrapper, 'base-color-2')
      await advance(1000)
      expect(world.writes.at(-1)?.data).toEqual([170, 19, 0, 0, 255])
      expect(world.writes.filter((write) => write.data[1] !== 19)).toHaveLength(40)
    },
  )
})
