import { defineStore } from 'pinia'
import { ref } from 'vue'
import { MODELS } from '@/devices/models'

export interface ProductRow {
  id: number
  name: string
  manufacturer: string
  vid: number
  pid: number
  src: string
  protocol: string
}

/** The supported models. Constant: never part of the persisted state. */
export const PRODUCTS: readonly Readonly<ProductRow>[] = Object.freeze(
  MODELS.map(({ id, name, vid, pid, src }) =>
    Object.freeze({ id, name, manufacturer: '', vid, pid, src, protocol: 'USB-HID' }),
  ),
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
