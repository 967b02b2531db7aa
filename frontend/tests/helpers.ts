import { setActivePinia, type Pinia } from 'pinia'
import { vi } from 'vitest'
import { createApp } from 'vue'
import { createStoreRegistry } from '@/shell/storeRegistry'

/** A command's stand-in answer: a value, a promise, or a function of the arguments. */
export type Answer = unknown | ((args: Record<string, unknown>) => unknown)

/** An error answer of a native command: the bridge rejects with this text. */
export class NativeError {
  constructor(readonly text: string) {}
}

/**
 * Installs a fake host bridge. Each command answers from the table: a value, a
 * function of the arguments, or a NativeError (rejected with its text).
 * Commands missing from the table are answered as the dispatcher would.
 */
export function installFakeBridge(answers: Record<string, Answer> = {}) {
  const invoke = vi.fn(async (name: string, args: Record<string, unknown>) => {
    if (!(name in answers)) throw `Command ${name} not found`
    const answer = answers[name]
    const value =
      typeof answer === 'function' ? (answer as (a: typeof args) => unknown)(args) : answer
    if (value instanceof NativeError) throw value.text
    return value
  })
  window.__native = { invoke: invoke as (name: string, args: object) => Promise<unknown> }
  return invoke
}

export function commandNames(invoke: ReturnType<typeof installFakeBridge>): string[] {
  return invoke.mock.calls.map(([name]) => name)
}

/** Lets pending promise callbacks run. */
export async function settle(rounds = 5): Promise<void> {
  for (let i = 0; i < rounds; i += 1) await Promise.resolve()
  await new Promise((resolve) => setTimeout(resolve, 0))
}

/** A store registry installed in an app of its own, as the shell does it. */
export function activeStoreRegistry(): Pinia {
  const pinia = createStoreRegistry()
  createApp({}).use(pinia)
  setActivePinia(pinia)
  return pinia
}
