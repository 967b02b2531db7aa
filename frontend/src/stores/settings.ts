import { defineStore } from 'pinia'
import { ref } from 'vue'
import { isRecord, parseStoredRecord } from './storedDocument'

export type ThemeName = 'light' | 'dark'
export type FanType = 'gpu' | 'mainboard'

export interface SettingsState {
  theme: string
  autoTheme: boolean
  autoStart: boolean
  mainboardFanNames: Record<string, string>
  mainboardFanSelectedKey: string
  selectedFanType: string
  language: string
  hasReadInstallLang: boolean
}

const THEMES: readonly string[] = ['light', 'dark'] satisfies ThemeName[]
const FAN_TYPES: readonly string[] = ['gpu', 'mainboard'] satisfies FanType[]

function oneOf(allowed: readonly string[], value: unknown): string | undefined {
  return typeof value === 'string' && allowed.includes(value) ? value : undefined
}

function text(value: unknown): string | undefined {
  return typeof value === 'string' ? value : undefined
}

function flag(value: unknown): boolean | undefined {
  return typeof value === 'boolean' ? value : undefined
}

function fanNames(value: unknown): Record<string, string> | undefined {
  if (!isRecord(value)) return undefined
  return Object.fromEntries(
    Object.entries(value).filter(
      (entry): entry is [string, string] => typeof entry[1] === 'string',
    ),
  )
}

/**
 * What a start takes back from the stored settings: each field that has the
 * right type (and, for the theme and the fan source, a known value); any
 * other field keeps its default, and keys the store does not know are
 * dropped, so they are not written back either. Any text counts as a
 * language: one that names no locale shows the fallback texts.
 */
export function restoreSettings(stored: string): Partial<SettingsState> {
  const document = parseStoredRecord(stored, '设置无法读取:')
  if (!document) return {}
  const taken: Partial<SettingsState> = {
    theme: oneOf(THEMES, document.theme),
    autoTheme: flag(document.autoTheme),
    autoStart: flag(document.autoStart),
    mainboardFanNames: fanNames(document.mainboardFanNames),
    mainboardFanSelectedKey: text(document.mainboardFanSelectedKey),
    selectedFanType: oneOf(FAN_TYPES, document.selectedFanType),
    language: text(document.language),
    hasReadInstallLang: flag(document.hasReadInstallLang),
  }
  return Object.fromEntries(
    Object.entries(taken).filter(([, value]) => value !== undefined),
  ) as Partial<SettingsState>
}

export const useSettingsStore = defineStore(
  'settings',
  () => {
    const theme = ref<string>('light')
    const autoTheme = ref(false)
    const autoStart = ref(false)
    const mainboardFanNames = ref<Record<string, string>>({})
    const mainboardFanSelectedKey = ref('')
    const selectedFanType = ref<string>('gpu')
    const language = ref('zh-Hans')
    const hasReadInstallLang = ref(false)

    function setTheme(value: string): void {
      theme.value = value
    }

    // The theme clock (composables/useTheme.ts) follows this flag.
    function setAutoTheme(value: boolean): void {
      autoTheme.value = value
    }

    function setAutoStart(value: boolean): void {
      autoStart.value = value
    }

    function resetSettings(): void {
      setAutoTheme(false)
      setAutoStart(false)
    }

    function setLanguage(value: string): void {
      language.value = value
    }

    function setHasReadInstallLang(value: boolean): void {
      hasReadInstallLang.value = value
    }

    function setMainboardFanName(key: string, name: string): void {
      mainboardFanNames.value[key] = name
    }

    function getMainboardFanName(key: string, fallback: string): string {
      const name = mainboardFanNames.value[key]
      return typeof name === 'string' && name !== '' ? name : fallback
    }

    function setMainboardFanSelectedKey(key: string): void {
      mainboardFanSelectedKey.value = key
    }

    function getMainboardFanSelectedKey(): string {
      return mainboardFanSelectedKey.value
    }

    function setSelectedFanType(type: string): void {
      selectedFanType.value = type
    }

    return {
      theme,
      autoTheme,
      autoStart,
      mainboardFanNames,
      mainboardFanSelectedKey,
      selectedFanType,
      language,
      hasReadInstallLang,
      setTheme,
      setAutoTheme,
      setAutoStart,
      resetSettings,
      setLanguage,
      setHasReadInstallLang,
      setMainboardFanName,
      getMainboardFanName,
      setMainboardFanSelectedKey,
      getMainboardFanSelectedKey,
      setSelectedFanType,
    }
  },
  {
    persist: {
      serializer: { serialize: (state) => JSON.stringify(state), deserialize: restoreSettings },
    },
  },
)
