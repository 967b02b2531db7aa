import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { revealRadius, toggleTheme, useTheme } from '@/composables/useTheme'
import { useSettingsStore } from '@/stores/settings'
import { activeStoreRegistry } from './helpers'

interface FakeTransition {
  ready: Promise<void>
}

function stubViewTransitions(ready: () => Promise<void> = () => Promise.resolve()) {
  const animation = { finished: Promise.resolve() }
  const animate = vi.fn((_keyframes: unknown, _options: unknown) => animation)
  const start = vi.fn((update: () => void): FakeTransition => {
    update()
    return { ready: ready() }
  })
  Object.assign(document, { startViewTransition: start })
  document.documentElement.animate = animate as unknown as typeof document.documentElement.animate
  return { start, animate }
}

beforeEach(() => {
  localStorage.clear()
  activeStoreRegistry()
  document.documentElement.removeAttribute('data-theme')
  document.documentElement.classList.remove('dark')
  vi.stubGlobal('innerWidth', 1400)
  vi.stubGlobal('innerHeight', 800)
})

afterEach(() => {
  delete (document as { startViewTransition?: unknown }).startViewTransition
  delete (document.documentElement as { animate?: unknown }).animate
})

describe('useTheme', () => {
  it('applies the stored theme, light when none is stored', () => {
    const settings = useSettingsStore()
    const { theme, initTheme } = useTheme()
    settings.setTheme('')
    expect(theme.value).toBe('light')
    initTheme()
    expect(document.documentElement.getAttribute('data-theme')).toBe('light')

    settings.setTheme('dark')
    initTheme()
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark')
    expect(document.documentElement.classList.contains('dark')).toBe(true)
  })
})

describe('toggleTheme', () => {
  it('switches at once where the engine has no view transitions', async () => {
    const settings = useSettingsStore()
    await toggleTheme()
    expect(settings.theme).toBe('dark')
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark')
    expect(document.documentElement.classList.contains('dark')).toBe(true)
    await toggleTheme()
    expect(settings.theme).toBe('light')
    expect(document.documentElement.getAttribute('data-theme')).toBe('light')
    expect(document.documentElement.classList.contains('dark')).toBe(false)
  })

  it('reveals the new theme as a growing circle from the pointer over 500 ms', async () => {
    const { start, animate } = stubViewTransitions()
    await toggleTheme(new MouseEvent('click', { clientX: 100, clientY: 700 }))

    expect(start).toHaveBeenCalledTimes(1)
    expect(useSettingsStore().theme).toBe('dark')
    const radius = Math.hypot(1300, 700)
    expect(animate).toHaveBeenCalledWith(
      { clipPath: ['circle(0px at 100px 700px)', `circle(${radius}px at 100px 700px)`] },
      expect.objectContaining({ duration: 500, pseudoElement: '::view-transition-new(root)' }),
    )
  })

  it('reveals from the window centre without an event', async () => {
    const { animate } = stubViewTransitions()
    await toggleTheme()
    const keyframes = animate.mock.calls[0]?.[0] as { clipPath: string[] } | undefined
    expect(keyframes?.clipPath[0]).toBe('circle(0px at 700px 400px)')
  })

  it('still switches when the transition is skipped', async () => {
    stubViewTransitions(() => Promise.reject(new DOMException('skipped', 'AbortError')))
    await expect(toggleTheme()).resolves.toBeUndefined()
    expect(useSettingsStore().theme).toBe('dark')
  })

  it('still switches when the engine refuses to start a transition', async () => {
    Object.assign(document, {
      startViewTransition: () => {
        throw new DOMException('refused', 'InvalidStateError')
      },
    })
    await toggleTheme()
    expect(useSettingsStore().theme).toBe('dark')
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark')
  })

  it.each([
    [{ x: 0, y: 0 }, Math.hypot(1400, 800)],
    [{ x: 700, y: 400 }, Math.hypot(700, 400)],
    [{ x: 1400, y: 800 }, Math.hypot(1400, 800)],
    [{ x: 1000, y: 100 }, Math.hypot(1000, 700)],
  ])('the radius from %o reaches the farthest corner', (centre, radius) => {
    expect(revealRadius(centre, 1400, 800)).toBeCloseTo(radius)
  })
})
