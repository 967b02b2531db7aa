import { enableAutoUnmount, flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { GaugeChart, LineChart, PieChart } from 'echarts/charts'
import { GridComponent, TooltipComponent } from 'echarts/components'
import { init, use, type EChartsCoreOption } from 'echarts/core'
import { SVGRenderer } from 'echarts/renderers'
import ElementPlus, { ElMessage } from 'element-plus'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope, nextTick, ref } from 'vue'
import Animation from 'zrender/lib/animation/Animation.js'
import {
  initialClockHistory,
  initialCpuData,
  initialFanData,
  initialGpuData,
  initialMainboardData,
  initialMemoryData,
  useHardwareMonitor,
  type FanData,
  type MainboardFan,
} from '@/composables/useHardwareMonitor'
import { useWhileShown } from '@/composables/useWhileShown'
import { i18n, setInterfaceLocale } from '@/locales'
import { useSettingsStore } from '@/stores/settings'
import DashboardChart from '@/views/hardwareMonitor/components/DashboardChart.vue'
import { fanPeriod, fanSpins, NAME_CLICK_DELAY_MS } from '@/views/hardwareMonitor/dashboard'
import HardwareMonitor from '@/views/hardwareMonitor/index.vue'
import { activeStoreRegistry, installFakeBridge } from './helpers'

vi.mock('element-plus', async (importOriginal) => {
  const original = await importOriginal<typeof import('element-plus')>()
  return { ...original, ElMessage: vi.fn() }
})

enableAutoUnmount(afterEach)

const monitor = useHardwareMonitor()

const BOARD_FANS: MainboardFan[] = [
  { name: 'CPU Fan', value: 900.4, hardware: 'B550_CPU Fan' },
  { name: 'Pump', value: 1500.6, hardware: 'B550_Pump' },
]
const KEYS = ['B550_CPU Fan__0', 'B550_Pump__1'] as const

function fanData(gpuSpeed: number | undefined, boardFans: MainboardFan[] = []): FanData {
  return {
    gpu:
      gpuSpeed === undefined
        ? { hasData: false, maxSpeed: 0, percentage: 0 }
        : {
            hasData: true,
            maxSpeed: gpuSpeed,
            percentage: Math.min(100, Math.round(gpuSpeed / 50)),
          },
    mainboard: {
      hasData: boardFans.length > 0,
      fans: boardFans,
      maxSpeed: Math.max(0, ...boardFans.map((fan) => fan.value)),
      selectedFan: boardFans.length > 0 ? KEYS[0] : '',
    },
  }
}

function resetMonitor(): void {
  monitor.static_hardwareData.value = undefined
  monitor.mainboardData.value = initialMainboardData()
  monitor.gpuData.value = initialGpuData()
  monitor.cpuData.value = initialCpuData()
  monitor.memoryData.value = initialMemoryData()
  monitor.fanData.value = initialFanData()
  monitor.cpuClockHistory.value = initialClockHistory()
  monitor.selectedFanType.value = 'gpu'
}

let wrapper: VueWrapper

async function openDashboard(): Promise<void> {
  wrapper = mount(HardwareMonitor, {
    global: { plugins: [ElementPlus, i18n] },
    attachTo: document.body,
  })
  await flushPromises()
}

const byTestId = (id: string): HTMLElement | null =>
  document.body.querySelector<HTMLElement>(`[data-testid="${id}"]`)
const text = (id: string): string | undefined => byTestId(id)?.textContent?.trim()

async function click(id: string): Promise<void> {
  byTestId(id)?.click()
  await flushPromises()
}

const dialogShown = (): boolean => {
  const dialog = byTestId('fan-dialog')?.closest<HTMLElement>('.el-overlay')
  return dialog !== null && dialog !== undefined && dialog.style.display !== 'none'
}

/** The options of the charts in one card, in the order they are drawn. */
function chartOptions(cardId: string) {
  return wrapper
    .findAllComponents(DashboardChart)
    .filter((chart) => chart.element.closest(`[data-testid="${cardId}"]`) !== null)
    .map((chart) => chart.props('option') as Record<string, unknown>)
}

function must<T>(value: T | null | undefined, what: string): T {
  if (value === null || value === undefined) throw new Error(`no ${what}`)
  return value
}

const chartOption = (cardId: string, index: number): Record<string, unknown> =>
  must(chartOptions(cardId)[index], `chart ${index} of ${cardId}`)

interface Slice {
  value: number
  itemStyle?: { color: string }
}

interface Series {
  name?: string
  data: unknown[]
}

const seriesOf = (option: Record<string, unknown>): Series =>
  must((option.series as Series[])[0], 'series')

const formatterOf = (option: Record<string, unknown>) =>
  (option.tooltip as { formatter: (params: unknown) => string }).formatter

const inputOf = (id: string): HTMLInputElement => must(byTestId(id) as HTMLInputElement | null, id)

beforeEach(() => {
  localStorage.clear()
  activeStoreRegistry()
  installFakeBridge({ log_from_frontend: null })
  setInterfaceLocale('en')
  resetMonitor()
  vi.mocked(ElMessage).mockClear()
})

afterEach(() => {
  delete window.__native
  vi.useRealTimers()
  document.body.innerHTML = ''
})

describe('the names on the cards', () => {
  it.each([
    ['nothing yet', undefined, {}, ['unknown', 'unknown', 'unknown', 'unknown']],
    ['static facts of another shape', {}, {}, ['unknown', 'unknown', 'unknown', 'unknown']],
    [
      'static facts without a motherboard',
      { cpu: { name: 'Static CPU' }, gpu: [{ name: 'Static GPU' }], motherboard: null },
      {},
      ['unknown', 'unknown', 'Static CPU', 'Static GPU'],
    ],
    [
      'a static motherboard',
      { motherboard: { manufacturer: 'Static Maker', product: 'Static Board' } },
      {},
      ['Static Board', 'Static Maker', 'unknown', 'unknown'],
    ],
    [
      'live names over static ones',
      {
        cpu: { name: 'Static CPU' },
        gpu: [{ name: 'Static GPU' }],
        motherboard: { manufacturer: 'Static Maker', product: 'Static Board' },
      },
      { board: 'Live Board', maker: 'Live Maker', cpu: 'Live CPU', gpu: 'GPU' },
      ['Live Board', 'Live Maker', 'Live CPU', 'GPU'],
    ],
  ])('with %s', async (_case, facts, live, expected) => {
    monitor.static_hardwareData.value = facts as never
    const names = live as Partial<Record<'board' | 'maker' | 'cpu' | 'gpu', string>>
    monitor.mainboardData.value = { name: names.board ?? '', manufacturer: names.maker ?? '' }
    monitor.cpuData.value = { ...initialCpuData(), name: names.cpu ?? '' }
    monitor.gpuData.value = { ...initialGpuData(), name: names.gpu ?? '' }
    await openDashboard()
    expect(['mainboard-model', 'mainboard-vendor', 'cpu-name', 'gpu-name'].map(text)).toEqual(
      expected,
    )
  })
})

describe('the fan card', () => {
  it.each([
    ['a GPU fan at 2500 rpm', fanData(2500), 'gpu', 'gpu', '2500 RPM', '50%', true, '1.1'],
    ['a GPU fan at 0 rpm', fanData(0), 'gpu', 'gpu', '0 RPM', '0%', false, '1.5'],
    ['no fan at all', fanData(undefined), 'mainboard', 'gpu', 'noData', '0%', false, '1.5'],
    [
      'only mainboard fans',
      fanData(undefined, BOARD_FANS),
      'gpu',
      'mainboard',
      '900 RPM',
      '18%',
      true,
      '1.4',
    ],
    [
      'both sources and a stored mainboard choice',
      fanData(2500, BOARD_FANS),
      'mainboard',
      'mainboard',
      '900 RPM',
      '18%',
      true,
      '1.4',
    ],
    ['a GPU fan at 9000 rpm', fanData(9000), 'gpu', 'gpu', '9000 RPM', '100%', true, '0.1'],
    [
      'both sources and a stored GPU choice',
      fanData(2500, BOARD_FANS),
      'gpu',
      'gpu',
      '2500 RPM',
      '50%',
      true,
      '1.1',
    ],
  ])('with %s', async (_case, fans, stored, shown, speed, percent, spinning, period) => {
    useSettingsStore().setSelectedFanType(stored)
    monitor.fanData.value = fans
    await openDashboard()
    const selected = byTestId(`fan-source-${shown}`)
    expect(selected?.classList.contains('is-selected')).toBe(true)
    expect(text('fan-speed')).toBe(speed)
    expect(text('fan-percentage')).toBe(percent)
    expect(byTestId('fan-picture')?.dataset.spinning).toBe(String(spinning))
    expect(byTestId('fan-picture')?.dataset.period).toBe(period)
  })

  it('dims a source without data and follows new readings', async () => {
    await openDashboard()
    expect(byTestId('fan-source-gpu')?.classList.contains('is-disabled')).toBe(true)
    expect(byTestId('fan-source-mainboard')?.classList.contains('is-disabled')).toBe(true)
    monitor.fanData.value = fanData(undefined, BOARD_FANS)
    await flushPromises()
    expect(byTestId('fan-source-mainboard')?.classList.contains('is-selected')).toBe(true)
    expect(byTestId('fan-source-mainboard')?.classList.contains('is-disabled')).toBe(false)
    expect(text('fan-speed')).toBe('900 RPM')
  })

  it.each([
    ['fan-source-gpu', fanData(undefined, BOARD_FANS), 'noDetectedGPUFandata'],
    ['fan-source-mainboard', fanData(2500), 'noDetectedMontherBoardFan'],
  ])('warns for 1.5 s when %s has no data', async (button, fans, message) => {
    monitor.fanData.value = fans
    await openDashboard()
    await click(button)
    expect(vi.mocked(ElMessage)).toHaveBeenCalledWith({ type: 'warning', message, duration: 1500 })
    expect(dialogShown()).toBe(false)
    expect(useSettingsStore().selectedFanType).toBe('gpu')
  })

  it("picks the GPU as the devices' fan source", async () => {
    const settings = useSettingsStore()
    settings.setSelectedFanType('mainboard')
    monitor.fanData.value = fanData(2500, BOARD_FANS)
    await openDashboard()
    await click('fan-source-gpu')
    expect(settings.selectedFanType).toBe('gpu')
    expect(monitor.selectedFanType.value).toBe('gpu')
    expect(text('fan-speed')).toBe('2500 RPM')
  })

  it.each([
    [0, 1.5],
    [100, 1.6],
    [500, 1.5],
    [2500, 1.1],
    [5000, 0.5],
    [6350, 0.2],
    [7025, 0.1],
    [7026, 0.1],
    [70_000, 0.1],
  ])('at %s rpm turns once in %s s', (speed, period) => {
    expect(fanPeriod(speed)).toBe(period)
  })

  it('keeps a fast fan turning and stands still only at 0 rpm or without data', () => {
    expect(fanSpins({ hasData: true, speed: 7026, percentage: 100 })).toBe(true)
    expect(fanSpins({ hasData: true, speed: 70_000, percentage: 100 })).toBe(true)
    expect(fanSpins({ hasData: true, speed: 0, percentage: 0 })).toBe(false)
    expect(fanSpins({ hasData: false, speed: 2500, percentage: 50 })).toBe(false)
  })
})

describe('the fan dialog', () => {
  async function openWithBoardFans(): Promise<void> {
    monitor.fanData.value = fanData(2500, BOARD_FANS)
    await openDashboard()
    await click('fan-source-mainboard')
  }

  const marked = (): (string | undefined)[] =>
    [0, 1]
      .filter((i) => byTestId(`fan-row-${i}`)?.classList.contains('is-marked'))
      .map((i) => KEYS[i])

  it('opens without a marked fan while the GPU is shown, and a choice takes effect', async () => {
    const settings = useSettingsStore()
    await openWithBoardFans()
    expect(dialogShown()).toBe(true)
    expect(marked()).toEqual([])
    expect(monitor.fanData.value.mainboard.selectedFan).toBe('')
    expect(text('fan-speed-1')).toBe('1501 RPM')

    await click('fan-speed-1')
    expect(dialogShown()).toBe(false)
    expect(settings.mainboardFanSelectedKey).toBe(KEYS[1])
    expect(settings.selectedFanType).toBe('mainboard')
    expect(monitor.getValidFanData()).toEqual({ type: 'mainboard', speed: 1501 })
    expect(byTestId('fan-source-mainboard')?.classList.contains('is-selected')).toBe(true)
    expect(text('fan-speed')).toBe('1501 RPM')

    await click('fan-source-mainboard')
    expect(marked()).toEqual([KEYS[1]])
  })

  it('closes only by its button', async () => {
    await openWithBoardFans()
    document.body.querySelector<HTMLElement>('.el-overlay')?.click()
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', code: 'Escape' }))
    await flushPromises()
    expect(dialogShown()).toBe(true)
    expect(document.body.querySelector('.el-dialog__headerbtn')).toBeNull()
    await click('fan-dialog-close')
    expect(dialogShown()).toBe(false)
    expect(useSettingsStore().selectedFanType).toBe('gpu')
  })

  async function rename(index: number, typed: string, key: 'Enter' | 'Escape'): Promise<void> {
    await click(`fan-rename-${index}`)
    const input = inputOf(`fan-name-input-${index}`)
    expect(input.tagName).toBe('INPUT')
    input.value = typed
    input.dispatchEvent(new Event('input'))
    input.dispatchEvent(new KeyboardEvent('keydown', { key }))
    await flushPromises()
  }

  it.each([
    ['a new name, trimmed', '  Rear exhaust  ', 'Enter', 'Rear exhaust', 'Rear exhaust'],
    ['blanks, which restore the sensor name', '   ', 'Enter', 'CPU Fan', 'CPU Fan'],
    ['Escape, which keeps the old name', 'Ignored', 'Escape', 'CPU Fan', undefined],
  ])('renames with %s', async (_case, typed, key, shown, stored) => {
    const settings = useSettingsStore()
    await openWithBoardFans()
    await rename(0, typed, key as 'Enter' | 'Escape')
    expect(byTestId('fan-name-input-0')).toBeNull()
    expect(text('fan-name-0')).toBe(shown)
    expect(settings.mainboardFanNames[KEYS[0]]).toBe(stored)
    expect(dialogShown()).toBe(true)
    if (stored !== undefined) {
      expect(JSON.parse(localStorage.getItem('settings') ?? '{}').mainboardFanNames).toEqual({
        [KEYS[0]]: stored,
      })
    }
  })

  it('saves a rename when the field is left, and shows stored names', async () => {
    useSettingsStore().setMainboardFanName(KEYS[1], 'Loop pump')
    await openWithBoardFans()
    expect(text('fan-name-1')).toBe('Loop pump')
    await click('fan-rename-0')
    const input = inputOf('fan-name-input-0')
    input.value = 'Front'
    input.dispatchEvent(new Event('input'))
    input.dispatchEvent(new FocusEvent('blur'))
    await flushPromises()
    expect(text('fan-name-0')).toBe('Front')
  })

  it('tells a click on a name from a double click', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    await openWithBoardFans()
    const name = must(byTestId('fan-name-0'), 'the first name')
    name.click()
    name.click()
    name.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }))
    vi.advanceTimersByTime(NAME_CLICK_DELAY_MS)
    await flushPromises()
    expect(byTestId('fan-name-input-0')).not.toBeNull()
    expect(dialogShown()).toBe(true)

    byTestId('fan-name-1')?.click()
    expect(useSettingsStore().selectedFanType).toBe('gpu')
    vi.advanceTimersByTime(NAME_CLICK_DELAY_MS)
    await flushPromises()
    expect(useSettingsStore().mainboardFanSelectedKey).toBe(KEYS[1])
    expect(dialogShown()).toBe(false)
  })
})

describe('the fan choice across readings', () => {
  /** One companion answer with mainboard fans "Fan #1", "Fan #2", … at these speeds. */
  async function boardReading(speeds: number[]): Promise<void> {
    const fans = speeds.map((value, index) => ({ sensorName: `Fan #${index + 1}`, value }))
    const answer = { data: { motherboard: [{ hardwareName: 'B550', fans }] } }
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => new Response(JSON.stringify(answer))),
    )
    await monitor.fetchHardwareData()
    await flushPromises()
  }

  afterEach(() => {
    vi.unstubAllGlobals()
  })

  it('comes back to the picked fan when another one stops for a while', async () => {
    const settings = useSettingsStore()
    await boardReading([800, 900, 1000])
    await openDashboard()
    await click('fan-source-mainboard')
    await click('fan-speed-2')
    expect(text('fan-speed')).toBe('1000 RPM')
    // The key names the hardware and the place among the spinning fans.
    expect(settings.mainboardFanSelectedKey).toBe('B550_Fan #3__2')

    // Fan #1 stops: Fan #3 moves up a place, so its key names no fan for now.
    await boardReading([0, 900, 1000])
    expect(settings.mainboardFanSelectedKey).toBe('B550_Fan #3__2')

    await boardReading([800, 900, 1000])
    expect(text('fan-speed')).toBe('1000 RPM')
    expect(monitor.fanData.value.mainboard.selectedFan).toBe('B550_Fan #3__2')
    expect(monitor.getValidFanData()).toEqual({ type: 'mainboard', speed: 1000 })
    expect(settings.mainboardFanSelectedKey).toBe('B550_Fan #3__2')
  })
})

describe('the CPU, GPU and memory cards', () => {
  it('shows the CPU readings, with the power arc full above 100 W', async () => {
    monitor.cpuData.value = {
      name: 'Example CPU',
      temperature: 45,
      power: { package: 150.7 },
      usage: 37.6,
      clock: { currentFreq: 4.32 },
    }
    const history = initialClockHistory()
    history.timePoints[59] = '10:20:30'
    history.values[59] = 4.32
    monitor.cpuClockHistory.value = history
    await openDashboard()

    expect(['cpu-temperature', 'cpu-usage', 'cpu-power', 'cpu-clock'].map(text)).toEqual([
      '45°C',
      '38%',
      '150W',
      '4.32 GHz',
    ])
    const [temperature, usage, power, clock] = [0, 1, 2, 3].map((i) => chartOption('card-cpu', i))
    expect(seriesOf(must(temperature, 'temperature')).data).toEqual([{ value: 45 }])
    expect(seriesOf(must(usage, 'usage')).data).toEqual([{ value: 38 }])
    expect(seriesOf(must(power, 'power')).data).toEqual([{ value: 100 }])
    const line = seriesOf(must(clock, 'clock'))
    expect(line.name).toBe('CPUClock')
    expect(line.data).toHaveLength(60)
    expect(line.data.at(-1)).toBe(4.32)
    const tooltip = formatterOf(must(clock, 'clock'))
    expect(tooltip([{ name: '10:20:30', value: 4.32 }])).toBe('10:20:30: 4.32 GHz')
  })

  it('draws a temperature inside the scale first and passes later ones on', async () => {
    monitor.gpuData.value = { name: 'X', temperature: 120, usage: 72.5 }
    await openDashboard()
    expect(text('gpu-temperature')).toBe('120°C')
    expect(text('gpu-usage')).toBe('73%')
    expect(seriesOf(chartOption('card-gpu', 0)).data).toEqual([{ value: 100 }])
    monitor.gpuData.value = { name: 'X', temperature: 110, usage: 72.5 }
    await flushPromises()
    expect(seriesOf(chartOption('card-gpu', 0)).data).toEqual([{ value: 110 }])
  })

  it.each([
    [
      'an empty reading as two equal halves',
      { total: 0, available: 0, used: 0, percent: 0 },
      [1, 1],
      ['Used: 0GB (0%)', 'Free: 0GB'],
    ],
    [
      'a reading',
      { total: 32, available: 20, used: 12, percent: 38 },
      [12, 20],
      ['Used: 12GB (38%)', 'Free: 20GB'],
    ],
    [
      'a reading without a percentage',
      { total: 16, available: 12, used: 4, percent: 0 },
      [4, 12],
      ['Used: 4GB (25%)', 'Free: 12GB'],
    ],
  ])('shows memory: %s', async (_case, memory, slices, tooltips) => {
    monitor.memoryData.value = memory
    await openDashboard()
    expect(text('memory-used')).toBe(`Used：${memory.used}GB`)
    expect(text('memory-free')).toBe(`Free：${memory.available}GB`)
    const ring = chartOption('card-memory', 0)
    expect(seriesOf(ring).data.map((slice) => (slice as Slice).value)).toEqual(slices)
    const formatter = formatterOf(ring)
    expect([formatter({ dataIndex: 0 }), formatter({ dataIndex: 1 })]).toEqual(tooltips)
  })

  it('draws with the dark colours in the dark theme', async () => {
    useSettingsStore().setTheme('dark')
    monitor.memoryData.value = { total: 32, available: 20, used: 12, percent: 38 }
    await openDashboard()
    expect(byTestId('fan-picture')?.getAttribute('src')).toBe('/images/fandark.png')
    const ring = chartOption('card-memory', 0)
    expect(seriesOf(ring).data.map((slice) => (slice as Slice).itemStyle?.color)).toEqual([
      '#8963F4',
      '#F4AC63',
    ])
    useSettingsStore().setTheme('light')
    await flushPromises()
    expect(byTestId('fan-picture')?.getAttribute('src')).toBe('/images/fan.png')
  })
})

describe('the charts between readings', () => {
  // The charting library itself, drawing to SVG without a canvas; the
  // animations are the same for every renderer.
  use([SVGRenderer, GaugeChart, LineChart, PieChart, GridComponent, TooltipComponent])

  /** The lengths (ms) of the animations the chart starts for each option in turn. */
  function animationsOf(options: EChartsCoreOption[]): number[][] {
    const started = vi.spyOn(Animation.prototype, 'addClip')
    const chart = init(null, null, { renderer: 'svg', ssr: true, width: 320, height: 160 })
    try {
      return options.map((option) => {
        started.mockClear()
        chart.setOption(option)
        return started.mock.calls.map(([clip]) => (clip as unknown as { _life: number })._life)
      })
    } finally {
      chart.dispose()
      started.mockRestore()
    }
  }

  /** What each chart of the dashboard hands to the charting library now. */
  const drawnOptions = () =>
    wrapper
      .findAllComponents(DashboardChart)
      .map((chart) => (chart.vm as unknown as { drawnOption: EChartsCoreOption }).drawnOption)

  function reading(second: number): void {
    monitor.cpuData.value = {
      name: 'Example CPU',
      temperature: 40 + second,
      power: { package: 30 + 10 * second },
      usage: 20 + 7 * second,
      clock: { currentFreq: 3 + second / 10 },
    }
    const history = initialClockHistory()
    for (let slot = 0; slot < 60; slot += 1) {
      history.timePoints[slot] = `10:00:${String(slot).padStart(2, '0')}`
      history.values[slot] = 3 + ((slot + second) % 7) / 10
    }
    monitor.cpuClockHistory.value = history
    monitor.gpuData.value = { name: 'X', temperature: 50 + second, usage: 10 + 9 * second }
    monitor.memoryData.value = { total: 32, available: 20 - second, used: 12 + second, percent: 0 }
  }

  it('animate the clock line over 1000 ms when first drawn, and take later readings at once', async () => {
    reading(0)
    await openDashboard()
    const first = drawnOptions()
    reading(1)
    await flushPromises()
    const second = drawnOptions()
    reading(2)
    await flushPromises()
    const third = drawnOptions()

    expect(first).toHaveLength(6)
    const runs = first.map((option, chart) =>
      animationsOf([option, must(second[chart], 'update'), must(third[chart], 'update')]),
    )
    const line = first.findIndex((option) => seriesOf(option as never).data.length === 60)
    const clock = must(runs[line], 'the clock line')
    expect(clock[0]).toContain(1000)
    expect(runs.map(([, ...updates]) => updates)).toEqual(runs.map(() => [[], []]))
  })

  it('draw a reading that changes nothing only once, and every change', async () => {
    reading(1)
    await openDashboard()
    reading(2)
    await flushPromises()
    const drawn = drawnOptions()
    reading(2)
    await flushPromises()
    const again = drawnOptions()
    // The memory ring's tooltip is a new function with every reading: it may
    // carry other texts (a new language), so that chart is drawn again.
    const memoryChart = again.findIndex((option) => seriesOf(option as never).data.length === 2)
    expect(again.map((option, chart) => chart === memoryChart || option === drawn[chart])).toEqual(
      again.map(() => true),
    )
    reading(3)
    await flushPromises()
    const changed = drawnOptions()
    expect(changed.map((option, chart) => option !== again[chart])).toEqual(changed.map(() => true))
  })

  it('keep the cards as they were while the window is hidden', async () => {
    const visibility = vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('visible')
    reading(1)
    await openDashboard()
    const shownUsage = text('cpu-usage')
    visibility.mockReturnValue('hidden')
    document.dispatchEvent(new Event('visibilitychange'))
    reading(4)
    await flushPromises()
    expect(text('cpu-usage')).toBe(shownUsage)
    visibility.mockReturnValue('visible')
    document.dispatchEvent(new Event('visibilitychange'))
    await flushPromises()
    expect(text('cpu-usage')).toBe(`${20 + 7 * 4}%`)
    visibility.mockRestore()
  })

  it('draw nothing while the window is hidden, and catch up when it is shown', async () => {
    const visibility = vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('visible')
    const setShown = async (shown: boolean) => {
      visibility.mockReturnValue(shown ? 'visible' : 'hidden')
      document.dispatchEvent(new Event('visibilitychange'))
      await nextTick()
    }
    const reading = ref(1)
    const scope = effectScope()
    const drawn = must(
      scope.run(() => useWhileShown(() => reading.value)),
      'drawn',
    )
    reading.value = 2
    await nextTick()
    expect(drawn.value).toBe(2)
    await setShown(false)
    reading.value = 3
    await nextTick()
    reading.value = 4
    await nextTick()
    expect(drawn.value).toBe(2)
    await setShown(true)
    expect(drawn.value).toBe(4)
    scope.stop()
  })
})
