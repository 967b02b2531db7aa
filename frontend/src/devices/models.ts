// The supported models, one row each: their USB ids, name and card picture,
// and what the front end does with them. The product table, the control pages
// and the hardware-data layouts are all read from these rows, so a new model
// is one new row; the row's family decides which facts the compiler asks for.
import {
  DOUBLEDIGIT_MODEL,
  NIXIETUBE_MODEL,
  NIXIETUBE_WITH_POWER_MODEL,
  type LitDigitModel,
} from '@/devices/digitModels'

/** A reading that the hardware-data report can carry. */
export type HardwareField =
  | 'cpuTemperature'
  | 'cpuUsage'
  | 'cpuPower'
  | 'gpuTemperature'
  | 'gpuUsage'
  | 'fanSpeed'
  | 'mainboardFanMax'
  | 'gpuFanMax'

/** The readings of a model's hardware-data report, in report order. */
export type HardwareLayout = readonly HardwareField[]

/** The digit pages that take the lit-digit facts of their model. */
export type LitDigitPage = 'Nixietube' | 'Doubledigit'
/** The other digit pages. */
export type PlainDigitPage =
  'TmNixietube' | 'Multitube' | 'Digltw' | 'FourDigits' | 'fourteenPositions'

/** A control page, by the name of its component. */
export type ControlPage =
  | LitDigitPage
  | PlainDigitPage
  | 'lightingcontrol'
  | 'Screenbacklight'
  | 'Multifancontroller'
  | 'DotMatrixPage'

interface ModelIdentity {
  /** The model identifier of the product table (not read by the front end). */
  id: number
  name: string
  vid: number
  /** No two rows share one: pages and report layouts are chosen by it alone. */
  pid: number
  /** The card picture among the front end's images. */
  src: string
}

/**
 * The digit displays show the hardware data; a model without a page (null)
 * shows only that, and its page area stays empty.
 */
type DigitDisplayFacts = { family: 'digitDisplay'; hardwareData: HardwareLayout } & (
  { page: LitDigitPage; litDigit: LitDigitModel } | { page: PlainDigitPage | null }
)

type LightFacts =
  | { family: 'colourLight'; page: 'lightingcontrol' }
  | { family: 'screenLight'; page: 'Screenbacklight' }
  | { family: 'dotMatrix'; page: 'DotMatrixPage' }
  | { family: 'fanController'; page: 'Multifancontroller' }

type ModelFacts = DigitDisplayFacts | LightFacts

export type DeviceModel = ModelIdentity & ModelFacts

const DIGIT_FAMILY_VID = 63385
const DIGITAL_DISPLAY = '/images/digitalDisplay.png'
const MATRIX = '/images/matrix.png'
const STAT = 'QV-NIXIE-STAT'

const CPU_AND_FAN: HardwareLayout = ['cpuTemperature', 'cpuUsage', 'fanSpeed']
const CPU_AND_POWER: HardwareLayout = ['cpuTemperature', 'cpuUsage', 'cpuPower']
const CPU_AND_GPU: HardwareLayout = ['cpuTemperature', 'cpuUsage', 'gpuTemperature', 'gpuUsage']
const CPU_TEMPERATURE_AND_FAN: HardwareLayout = ['cpuTemperature', 'fanSpeed']

function row(
  id: number,
  name: string,
  vid: number,
  pid: number,
  src: string,
  facts: ModelFacts,
): Readonly<DeviceModel> {
  return Object.freeze({ id, name, vid, pid, src, ...facts })
}

/** In the order of the product table. */
export const MODELS: readonly Readonly<DeviceModel>[] = Object.freeze([
  row(20250715, 'QV-RGB-NIXIE', 12386, 18178, DIGITAL_DISPLAY, {
    family: 'digitDisplay',
    hardwareData: CPU_AND_FAN,
    page: 'Nixietube',
    litDigit: NIXIETUBE_MODEL,
  }),
  row(20250722, 'QV-NIXIE-3DIGITW', DIGIT_FAMILY_VID, 18179, DIGITAL_DISPLAY, {
    family: 'digitDisplay',
    hardwareData: CPU_AND_POWER,
    page: 'Nixietube',
    litDigit: NIXIETUBE_WITH_POWER_MODEL,
  }),
  row(20250811, 'QV-NIXIE-2DIGITC', DIGIT_FAMILY_VID, 18180, DIGITAL_DISPLAY, {
    family: 'digitDisplay',
    hardwareData: CPU_AND_POWER,
    page: null,
  }),
  row(20250812, 'QV-NIXIE-TM1657', DIGIT_FAMILY_VID, 18181, DIGITAL_DISPLAY, {
    family: 'digitDisplay',
    hardwareData: CPU_AND_FAN,
    page: 'TmNixietube',
  }),
  row(20250821, 'QV-NIXIE-FZH216', DIGIT_FAMILY_VID, 18182, DIGITAL_DISPLAY, {
    family: 'digitDisplay',
    hardwareData: [...CPU_AND_GPU, 'fanSpeed'],
    page: 'Multitube',
  }),
  row(20250826, STAT, DIGIT_FAMILY_VID, 18183, DIGITAL_DISPLAY, {
    family: 'digitDisplay',
    hardwareData: CPU_AND_GPU,
    page: null,
  }),
  row(20250829, STAT, DIGIT_FAMILY_VID, 18184, DIGITAL_DISPLAY, {
    family: 'digitDisplay',
    hardwareData: CPU_AND_POWER,
    page: 'Digltw',
  }),
  row(20250925, STAT, DIGIT_FAMILY_VID, 18185, DIGITAL_DISPLAY, {
    family: 'digitDisplay',
    hardwareData: CPU_TEMPERATURE_AND_FAN,
    page: null,
  }),
  row(20251015, STAT, DIGIT_FAMILY_VID, 18192, DIGITAL_DISPLAY, {
    family: 'digitDisplay',
    hardwareData: CPU_TEMPERATURE_AND_FAN,
    page: 'Digltw',
  }),
  row(202501015, 'QV-SCREEN-LIGHT', 13503, 65281, '/images/screenbacklight.png', {
    family: 'screenLight',
    page: 'Screenbacklight',
  }),
  row(20251028, 'QV-COLOR-LIGHT', 63384, 18177, '/images/lightingcontrol.png', {
    family: 'colourLight',
    page: 'lightingcontrol',
  }),
  row(20251113, 'QV-Dot-matrixlamp', 13247, 61441, MATRIX, {
    family: 'dotMatrix',
    page: 'DotMatrixPage',
  }),
  row(20251213, 'QV-Doubledigit', DIGIT_FAMILY_VID, 18187, MATRIX, {
    family: 'digitDisplay',
    hardwareData: ['cpuTemperature'],
    page: 'Doubledigit',
    litDigit: DOUBLEDIGIT_MODEL,
  }),
  row(20251114, 'QV-FanController', DIGIT_FAMILY_VID, 18186, '/images/Multifancontroller.png', {
    family: 'fanController',
    page: 'Multifancontroller',
  }),
  row(20260106, 'QV-FourDigits', DIGIT_FAMILY_VID, 18188, DIGITAL_DISPLAY, {
    family: 'digitDisplay',
    hardwareData: ['cpuTemperature', 'gpuTemperature', 'fanSpeed'],
    page: 'FourDigits',
  }),
  row(20260112, 'QV-fourteenPositions', DIGIT_FAMILY_VID, 18189, DIGITAL_DISPLAY, {
    family: 'digitDisplay',
    hardwareData: ['cpuTemperature', 'gpuTemperature', 'mainboardFanMax', 'gpuFanMax'],
    page: 'fourteenPositions',
  }),
])

/** The row with the product id (the id alone, without the vendor). */
export function modelByPid(productId: number): Readonly<DeviceModel> | undefined {
  return MODELS.find((model) => model.pid === productId)
}

/** The control page of a product id; none for the models that only show the hardware data. */
export function controlPageOf(productId: number): ControlPage | undefined {
  return modelByPid(productId)?.page ?? undefined
}

/** The report layout of a product id; none for the models that take no hardware data. */
export function hardwareLayoutOf(productId: number): HardwareLayout | undefined {
  const model = modelByPid(productId)
  return model?.family === 'digitDisplay' ? model.hardwareData : undefined
}

/** The lit-digit facts of a product id whose page is a lit digit page. */
export function litDigitModelOf(productId: number): LitDigitModel | undefined {
  const model = modelByPid(productId)
  return model && 'litDigit' in model ? model.litDigit : undefined
}
