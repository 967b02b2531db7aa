import { createI18n } from 'vue-i18n'
import deDe from './de-De'
import en, { type MessageSchema } from './en'
import esEs from './es-Es'
import frFr from './fr-Fr'
import jaJp from './ja-Jp'
import koKr from './ko-Kr'
import plPl from './pl-Pl'
import trTr from './tr-Tr'
import zhHans from './zh-Hans'
import zhHant from './zh-Hant'

export const LOCALE_IDS = [
  'en',
  'zh-Hant',
  'zh-Hans',
  'de-De',
  'tr-Tr',
  'fr-Fr',
  'es-Es',
  'pl-Pl',
  'ko-Kr',
  'ja-Jp',
] as const

export type LocaleId = (typeof LOCALE_IDS)[number]

export const DEFAULT_LOCALE: LocaleId = 'zh-Hans'
export const FALLBACK_LOCALE: LocaleId = 'en'

export const messages: Record<LocaleId, MessageSchema> = {
  en,
  'zh-Hant': zhHant,
  'zh-Hans': zhHans,
  'de-De': deDe,
  'tr-Tr': trTr,
  'fr-Fr': frFr,
  'es-Es': esEs,
  'pl-Pl': plPl,
  'ko-Kr': koKr,
  'ja-Jp': jaJp,
}

export function isLocaleId(value: string): value is LocaleId {
  return (LOCALE_IDS as readonly string[]).includes(value)
}

/**
 * The locale that serves a stored language. Only exact ids count: anything
 * else (also a near miss like "de-de" or "zh-Hant-TW") shows the fallback, so
 * the message library never guesses a locale from a prefix.
 */
export function resolveLocale(language: string): LocaleId {
  return isLocaleId(language) ? language : FALLBACK_LOCALE
}

export const i18n = createI18n<[MessageSchema], LocaleId, false>({
  legacy: false,
  locale: DEFAULT_LOCALE,
  fallbackLocale: FALLBACK_LOCALE,
  messages,
  missingWarn: false,
  fallbackWarn: false,
})

export function setInterfaceLocale(language: string): void {
  i18n.global.locale.value = resolveLocale(language)
}

/** Message lookup for code that runs outside components. */
export const t = i18n.global.t
