import { defineStore } from 'pinia'
import { ref } from 'vue'

export interface ProductRow {
  id: number
  name: string
  manufacturer: string
  vid: number
  pid: number
  src: string
  protocol: string
}

const DIGITAL_DISPLAY = '/images/digitalDisplay.png'
const MATRIX = '/images/matrix.png'
const DIGIT_FAMILY_VID = 63385

function row(id: number, name: string, vid: number, pid: number, src: string): ProductRow {
  return { id, name, manufacturer: '', vid, pid, src, protocol: 'USB-HID' }
}

/** The supported models. Constant: never part of the persisted state. */
export const PRODUCTS: readonly Readonly<ProductRow>[] = Object.freeze(
  [
    row(20250715, 'QV-RGB-NIXIE', 12386, 18178, DIGITAL_DISPLAY),
    row(20250722, 'QV-NIXIE-3DIGITW', DIGIT_FAMILY_VID, 18179, DIGITAL_DISPLAY),
    row(20250811, 'QV-NIXIE-2DIGITC', DIGIT_FAMILY_VID, 18180, DIGITAL_DISPLAY),
    row(20250812, 'QV-NIXIE-TM1657', DIGIT_FAMILY_VID, 18181, DIGITAL_DISPLAY),
    row(20250821, 'QV-NIXIE-FZH216', DIGIT_FAMILY_VID, 18182, DIGITAL_DISPLAY),
    row(20250826, 'QV-NIXIE-STAT', DIGIT_FAMILY_VID, 18183, DIGITAL_DISPLAY),
    row(20250829, 'QV-NIXIE-STAT', DIGIT_FAMILY_VID, 18184, DIGITAL_DISPLAY),
    row(20250925, 'QV-NIXIE-STAT', DIGIT_FAMILY_VID, 18185, DIGITAL_DISPLAY),
    row(20251015, 'QV-NIXIE-STAT', DIGIT_FAMILY_VID, 18192, DIGITAL_DISPLAY),
    row(202501015, 'QV-SCREEN-LIGHT', 13503, 65281, '/images/screenbacklight.png'),
    row(20251028, 'QV-COLOR-LIGHT', 63384, 18177, '/images/lightingcontrol.png'),
    row(20251113, 'QV-Dot-matrixlamp', 13247, 61441, MATRIX),
    row(20251213, 'QV-Doubledigit', DIGIT_FAMILY_VID, 18187, MATRIX),
    row(20251114, 'QV-FanController', DIGIT_FAMILY_VID, 18186, '/images/Multifancontroller.png'),
    row(20260106, 'QV-FourDigits', DIGIT_FAMILY_VID, 18188, DIGITAL_DISPLAY),
    row(20260112, 'QV-fourteenPositions', DIGIT_FAMILY_VID, 18189, DIGITAL_DISPLAY),
  ].map((product) => Object.freeze(product)),
)

/** True when the vendor and product id pair is a row of the table. */
export function isSupportedProduct(vendorId: number, productId: number): boolean {
  return PRODUCTS.some((product) => product.vid === vendorId && product.pid === productId)
}

/** The first row with the product id (the id alone, without the vendor). */
export function productByPid(productId: number): Readonly<ProductRow> | undefined {
  return PRODUCTS.find((product) => product.pid === productId)
}

export const useProductsStore = defineStore(
  'products',
  () => {
    const customDevices = ref<Record<string, string>>({})

    function setCustomDeviceName(serialNumber: string, name: string): void {
      customDevices.value = { ...customDevices.value, [serialNumber]: name }
    }

    function getCustomDeviceName(serialNumber: string): string | undefined {
      const names = customDevices.value
      if (!Object.hasOwn(names, serialNumber)) return undefined
      const name: unknown = names[serialNumber]
      return typeof name === 'string' ? name : undefined
    }

    function removeCustomDeviceName(serialNumber: string): void {
      const { [serialNumber]: _removed, ...rest } = customDevices.value
      customDevices.value = rest
    }

    return {
      products: PRODUCTS,
      customDevices,
      setCustomDeviceName,
      getCustomDeviceName,
      removeCustomDeviceName,
    }
  },
  { persist: { pick: ['customDevices'] } },
)
