import { invoke } from '@/native/invoke'
import { FALLBACK_LOCALE } from '@/locales'
import { useSettingsStore } from '@/stores/settings'

/**
 * Settles the interface language on start. The installer's choice is taken
 * over once; after that the stored language rules. Returns the language.
 */
export async function settleLanguage(): Promise<string> {
  const settings = useSettingsStore()
  if (settings.hasReadInstallLang) return settings.language

  let language: string = FALLBACK_LOCALE
  try {
    const text = await invoke<unknown>('read_install_lang')
    if (typeof text === 'string') language = text.trim()
  } catch {
    // No installer file: English.
  }
  settings.setLanguage(language)
  settings.setHasReadInstallLang(true)
  return language
}
