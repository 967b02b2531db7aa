import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { installKeyBlocker } from '@/shell/keyBlocker'

let uninstall: () => void

function press(key: string, modifiers: KeyboardEventInit = {}): boolean {
  const event = new KeyboardEvent('keydown', { key, cancelable: true, bubbles: true, ...modifiers })
  document.body.dispatchEvent(event)
  return event.defaultPrevented
}

beforeEach(() => {
  uninstall = installKeyBlocker()
})

afterEach(() => {
  uninstall()
})

describe('key blocker', () => {
  it.each([
    ['F5', {}, true],
    ['F5', { ctrlKey: true }, true],
    ['F5', { shiftKey: true, altKey: true }, true],
    ['r', { ctrlKey: true }, true],
    ['r', { ctrlKey: true, shiftKey: true }, true],
    ['R', { ctrlKey: true, shiftKey: true }, false],
    ['r', {}, false],
    ['r', { altKey: true }, false],
    ['s', { ctrlKey: true }, false],
    ['F4', {}, false],
    ['Enter', {}, false],
  ] as const)('key %s with %o is blocked: %s', (key, modifiers, blocked) => {
    expect(press(key, modifiers)).toBe(blocked)
  })

  it('refuses the context menu anywhere on the page', () => {
    const target = document.createElement('div')
    document.body.appendChild(target)
    const event = new MouseEvent('contextmenu', { cancelable: true, bubbles: true })
    target.dispatchEvent(event)
    expect(event.defaultPrevented).toBe(true)
    target.remove()
  })
})
