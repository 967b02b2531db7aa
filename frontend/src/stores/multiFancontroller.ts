import { defineStore } from 'pinia'
import { ref } from 'vue'
import type { CurtainEffectFacts, CurtainSettings } from '@/devices/fanControllerEffects'
import type { Placement, SendOrder } from '@/devices/fanControllerLayout'
import { t } from '@/locales'
import { isRecord, parseStoredRecord } from './storedDocument'

/** One light mode of the base-light and per-port tabs. */
export interface FanLightMode {
  value: number
  /** The text of the mode's message key in the current language. */
  readonly label: string
  icon: string
  isshowDirection: boolean
  custList: string[]
  brightness?: number
  speed?: number
}

/** One effect of the curtain tab. */
export interface CurtainEffect extends CurtainEffectFacts {
  readonly label: string
  icon: string
  showScreenMode?: boolean
}

export interface IoPortConfig {
  mode: number
  brightness: number
  speed: number
  direction: boolean
  custList: string[]
  ledCount: number
  /** Top-left cell of the port's block on the curtain grid; null until placed. */
  x: number | null
  y: number | null
  placement: Placement
  order: SendOrder
}

export interface ExternalSignalConfig {
  lighting: boolean
  speed: boolean
}

export const PORT_COUNT = 10
export const SCREEN_EFFECT = 6
export const DEFAULT_AVAILABLE_IO_PORTS: readonly number[] = [6, 0, 0, 0, 0, 0, 0, 0, 0, 0]
const FOUR_COLOURS = ['#FF0000', '#00FF00', '#0000FF', '#FFFF00']

function lightMode(
  value: number,
  key: string,
  icon: string,
  isshowDirection: boolean,
  custList: string[],
): FanLightMode {
  // The label is read, not stored: it follows the language and is written
  // to storage as the text of the moment.
  return {
    value,
    get label() {
      return t(`modeList.${key}`)
    },
    icon,
    isshowDirection,
    custList,
  }
}

export function defaultModeList(): FanLightMode[] {
  return [
    lightMode(0, 'rainbow', '0-icon', true, []),
    lightMode(1, 'gradientRainbow', '3-icon', false, []),
    lightMode(2, 'gradualExtinction', 'gradualextinction', true, ['#ff0000']),
    lightMode(3, 'static', '1-icon', false, ['#ff0000']),
    lightMode(4, 'runway', '2-icon', true, ['#ff0000']),
    lightMode(5, 'flat', 'flatten', true, ['#ff0000', '#00FF00', '#0000FF', '#FFFF00']),
    lightMode(6, 'tailSupport', '5-icon', true, [...FOUR_COLOURS]),
    lightMode(7, 'breathingRainbow', 'winddirection', false, []),
    lightMode(8, 'breathing', '4-icon', false, [...FOUR_COLOURS]),
    Object.assign(lightMode(9, 'disco', 'disco', true, [...FOUR_COLOURS]), {
      brightness: 50,
      speed: 50,
    }),
    lightMode(10, 'scan', 'scan', true, ['#FF0000', '#00FF00']),
    lightMode(11, 'buildingBlocks', '8-icon', true, ['#FF0000']),
    lightMode(12, 'receipt', 'closebusiness', false, [...FOUR_COLOURS]),
    lightMode(13, 'lightning', 'lightning', false, ['#FF0000', '#00FF00']),
    lightMode(14, 'addressing', 'addressing', true, ['#FF0000']),
  ]
}

function curtainEffect(
  value: number,
  key: string,
  icon: string,
  [showSpeed, showColor, showWidth, showHeight]: [boolean, boolean, boolean, boolean],
  maxCustomColors: number,
): CurtainEffect {
  return {
    value,
    get label() {
      return t(`modeList.${key}`)
    },
    icon,
    showSpeed,
    showColor,
    showWidth,
    showHeight,
    maxCustomColors,
  }
}

export function defaultCurtainModeList(): CurtainEffect[] {
  const screen = curtainEffect(
    6,
    'screenscraping',
    'screenscraping',
    [false, false, false, false],
    0,
  )
  screen.showScreenMode = true
  return [
    curtainEffect(0, 'rainbow', '0-icon', [true, false, false, false], 0),
    curtainEffect(1, 'wave', 'wave', [true, true, true, false], 1),
    curtainEffect(2, 'buildingBlocks', '8-icon', [true, true, false, true], 1),
    curtainEffect(3, 'flat', 'flatten', [true, true, false, false], 4),
    curtainEffect(4, 'fourcornerfilling', 'fourcornerfilling', [true, true, false, false], 4),
    curtainEffect(5, 'music1', 'music', [false, false, false, false], 1),
    screen,
  ]
}

export function defaultPortConfig(): IoPortConfig {
  return {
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
  }
}

export function defaultCurtainSettings(effect: number): CurtainSettings {
  return effect === SCREEN_EFFECT ? { screenMode: 'average' } : {}
}

// --- reading a stored document back ----------------------------------------
// The document is outside input: every member is checked, and what does not
// fit is left at its default rather than breaking the page.

const isFiniteNumber = (value: unknown): value is number =>
  typeof value === 'number' && Number.isFinite(value)
const isColourList = (value: unknown): value is string[] =>
  Array.isArray(value) && value.every((entry) => typeof entry === 'string')

function storedFlags<T extends Record<string, boolean>>(defaults: T, stored: unknown): Partial<T> {
  if (!isRecord(stored)) return {}
  const taken: Partial<T> = {}
  for (const key of Object.keys(defaults) as (keyof T & string)[]) {
    const value = stored[key]
    if (typeof value === 'boolean') taken[key] = value as T[typeof key]
  }
  return taken
}

function storedPortConfig(stored: unknown): IoPortConfig | undefined {
  if (!isRecord(stored)) return undefined
  const config = defaultPortConfig()
  for (const key of ['mode', 'brightness', 'speed', 'ledCount'] as const) {
    const value = stored[key]
    if (isFiniteNumber(value)) config[key] = value
  }
  for (const key of ['x', 'y'] as const) {
    const value = stored[key]
    if (isFiniteNumber(value)) config[key] = value
  }
  if (typeof stored.direction === 'boolean') config.direction = stored.direction
  if (isColourList(stored.custList)) config.custList = [...stored.custList]
  if (stored.placement === 'horizontal') config.placement = 'horizontal'
  if (stored.order === 'reverse') config.order = 'reverse'
  return config
}

function storedCurtainSettings(stored: unknown): CurtainSettings | undefined {
  if (!isRecord(stored)) return undefined
  const settings: CurtainSettings = {}
  for (const key of ['speed', 'width', 'height'] as const) {
    const value = stored[key]
    if (isFiniteNumber(value)) settings[key] = value
  }
  if (isColourList(stored.custList)) settings.custList = [...stored.custList]
  if (stored.screenMode === 'average' || stored.screenMode === 'fullscreen') {
    settings.screenMode = stored.screenMode
  }
  return settings
}

function storedMap<T>(stored: unknown, read: (value: unknown) => T | undefined) {
  const taken: Record<string, T> = {}
  if (!isRecord(stored)) return taken
  for (const [key, value] of Object.entries(stored)) {
    if (!/^\d+$/.test(key)) continue
    const record = read(value)
    if (record) taken[key] = record
  }
  return taken
}

export interface RestoredState {
  externalSignalConfig?: Partial<ExternalSignalConfig>
  mergeApply?: Partial<{ enabled: boolean }>
  powerSwitch?: Partial<{ enabled: boolean }>
  ioPortConfigs?: Record<string, IoPortConfig>
  curtainModeConfigs?: Record<string, CurtainSettings>
}

/**
 * What a start takes back from the stored document: the switch records field
 * by field, the port and effect records whole. The lists always start from
 * their defaults. A document that is not JSON gives nothing back.
 */
export function restoreDocument(text: string): RestoredState {
  const document = parseStoredRecord(text, '风扇控制器设置无法读取:')
  if (!document) return {}
  return {
    externalSignalConfig: storedFlags(
      { lighting: false, speed: false },
      document.externalSignalConfig,
    ),
    mergeApply: storedFlags({ enabled: false }, document.mergeApply),
    powerSwitch: storedFlags({ enabled: false }, document.powerSwitch),
    ioPortConfigs: storedMap(document.ioPortConfigs, storedPortConfig),
    curtainModeConfigs: storedMap(document.curtainModeConfigs, storedCurtainSettings),
  }
}

export const STORE_ID = 'multiFancontroller'

export const useMultiFancontrollerStore = defineStore(
  STORE_ID,
  () => {
    // The members in the order of the stored document.
    const externalSignalConfig = ref<ExternalSignalConfig>({ lighting: false, speed: false })
    const mergeApply = ref({ enabled: false })
    const powerSwitch = ref({ enabled: false })
    const modeList = ref<FanLightMode[]>(defaultModeList())
    const activeModeList = ref<[number, number, number]>([0, 0, 0])
    const ioPortConfigs = ref<Record<number, IoPortConfig>>({})
    const availableIoPorts = ref<number[]>([...DEFAULT_AVAILABLE_IO_PORTS])
    const curtainModeConfigs = ref<Record<number, CurtainSettings>>({})
    const curtainModeList = ref<CurtainEffect[]>(defaultCurtainModeList())

    function setExternalSignal(key: keyof ExternalSignalConfig, value: boolean): void {
      externalSignalConfig.value[key] = value
    }

    function setMergeApply(value: boolean): void {
      mergeApply.value.enabled = value
    }

    function setPowerSwitch(value: boolean): void {
      powerSwitch.value.enabled = value
    }

    function setActiveModeList(mode: number, slot: 0 | 1 | 2): void {
      activeModeList.value[slot] = mode
    }

    function getIoPortConfig(port: number): IoPortConfig {
      const configs = ioPortConfigs.value
      const existing = configs[port]
      if (existing) return existing
      configs[port] = defaultPortConfig()
      return configs[port] as IoPortConfig
    }

    function updateIoPortConfig(port: number, changes: Partial<IoPortConfig>): void {
      Object.assign(getIoPortConfig(port), changes)
    }

    function getModeConfig(mode: number): FanLightMode {
      const list = modeList.value
      return list.find((entry) => entry.value === mode) ?? (list[0] as FanLightMode)
    }

    function getCurrentModeConfig(port: number): FanLightMode {
      return getModeConfig(getIoPortConfig(port).mode)
    }

    function setAvailableIoPorts(counts: readonly number[]): void {
      availableIoPorts.value = counts.length === 0 ? [...DEFAULT_AVAILABLE_IO_PORTS] : [...counts]
    }

    function isIoPortAvailable(port: number): boolean {
      return (availableIoPorts.value[port] ?? 0) !== 0
    }

    function getCurtainModeConfig(effect: number): CurtainSettings {
      const configs = curtainModeConfigs.value
      const existing = configs[effect]
      if (existing) return existing
      configs[effect] = defaultCurtainSettings(effect)
      return configs[effect] as CurtainSettings
    }

    function updateCurtainModeConfig(effect: number, changes: CurtainSettings): void {
      Object.assign(getCurtainModeConfig(effect), changes)
    }

    return {
      externalSignalConfig,
      mergeApply,
      powerSwitch,
      modeList,
      activeModeList,
      ioPortConfigs,
      availableIoPorts,
      curtainModeConfigs,
      curtainModeList,
      setExternalSignal,
      setMergeApply,
      setPowerSwitch,
      setActiveModeList,
      getIoPortConfig,
      updateIoPortConfig,
      getModeConfig,
      getCurrentModeConfig,
      setAvailableIoPorts,
      isIoPortAvailable,
      getCurtainModeConfig,
      updateCurtainModeConfig,
    }
  },
  {
    persist: {
      serializer: { serialize: (state) => JSON.stringify(state), deserialize: restoreDocument },
    },
  },
)

export type MultiFancontrollerStore = ReturnType<typeof useMultiFancontrollerStore>
