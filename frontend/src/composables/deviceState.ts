import { computed, effectScope, reactive, watch } from 'vue'
import { useHidDeviceManager, type ConnectedDevice } from '@/composables/useHidDeviceManager'
import type { LightMode } from '@/devices/reports'
import { t } from '@/locales'
import type { Rgb } from '@/utils/color'

export interface SelectedDevice {
  serial: string
  pid: number
}

export interface Option<V = number> {
  value: V
  label: string
}

const LIGHT_MODE_KEYS = [
  'rainbow',
  'static',
  'gradualExtinction',
  'Verlauf',
  'breathing',
  'tailSupport',
  'waterfall',
  'openClose',
  'buildingBlocks',
  'marquee',
  'flashing',
  'swing',
  'variegated',
  'flow',
  'transition',
] as const

export const DEFAULT_CUSTOM_COLORS = ['#B18CFE', '#FF8C82', '#4D22B2', '#FFAB01']
export const BASE_COLORS = ['#FF0000', '#00FF00', '#0000FF', '#FFFF00', '#FFFFFF', '#000000']

/** Option lists of the device pages; labels follow the interface language. */
function createOptionLists() {
  return {
    dataSourceOptions: computed<Option[]>(() => [
      { value: 0, label: 'CPU' + t('hardwareMonitor.Temperature') },
      { value: 1, label: 'CPU' + t('hardwareMonitor.Usage') },
      { value: 2, label: 'CPU' + t('hardwareMonitor.Power') },
    ]),
    signalOptions: computed<Option[]>(() => [
      { value: 0, label: t('config.appcontrol') },
      { value: 1, label: t('config.externalrol') },
    ]),
    digitalBrightnessOptions: computed<Option[]>(() => [
      { value: 0, label: t('config.close') },
      { value: 1, label: t('config.files1') },
      { value: 2, label: t('config.files2') },
      { value: 3, label: t('config.files3') },
      { value: 4, label: t('config.files4') },
    ]),
    lineOrderOptions: computed<Option[]>(() =>
      ['GRB', 'GBR', 'RGB', 'BGR', 'RBG', 'BRG'].map((label, value) => ({ value, label })),
    ),
    fanGearOptions: computed<Option[]>(() => [
      { value: 0, label: t('config.files1') },
      { value: 1, label: t('config.files2') },
      { value: 2, label: t('config.files3') },
      { value: 3, label: t('config.files4') },
    ]),
    lightModeOptions: computed<Option[]>(() =>
      LIGHT_MODE_KEYS.map((key, value) => ({ value, label: t(`modeList.${key}`) })),
    ),
  }
}

function initialValues() {
  return {
    currentDevice: { serial: '', pid: 0 } as SelectedDevice,
    deviceBrightness: 30,
    deviceSpeed: 80,
    deviceDirection: false,
    lightSwitch: false,
    dataSource: 0,
    signalSource: 0,
    digitBrightness: 4,
    lineOrder: 2,
    unitSwitches: [false, false] as [boolean, boolean],
    lightMode: 0 as LightMode,
    customColors: [...DEFAULT_CUSTOM_COLORS],
    customColorIndex: 0,
    baseColors: [...BASE_COLORS] as readonly string[],
    pickedColor: null as string | null,
    currentRgb: { r: 255, g: 0, b: 0 } as Rgb,
    activeTab: 'color',
    captureFrequency: '30',
    screenSize: { width: 0, height: 0 },
    reverseDirection: false,
    matrixTextStyle: 0,
    matrixGradientColors: ['#ffffff', '#ffffff'] as [string, string],
    fanGear: 0,
  }
}

type ResetMembers = Pick<
  ReturnType<typeof initialValues>,
  | 'lightMode'
  | 'dataSource'
  | 'digitBrightness'
  | 'unitSwitches'
  | 'deviceBrightness'
  | 'deviceSpeed'
  | 'captureFrequency'
  | 'customColorIndex'
  | 'lineOrder'
  | 'activeTab'
>

/** What every change of the selected device (and the creation) sets. */
export function resetForDeviceChange(values: ResetMembers): void {
  values.lightMode = 0
  values.dataSource = 0
  values.digitBrightness = 4
  values.unitSwitches = [false, false]
  values.deviceBrightness = 30
  values.deviceSpeed = 80
  values.captureFrequency = '30'
  values.customColorIndex = 0
  values.lineOrder = 2
  values.activeTab = 'color'
}

function buildState() {
  const { connectedDevices } = useHidDeviceManager()
  const state = reactive({
    ...initialValues(),
    /** The connected record of the selected device, if it is connected. */
    get currentDeviceRecord(): ConnectedDevice | undefined {
      const serial = this.currentDevice.serial
      return connectedDevices.value.find((record) => record.deviceInfo.serial_number === serial)
    },
    ...createOptionLists(),
  })
  resetForDeviceChange(state)
  // Synchronous, so that no page ever sees the values of the previous device.
  watch(
    () => [state.currentDevice.serial, state.currentDevice.pid] as const,
    () => {
      resetForDeviceChange(state)
      console.log('设备选择变化', { ...state.currentDevice })
    },
    { flush: 'sync' },
  )
  return state
}

export type DeviceState = ReturnType<typeof buildState>

/** A state of its own, detached from any component (it lives as long as the front end). */
export function createDeviceState(): DeviceState {
  const state = effectScope(true).run(buildState)
  if (!state) throw new Error('device state scope inactive')
  return state
}

let instance: DeviceState | undefined

/** The state shared by the device pages, created when first used. */
export function useDeviceState(): DeviceState {
  instance ??= createDeviceState()
  return instance
}
