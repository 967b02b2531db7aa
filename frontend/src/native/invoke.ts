/** The bridge the host installs on the page: one call per native command. */
export interface NativeBridge {
  invoke(name: string, args: object): Promise<unknown>
}

declare global {
  interface Window {
    __native?: NativeBridge
  }
}

export const BRIDGE_MISSING = 'native bridge unavailable'

/**
 * Calls a native command by name. Resolves with the command's JSON answer and
 * rejects with its error text (always a string).
 */
export async function invoke<T = unknown>(name: string, args: object = {}): Promise<T> {
  const bridge = window.__native
  if (!bridge) {
    throw BRIDGE_MISSING
  }
  try {
    return (await bridge.invoke(name, wellFormed(args))) as T
  } catch (error: unknown) {
    throw errorText(error)
  }
}

// A UTF-16 surrogate without its partner: the native side cannot decode it,
// and one such character would fail the whole call.
const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/
const LONE_SURROGATES = new RegExp(LONE_SURROGATE.source, 'g')

function isPlainObject(value: object): value is Record<string, unknown> {
  const prototype: unknown = Object.getPrototypeOf(value)
  return prototype === Object.prototype || prototype === null
}

function hasLoneSurrogate(value: unknown): boolean {
  if (typeof value === 'string') return LONE_SURROGATE.test(value)
  if (Array.isArray(value)) return value.some(hasLoneSurrogate)
  if (typeof value !== 'object' || value === null || !isPlainObject(value)) return false
  return Object.entries(value).some(
    ([key, item]) => LONE_SURROGATE.test(key) || hasLoneSurrogate(item),
  )
}

function mend(value: unknown): unknown {
  if (typeof value === 'string') return value.replace(LONE_SURROGATES, '\uFFFD')
  if (Array.isArray(value)) return value.map(mend)
  if (typeof value !== 'object' || value === null || !isPlainObject(value)) return value
  return Object.fromEntries(Object.entries(value).map(([key, item]) => [mend(key), mend(item)]))
}

/**
 * The arguments with every lone surrogate in their texts (in keys too, at any
 * depth of arrays and plain objects) replaced by U+FFFD. Arguments without
 * one are passed on as they are, uncopied.
 */
function wellFormed<T>(args: T): T {
  return hasLoneSurrogate(args) ? (mend(args) as T) : args
}

function errorText(error: unknown): string {
  if (typeof error === 'string') return error
  if (error instanceof Error) return error.message
  try {
    return JSON.stringify(error) ?? String(error)
  } catch {
    return String(error)
  }
}
