import { afterEach, describe, expect, it } from 'vitest'
import en from '@/locales/en'
import { i18n, LOCALE_IDS, messages, setInterfaceLocale, t } from '@/locales'

type Table = Record<string, Record<string, string>>

const FAMILY_SIZES = {
  common: 21,
  hardwareMonitor: 20,
  equipment: 5,
  menu: 5,
  config: 60,
  setting: 11,
  LanguageList: 10,
  modeList: 32,
}

function keysOf(table: Table): string[] {
  return Object.entries(table).flatMap(([family, entries]) =>
    Object.keys(entries).map((key) => `${family}.${key}`),
  )
}

afterEach(() => {
  setInterfaceLocale('zh-Hans')
})

describe('message tables', () => {
  it('has the ten locales in table order', () => {
    expect(LOCALE_IDS).toEqual([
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
    ])
    expect(Object.keys(messages).sort()).toEqual([...LOCALE_IDS].sort())
  })

  it('gives English the 164 keys in eight families', () => {
    const sizes = Object.fromEntries(Object.entries(en).map(([f, e]) => [f, Object.keys(e).length]))
    expect(sizes).toEqual(FAMILY_SIZES)
    expect(keysOf(en)).toHaveLength(164)
  })

  it.each(LOCALE_IDS)('gives %s exactly the English keys, each a non-empty text', (locale) => {
    const table = messages[locale] as Table
    expect(keysOf(table).sort()).toEqual(keysOf(en).sort())
    for (const entries of Object.values(table)) {
      for (const text of Object.values(entries)) {
        expect(typeof text).toBe('string')
        expect(text.trim()).not.toBe('')
      }
    }
  })

  it.each(LOCALE_IDS)('shows every %s text exactly as written', (locale) => {
    // Guards against texts that the message syntax would read as placeholders,
    // plurals or links.
    setInterfaceLocale(locale)
    const table = messages[locale] as Table
    for (const key of keysOf(table)) {
      const [family, name] = key.split('.') as [string, string]
      expect(t(key)).toBe(table[family]?.[name])
    }
  })

  it('keeps the odd key spellings', () => {
    const keys = keysOf(en)
    for (const key of [
      'menu.Lichtsteuerung',
      'menu.Musikrhythmus',
      'menu.FarbigerBildschirm',
      'config.Drehgeschwindigkeit',
      'config.Ordnung',
      'config.Umkehrt',
      'config.Vertikal',
      'modeList.Verlauf',
      'hardwareMonitor.MontherBoard',
      'config.externalrol',
      'config.files1',
    ]) {
      expect(keys).toContain(key)
    }
  })

  it.each([
    ['zh-Hant', '岚汐'],
    ['es-Es', 'lanxi'],
    ['fr-Fr', 'Lanx'],
    ['ko-Kr', '란시'],
    ['ja-Jp', 'ランシー'],
  ] as const)('names the light-control brand in %s as %s', (locale, brand) => {
    expect(messages[locale].menu.Lichtsteuerung).toContain(brand)
  })

  it.each(['de-De', 'tr-Tr', 'pl-Pl'] as const)(
    'names the light control in %s without the brand',
    (locale) => {
      expect(messages[locale].menu.Lichtsteuerung.toLowerCase()).not.toMatch(/lanx|岚汐/)
    },
  )
})

describe('lookup', () => {
  it('shows French labels in fr-Fr', () => {
    setInterfaceLocale('fr-Fr')
    for (const key of ['config.Region', 'config.Frequency', 'config.Enteringdirection']) {
      expect(t(key)).not.toBe('')
      expect(t(key)).not.toBe(t(key, {}, { locale: 'en' }))
    }
  })

  it.each(['xx-Yy', 'de-de', 'zh-Hant-TW', '', 'German'])(
    'shows English for the stored language "%s", which is no locale id',
    (language) => {
      setInterfaceLocale(language)
      expect(i18n.global.locale.value).toBe('en')
      expect(t('setting.title')).toBe('System settings')
    },
  )

  it('starts in Simplified Chinese', () => {
    expect(t('setting.title')).toBe('系统设置')
  })
})
