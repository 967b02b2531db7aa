import type { PiniaPluginContext } from 'pinia'
import { computed, watch } from 'vue'
import { useSettingsStore, type SettingsState, type ThemeName } from '@/stores/settings'

const REVEAL_DURATION_MS = 500
const CLOCK_CHECK_INTERVAL_MS = 1000
const DAY_STARTS_AT_HOUR = 6
const NIGHT_STARTS_AT_HOUR = 18

interface RevealCentre {
  x: number
  y: number
}

function applyTheme(theme: string): void {
  const root = document.documentElement
  root.setAttribute('data-theme', theme)
  // The widget library's own dark mode (its `dark` class) goes with the theme.
  root.classList.toggle('dark', theme === 'dark')
}

function revealCentre(event?: MouseEvent): RevealCentre {
  if (event) return { x: event.clientX, y: event.clientY }
  return { x: window.innerWidth / 2, y: window.innerHeight / 2 }
}

/** Distance from the centre to the farthest corner of the window. */
export function revealRadius({ x, y }: RevealCentre, width: number, height: number): number {
  return Math.hypot(Math.max(x, width - x), Math.max(y, height - y))
}

/**
 * Switches between the light and the dark theme. Where the engine offers view
 * transitions the new theme grows as a circle from the pointer (or the window
 * centre); elsewhere (Chromium 102) the theme simply switches.
 */
export async function toggleTheme(event?: MouseEvent): Promise<void> {
  const settings = useSettingsStore()
  const next: ThemeName = settings.theme === 'light' ? 'dark' : 'light'
  let updated = false
  const update = (): void => {
    updated = true
    applyTheme(next)
    settings.setTheme(next)
  }

  if (typeof document.startViewTransition !== 'function') {
    update()
    return
  }

  const centre = revealCentre(event)
  try {
    const transition = document.startViewTransition(update)
    await transition.ready
    const radius = revealRadius(centre, window.innerWidth, window.innerHeight)
    const at = `at ${centre.x}px ${centre.y}px`
    const animation = document.documentElement.animate(
      { clipPath: [`circle(0px ${at})`, `circle(${radius}px ${at})`] },
      {
        duration: REVEAL_DURATION_MS,
        easing: 'ease-in',
        pseudoElement: '::view-transition-new(root)',
      },
    )
    await animation.finished
  } catch {
    // A skipped or interrupted transition loses only its animation; the
    // switch itself must still happen.
    if (!updated) update()
  }
}

// --- the theme clock ------------------------------------------------------------

/** The theme the clock asks for at the given local hour (0..23). */
export function themeForHour(hour: number): ThemeName {
  return hour < DAY_STARTS_AT_HOUR || hour >= NIGHT_STARTS_AT_HOUR ? 'dark' : 'light'
}

// At most one clock timer at a time.
let clockTimer: ReturnType<typeof setInterval> | undefined

/** Switches to the clock's theme when the stored one differs, and keeps checking every second. */
export function checkAndSetTheme(): void {
  if (useSettingsStore().theme !== themeForHour(new Date().getHours())) void toggleTheme()
  clockTimer ??= setInterval(checkAndSetTheme, CLOCK_CHECK_INTERVAL_MS)
}

function stopThemeClock(): void {
  clearInterval(clockTimer)
  clockTimer = undefined
}

/**
 * Store-registry plugin: the clock runs while the theme follows it. Turning
 * `autoTheme` on runs the check, which starts the clock; turning it off or
 * resetting the settings stops it. A stored `autoTheme` read at start changes
 * nothing here: the shell's mount runs the first check.
 */
export function themeClockFollowsSettings({ store }: PiniaPluginContext): void {
  if (store.$id !== 'settings') return
  watch(
    () => (store.$state as SettingsState).autoTheme,
    (follows) => (follows ? checkAndSetTheme() : stopThemeClock()),
    { flush: 'sync' },
  )
  // A reset drops the clock first, whoever started it.
  store.$onAction(({ name }) => {
    if (name === 'resetSettings') stopThemeClock()
  })
}

export function useTheme() {
  const settings = useSettingsStore()
  const theme = computed(() => settings.theme || 'light')

  function initTheme(): void {
    applyTheme(theme.value)
  }

  return { theme, initTheme, toggleTheme, checkAndSetTheme }
}
