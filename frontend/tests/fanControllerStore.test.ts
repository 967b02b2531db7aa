import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { setInterfaceLocale } from '@/locales'
import { restoreDocument, STORE_ID, useMultiFancontrollerStore } from '@/stores/multiFancontroller'
import { activeStoreRegistry } from './helpers'

const started: { $dispose(): void }[] = []

/** A store as a fresh start of the front end finds it. */
function startStore() {
  activeStoreRegistry()
  const store = useMultiFancontrollerStore()
  started.push(store)
  return store
}

async function storedDocument(): Promise<Record<string, unknown>> {
  await nextTick()
  return JSON.parse(localStorage.getItem(STORE_ID) ?? 'null') as Record<string, unknown>
}

beforeEach(() => {
  localStorage.clear()
  setInterfaceLocale('en')
})

afterEach(async () => {
  await nextTick() // the last change of a test is written before the next test starts
  // Stores of earlier starts would write again on a language change.
  for (const store of started.splice(0)) store.$dispose()
  localStorage.clear()
  setInterfaceLocale('zh-Hans')
})

describe('fan controller store defaults', () => {
  it('lists the fifteen light modes with their icons, direction flags and colours', () => {
    const store = startStore()
    expect(
      store.modeList.map((m) => [m.value, m.label, m.icon, m.isshowDirection, m.custList.length]),
    ).toEqual([
      [0, 'Rainbow', '0-icon', true, 0],
      [1, 'Gradient Rainbow', '3-icon', false, 0],
      [2, 'Gradual extinction', 'gradualextinction', true, 1],
      [3, 'Static', '1-icon', false, 1],
      [4, 'Runway', '2-icon', true, 1],
      [5, 'Flat', 'flatten', true, 4],
      [6, 'Tail support', '5-icon', true, 4],
      [7, 'Breathing Rainbow', 'winddirection', false, 0],
      [8, 'Breathing', '4-icon', false, 4],
      [9, 'Disco', 'disco', true, 4],
      [10, 'Scan', 'scan', true, 2],
      [11, 'Building blocks', '8-icon', true, 1],
      [12, 'Receipt', 'closebusiness', false, 4],
      [13, 'Lightning', 'lightning', false, 2],
      [14, 'Addressing', 'addressing', true, 1],
    ])
    expect(store.modeList[5]?.custList).toEqual(['#ff0000', '#00FF00', '#0000FF', '#FFFF00'])
    expect(store.modeList[9]).toMatchObject({ brightness: 50, speed: 50 })
  })

  it('lists the seven curtain effects with the settings they offer', () => {
    const store = startStore()
    expect(
      store.curtainModeList.map((e) => [
        e.label,
        e.icon,
        e.showSpeed,
        e.showColor,
        e.showWidth,
        e.showHeight,
        e.maxCustomColors,
        e.showScreenMode ?? false,
      ]),
    ).toEqual([
      ['Rainbow', '0-icon', true, false, false, false, 0, false],
      ['Wave', 'wave', true, true, true, false, 1, false],
      ['Building blocks', '8-icon', true, true, false, true, 1, false],
      ['Flat', 'flatten', true, true, false, false, 4, false],
      ['Four Corner Filling', 'fourcornerfilling', true, true, false, false, 4, false],
      ['Music 1', 'music', false, false, false, false, 1, false],
      ['Screen Sync', 'screenscraping', false, false, false, false, 0, true],
    ])
  })

  it('starts with switches off, modes 0 and port 1 holding 6 LEDs', () => {
    const store = startStore()
    expect(store.externalSignalConfig).toEqual({ lighting: false, speed: false })
    expect(store.mergeApply).toEqual({ enabled: false })
    expect(store.powerSwitch).toEqual({ enabled: false })
    expect(store.activeModeList).toEqual([0, 0, 0])
    expect(store.availableIoPorts).toEqual([6, 0, 0, 0, 0, 0, 0, 0, 0, 0])
    expect(store.ioPortConfigs).toEqual({})
    expect(store.curtainModeConfigs).toEqual({})
  })

  it('labels follow the language', () => {
    const store = startStore()
    setInterfaceLocale('zh-Hans')
    expect(store.modeList[12]?.label).toBe('收张')
    expect(store.curtainModeList[6]?.label).toBe('同屏')
  })
})

describe('fan controller store actions', () => {
  it('creates a port record on first access and stores it', async () => {
    const store = startStore()
    const config = store.getIoPortConfig(3)
    expect(config).toEqual({
      mode: 0,
      brightness: 50,
      speed: 50,
      direction: false,
      custList: [],
      ledCount: 0,
      x: null,
      y: null,
      placement: 'vertical',
      order: 'forward',
    })
    config.brightness = 70 // the stored record itself
    expect(store.ioPortConfigs[3]?.brightness).toBe(70)
    expect((await storedDocument()).ioPortConfigs).toEqual({ 3: { ...config } })
  })

  it('updates the given fields of a port and leaves the others', () => {
    const store = startStore()
    store.updateIoPortConfig(7, { mode: 4, x: 2 })
    store.updateIoPortConfig(7, { y: 9 })
    expect(store.getIoPortConfig(7)).toMatchObject({ mode: 4, x: 2, y: 9, brightness: 50 })
  })

  it.each([
    [15, 'Rainbow'],
    [-1, 'Rainbow'],
    [5, 'Flat'],
  ])('mode config of %d is %s', (mode, label) => {
    const store = startStore()
    expect(store.getModeConfig(mode).label).toBe(label)
  })

  it('gives a port its own mode config', () => {
    const store = startStore()
    store.updateIoPortConfig(2, { mode: 13 })
    expect(store.getCurrentModeConfig(2).label).toBe('Lightning')
    expect(store.getCurrentModeConfig(4).label).toBe('Rainbow')
  })

  it.each([
    [[], [6, 0, 0, 0, 0, 0, 0, 0, 0, 0]],
    [
      [30, 0, 12, 0, 0, 0, 0, 0, 0, 1],
      [30, 0, 12, 0, 0, 0, 0, 0, 0, 1],
    ],
    [
      [8, 8],
      [8, 8],
    ],
  ])('LED counts %j become %j', (counts, expected) => {
    const store = startStore()
    store.setAvailableIoPorts(counts)
    expect(store.availableIoPorts).toEqual(expected)
  })

  it('calls a port with a non-zero count available', () => {
    const store = startStore()
    store.setAvailableIoPorts([30, 0, 12])
    expect([0, 1, 2, 3, 11].map(store.isIoPortAvailable)).toEqual([true, false, true, false, false])
  })

  it('creates effect settings on first access: the screen effect with "average"', () => {
    const store = startStore()
    expect(store.getCurtainModeConfig(6)).toEqual({ screenMode: 'average' })
    expect(store.getCurtainModeConfig(2)).toEqual({})
    store.updateCurtainModeConfig(2, { height: 4 })
    store.updateCurtainModeConfig(2, { speed: 1 })
    expect(store.curtainModeConfigs[2]).toEqual({ height: 4, speed: 1 })
  })

  it('sets switches and selected modes', () => {
    const store = startStore()
    store.setExternalSignal('speed', true)
    store.setMergeApply(true)
    store.setPowerSwitch(true)
    store.setActiveModeList(6, 2)
    expect([store.externalSignalConfig, store.mergeApply, store.powerSwitch]).toEqual([
      { lighting: false, speed: true },
      { enabled: true },
      { enabled: true },
    ])
    expect(store.activeModeList).toEqual([0, 0, 6])
  })
})

describe('fan controller store persistence', () => {
  it('writes one document with the members in order and the labels as texts', async () => {
    const store = startStore()
    store.getIoPortConfig(0)
    const document = await storedDocument()
    expect(Object.keys(document)).toEqual([
      'externalSignalConfig',
      'mergeApply',
      'powerSwitch',
      'modeList',
      'activeModeList',
      'ioPortConfigs',
      'availableIoPorts',
      'curtainModeConfigs',
      'curtainModeList',
    ])
    const modes = document.modeList as Record<string, unknown>[]
    expect(modes[0]).toEqual({
      value: 0,
      label: 'Rainbow',
      icon: '0-icon',
      isshowDirection: true,
      custList: [],
    })
    expect(Object.keys(modes[9] ?? {})).toEqual([
      'value',
      'label',
      'icon',
      'isshowDirection',
      'custList',
      'brightness',
      'speed',
    ])
    expect((document.curtainModeList as Record<string, unknown>[])[6]).toMatchObject({
      label: 'Screen Sync',
      showScreenMode: true,
    })
    expect(Object.keys(document.ioPortConfigs as object)).toEqual(['0'])
  })

  it('keeps ports, effect settings and switches across a restart; lists start over', async () => {
    const before = startStore()
    before.updateIoPortConfig(4, {
      x: 3,
      y: 8,
      placement: 'horizontal',
      order: 'reverse',
      mode: 10,
      custList: ['#123456'],
    })
    before.updateCurtainModeConfig(1, { speed: 5, width: 2, custList: ['#abcdef'] })
    before.setExternalSignal('lighting', true)
    before.setActiveModeList(4, 0)
    before.setActiveModeList(3, 2)
    before.setAvailableIoPorts([30, 0, 12])
    const flat = before.modeList[5]
    if (flat) flat.custList[0] = '#000001'
    await nextTick()

    setInterfaceLocale('zh-Hans')
    const after = startStore()
    expect(after.getIoPortConfig(4)).toMatchObject({
      x: 3,
      y: 8,
      placement: 'horizontal',
      order: 'reverse',
      mode: 10,
      custList: ['#123456'],
    })
    expect(after.getCurtainModeConfig(1)).toEqual({ speed: 5, width: 2, custList: ['#abcdef'] })
    expect(after.externalSignalConfig).toEqual({ lighting: true, speed: false })
    expect(after.activeModeList).toEqual([0, 0, 0])
    expect(after.availableIoPorts).toEqual([6, 0, 0, 0, 0, 0, 0, 0, 0, 0])
    expect(after.modeList[5]?.custList[0]).toBe('#ff0000')
    expect(after.modeList[0]?.label).toBe('彩虹')
  })

  it('starts from the defaults when the stored document is not JSON', () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined)
    localStorage.setItem(STORE_ID, '{"mergeApply": {"enabled": tru')
    const store = startStore()
    expect(store.mergeApply).toEqual({ enabled: false })
    expect(store.availableIoPorts).toHaveLength(10)
  })

  it('takes back only well-formed records', () => {
    const restored = restoreDocument(
      JSON.stringify({
        externalSignalConfig: { lighting: 'yes', speed: true, extra: true },
        mergeApply: [true],
        ioPortConfigs: {
          '2': { mode: 3, x: 'left', y: 4, custList: ['#111111'], placement: 'diagonal' },
          '3': 'broken',
          other: { mode: 1 },
        },
        curtainModeConfigs: { '6': { screenMode: 'sideways', speed: 2 } },
        activeModeList: [5, 5, 5],
      }),
    )
    expect(restored.externalSignalConfig).toEqual({ speed: true })
    expect(restored.mergeApply).toEqual({})
    expect(Object.keys(restored.ioPortConfigs ?? {})).toEqual(['2'])
    expect(restored.ioPortConfigs?.['2']).toMatchObject({
      mode: 3,
      x: null,
      y: 4,
      custList: ['#111111'],
      placement: 'vertical',
      brightness: 50,
    })
    expect(restored.curtainModeConfigs).toEqual({ '6': { speed: 2 } })
    expect(restored).not.toHaveProperty('activeModeList')
    expect(restoreDocument('[1, 2]')).toEqual({})
  })
})
