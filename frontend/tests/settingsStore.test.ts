import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { checkAndSetTheme, themeForHour } from '@/composables/useTheme'
import { useSettingsStore } from '@/stores/settings'
import { activeStoreRegistry } from './helpers'

/** A fresh installation's settings. */
const DEFAULTS = {
  theme: 'light',
  autoTheme: false,
  autoStart: false,
  mainboardFanNames: {},
  mainboardFanSelectedKey: '',
  selectedFanType: 'gpu',
  language: 'zh-Hans',
  hasReadInstallLang: false,
}

function freshStore() {
  activeStoreRegistry()
  return useSettingsStore()
}

function storedSettings(): Record<string, unknown> {
  return JSON.parse(localStorage.getItem('settings') ?? 'null') as Record<string, unknown>
}

function at(hour: number, minute: number): void {
  vi.setSystemTime(new Date(2025, 5, 1, hour, minute, 0))
}

beforeEach(() => {
  localStorage.clear()
  document.documentElement.removeAttribute('data-theme')
})

afterEach(() => {
  useSettingsStore().resetSettings()
  vi.useRealTimers()
})

describe('settings store state and persistence', () => {
  it('starts a fresh installation with the defaults', () => {
    const settings = freshStore()
    expect(settings.$state).toEqual(DEFAULTS)
  })

  it('writes the whole state under "settings" after a change and reads it back', async () => {
    const settings = freshStore()
    settings.setTheme('dark')
    settings.setLanguage('ko-Kr')
    settings.setMainboardFanName('Mainboard_Fan #1__0', 'CPU fan')
    settings.setSelectedFanType('mainboard')
    await Promise.resolve()

    expect(storedSettings()).toMatchObject({
      theme: 'dark',
      language: 'ko-Kr',
      mainboardFanNames: { 'Mainboard_Fan #1__0': 'CPU fan' },
      selectedFanType: 'mainboard',
      autoStart: false,
    })

    const reread = freshStore()
    expect(reread.theme).toBe('dark')
    expect(reread.language).toBe('ko-Kr')
    expect(reread.getMainboardFanName('Mainboard_Fan #1__0', 'x')).toBe('CPU fan')
  })

  it.each([
    ['unreadable JSON', '{"theme": "dark"'],
    ['a JSON value that is no object', '42'],
  ])('falls back to the defaults when the stored settings are %s', (_, stored) => {
    localStorage.setItem('settings', stored)
    const settings = freshStore()
    expect(settings.theme).toBe('light')
    expect(settings.language).toBe('zh-Hans')
  })

  it('keeps the defaults of fields that the stored state lacks', () => {
    localStorage.setItem('settings', JSON.stringify({ theme: 'dark' }))
    const settings = freshStore()
    expect(settings.theme).toBe('dark')
    expect(settings.selectedFanType).toBe('gpu')
  })

  it.each([
    [
      'keys the store does not know',
      { theme: 'dark', junk: [1, 2], clockTimer: 5, constructor: 'x' },
      { ...DEFAULTS, theme: 'dark' },
    ],
    [
      'a value of the wrong type in every field',
      {
        theme: 1,
        autoTheme: 'true',
        autoStart: 1,
        mainboardFanNames: ['fan'],
        mainboardFanSelectedKey: 7,
        selectedFanType: false,
        language: null,
        hasReadInstallLang: 'yes',
      },
      DEFAULTS,
    ],
    [
      'a theme and a fan source that are no choice of theirs',
      { theme: 'purple', selectedFanType: 'cpu', language: 'xx-Yy' },
      { ...DEFAULTS, language: 'xx-Yy' },
    ],
    [
      'fan names among values that are no names',
      { mainboardFanNames: { a: 'CPU fan', b: 3, c: null, d: { e: 'f' }, g: '' } },
      { ...DEFAULTS, mainboardFanNames: { a: 'CPU fan', g: '' } },
    ],
    [
      'well-formed fields beside broken ones',
      { autoTheme: true, autoStart: 'no', selectedFanType: 'mainboard', hasReadInstallLang: true },
      { ...DEFAULTS, autoTheme: true, selectedFanType: 'mainboard', hasReadInstallLang: true },
    ],
  ])('takes back only the well-formed fields of a document with %s', async (_, stored, state) => {
    localStorage.setItem('settings', JSON.stringify(stored))
    const settings = freshStore()
    expect(settings.$state).toEqual(state)

    // What is written back after the next change is the clean state.
    settings.setMainboardFanSelectedKey('k')
    await Promise.resolve()
    expect(storedSettings()).toEqual({ ...state, mainboardFanSelectedKey: 'k' })
  })

  it('does not start the clock just because autoTheme was stored as true', () => {
    vi.useFakeTimers()
    localStorage.setItem('settings', JSON.stringify({ autoTheme: true }))
    freshStore()
    expect(vi.getTimerCount()).toBe(0)
  })

  it('answers the fallback for a fan name that is missing or empty', () => {
    const settings = freshStore()
    settings.setMainboardFanName('a', '')
    expect(settings.getMainboardFanName('a', 'Fan #1')).toBe('Fan #1')
    expect(settings.getMainboardFanName('missing', 'Fan #2')).toBe('Fan #2')
  })
})

describe('clock check', () => {
  it.each([
    [0, 0, 'dark'],
    [5, 59, 'dark'],
    [6, 0, 'light'],
    [12, 0, 'light'],
    [17, 59, 'light'],
    [18, 0, 'dark'],
    [23, 59, 'dark'],
  ])('at %i:%i the theme becomes %s', (hour, minute, expected) => {
    vi.useFakeTimers()
    at(hour, minute)
    expect(themeForHour(new Date().getHours())).toBe(expected)

    for (const start of ['light', 'dark']) {
      const settings = freshStore()
      settings.setTheme(start)
      checkAndSetTheme()
      expect(settings.theme).toBe(expected)
      expect(document.documentElement.getAttribute('data-theme')).toBe(
        start === expected ? null : expected,
      )
      settings.resetSettings()
      document.documentElement.removeAttribute('data-theme')
    }
  })

  it('switches at once when turned on and follows the clock every second', () => {
    vi.useFakeTimers()
    at(12, 0)
    const settings = freshStore()
    settings.setTheme('dark')
    settings.setAutoTheme(true)
    expect(settings.theme).toBe('light')

    at(17, 59)
    vi.advanceTimersByTime(1000)
    expect(settings.theme).toBe('light')
    at(18, 0)
    vi.advanceTimersByTime(1000)
    expect(settings.theme).toBe('dark')
  })

  it('keeps one timer however often the check runs', () => {
    vi.useFakeTimers()
    const settings = freshStore()
    settings.setAutoTheme(true)
    checkAndSetTheme()
    checkAndSetTheme()
    expect(vi.getTimerCount()).toBe(1)
  })

  it('turned off, leaves the theme as it is and stops checking', () => {
    vi.useFakeTimers()
    at(12, 0)
    const settings = freshStore()
    settings.setAutoTheme(true)
    settings.setAutoTheme(false)
    expect(vi.getTimerCount()).toBe(0)
    at(21, 0)
    vi.advanceTimersByTime(5000)
    expect(settings.theme).toBe('light')
  })
})

describe('resetSettings', () => {
  it('turns off theme-by-clock and autostart and keeps everything else', () => {
    vi.useFakeTimers()
    at(21, 0)
    const settings = freshStore()
    settings.setAutoTheme(true)
    settings.setAutoStart(true)
    settings.setLanguage('fr-Fr')
    settings.setHasReadInstallLang(true)
    settings.setMainboardFanName('k', 'name')
    settings.setMainboardFanSelectedKey('k')
    settings.setSelectedFanType('mainboard')

    settings.resetSettings()

    expect(vi.getTimerCount()).toBe(0)
    expect(settings.$state).toEqual({
      theme: 'dark',
      autoTheme: false,
      autoStart: false,
      mainboardFanNames: { k: 'name' },
      mainboardFanSelectedKey: 'k',
      selectedFanType: 'mainboard',
      language: 'fr-Fr',
      hasReadInstallLang: true,
    })
  })
})
