// Helpers for reading a store's document back from local storage. The
// document is outside input: a hand-edited or older file may hold anything.

export type StoredRecord = Record<string, unknown>

export const isRecord = (value: unknown): value is StoredRecord =>
  typeof value === 'object' && value !== null && !Array.isArray(value)

/**
 * The stored document as an object, or undefined when it is no JSON object;
 * a text that is not JSON at all is also said on the console under `what`.
 */
export function parseStoredRecord(text: string, what: string): StoredRecord | undefined {
  let document: unknown
  try {
    document = JSON.parse(text)
  } catch {
    console.warn(what, text.slice(0, 80))
    return undefined
  }
  return isRecord(document) ? document : undefined
}
