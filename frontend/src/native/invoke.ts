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
    return (await bridge.invoke(name, args)) as T
  } catch (error: unknown) {
    throw errorText(error)
  }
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
