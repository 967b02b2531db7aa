import { productByPid } from '@/stores/products'

export const DEVICE_NAME_MAX_LENGTH = 20

// Markup, quotes and path separators are taken out before the check.
const REMOVED = [/[<>]/g, /&/g, /["']/g, /[\\/]/g]
const ALLOWED = /^[\p{L}\p{N}\s\-_.,()（）【】「」『』《》、。，！？；：]+$/u

/** The name without the removed characters, trimmed. */
export function cleanDeviceName(text: string): string {
  return REMOVED.reduce((name, pattern) => name.replace(pattern, ''), text).trim()
}

/** The name to store, or nothing when it is empty after cleaning or holds a character not allowed. */
export function acceptedDeviceName(text: string): string | undefined {
  const name = cleanDeviceName(text)
  return ALLOWED.test(name) ? name : undefined
}

export interface NamedDevice {
  productId: number
  serial: string
}

/**
 * The name the list shows: the custom name; else the model name, numbered by
 * position among the connected devices of the same product id when there are
 * several (custom names do not change the count); else the unknown-device text.
 */
export function deviceListName(
  device: NamedDevice,
  connected: readonly NamedDevice[],
  customName: string | undefined,
  unknownName: string,
): string {
  if (customName) return customName
  const product = productByPid(device.productId)
  if (!product) return unknownName
  const sameModel = connected.filter((entry) => entry.productId === device.productId)
  if (sameModel.length <= 1) return product.name
  const position = sameModel.findIndex((entry) => entry.serial === device.serial)
  return `${product.name} ${position + 1}`
}
