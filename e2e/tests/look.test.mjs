// The look of the page in the real host: one font for the page and the widget
// library, Chinese, Japanese and Korean texts drawn with CJK glyphs, the
// widget library's dark mode with the dark theme while the palette stays, and
// the stored theme in place before the first frame. Screenshots of every
// page in both themes land in build/e2e-screenshots/look-<theme>-<page>.png.

import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import fs from 'node:fs'
import path from 'node:path'
import { after, before, describe, test } from 'node:test'
import {
  Harness,
  ORIGIN,
  REPO_ROOT,
  byTestId,
  clickAt,
  clickTestId,
  screenshot,
  sleep,
  waitFor,
  waitForFrontEnd,
} from '../harness.mjs'
import { backToCard, clickCard, devicePage } from '../pages.mjs'

const NAV = { dashboard: 1, devices: 2, settings: 4 }
// Positions in the settings page's language list (zh-Hans, zh-Hant, en, de-De,
// tr-Tr, fr-Fr, es-Es, pl-Pl, ko-Kr, ja-Jp).
const LANGUAGE_POSITION = { 'zh-Hans': 0, 'zh-Hant': 1, en: 2, 'ko-Kr': 8, 'ja-Jp': 9 }
// fontconfig's language tags for the locales with CJK texts.
const FONTCONFIG_LANGUAGE = { 'zh-Hans': 'zh-cn', 'zh-Hant': 'zh-tw', 'ja-Jp': 'ja', 'ko-Kr': 'ko' }
const CJK_CHARACTER = /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Hangul}]/gu

// Palette colours that the dark mode of the widget library must leave alone.
const PALETTE = {
  light: { bg: '#449ffb', mainbg: '#e4ebf2', card: '#fafbfd' },
  dark: { bg: '#8564df', mainbg: '#03061c', card: '#232443' },
}

// One device of each page kind of the default simulator set, with the tabs to show.
const DEVICE_PAGES = [
  { name: 'rgb-nixie', serial: 'SIM47020001', shown: devicePage(18178) },
  { name: 'three-digit', serial: 'SIM47030002', shown: devicePage(18179) },
  { name: 'multitube', serial: 'SIM47060005', shown: devicePage(18182) },
  { name: 'stat', serial: 'SIM47070006', shown: devicePage(18183) },
  { name: 'double-digit', serial: 'SIM470B0013', shown: devicePage(18187) },
  { name: 'four-digits', serial: 'SIM470C0015', shown: devicePage(18188) },
  { name: 'fourteen-positions', serial: 'SIM470D0016', shown: devicePage(18189) },
  { name: 'colour-light', serial: 'SIM47010011', shown: devicePage(18177) },
  {
    name: 'screen-light',
    serial: 'SIMFF010010',
    shown: byTestId('screen-light-page'),
    tabs: ['screen-tab-capture', 'screen-tab-color', 'screen-tab-music'],
  },
  {
    name: 'dot-matrix',
    serial: 'SIMF0010012',
    shown: byTestId('dot-matrix-page'),
    tabs: ['matrix-tab-theme', 'matrix-tab-color'],
  },
  {
    name: 'fan-controller',
    serial: 'SIM470A0014',
    shown: byTestId('fan-tab-base'),
    tabs: ['fan-tab-base', 'fan-tab-color', 'fan-tab-curtain'],
  },
]

const ELEMENT_PLUS = path.join(REPO_ROOT, 'frontend/node_modules/element-plus')

/** A custom property's value as a style sheet of the widget library declares it. */
function declared(file, property) {
  const text = fs.readFileSync(path.join(ELEMENT_PLUS, file), 'utf8')
  const match = new RegExp(`${property}:\\s*([^;}]+)`).exec(text)
  assert.ok(match, `${property} in ${file}`)
  return match[1].trim()
}

const WIDGET = {
  font: declared('dist/index.css', '--el-font-family'),
  light: {
    bg: declared('dist/index.css', '--el-bg-color'),
    overlay: declared('dist/index.css', '--el-bg-color-overlay'),
    tooltip: declared('dist/index.css', '--el-text-color-primary'),
  },
  dark: {
    bg: declared('theme-chalk/dark/css-vars.css', '--el-bg-color'),
    overlay: declared('theme-chalk/dark/css-vars.css', '--el-bg-color-overlay'),
  },
}

function rgb(hex) {
  const digits = hex.replace('#', '')
  const full = digits.length === 3 ? [...digits].map((d) => d + d).join('') : digits
  const n = parseInt(full, 16)
  return `rgb(${n >> 16}, ${(n >> 8) & 255}, ${n & 255})`
}

const faces = (stack) => stack.split(',').map((face) => face.trim().replace(/["']/g, ''))

/** The font families fontconfig says cover a language (each with all its names). */
function familiesFor(language) {
  const out = execFileSync('fc-list', [`:lang=${language}`, 'family'], { encoding: 'utf8' })
  return new Set(out.split('\n').flatMap((line) => line.split(',').map((name) => name.trim())))
}

/** @type {Harness} */
let harness
/** @type {import('playwright-core').Page} */
let page

async function openNav(index) {
  await clickAt(page, `.sidebar-item[data-index="${index}"]`)
}

const theme = () =>
  page.evaluate(() => ({
    attribute: document.documentElement.dataset.theme,
    dark: document.documentElement.classList.contains('dark'),
  }))

/** Switches the theme with the sidebar's switch until it is `wanted`. */
async function useTheme(wanted) {
  if ((await theme()).attribute === wanted) return
  await clickAt(page, '.theme-switch .el-switch')
  await waitFor(async () => (await theme()).attribute === wanted, { what: `the ${wanted} theme` })
  await sleep(700) // the reveal and the background transition
}

async function chooseLanguage(locale) {
  await clickAt(page, '.language-select')
  const index = LANGUAGE_POSITION[locale]
  await waitFor(
    () =>
      page.evaluate((n) => {
        const items = [...document.querySelectorAll('.el-select-dropdown__item')]
        items.forEach((item, i) => item.toggleAttribute('data-e2e-option', i === n))
        return items.length === 10
      }, index),
    { what: 'the language list' },
  )
  await clickAt(page, '.el-select-dropdown__item[data-e2e-option]')
  await waitFor(
    () =>
      page.evaluate(
        (l) => JSON.parse(localStorage.getItem('settings') ?? '{}').language === l,
        locale,
      ),
    { what: `the language ${locale}` },
  )
  await sleep(300) // the list fades out
}

/** The background of the first shown element that matches, once one is shown. */
function shownBackground(selector, what) {
  return waitFor(
    () =>
      page.evaluate((s) => {
        const shown = [...document.querySelectorAll(s)].find(
          (element) => getComputedStyle(element).display !== 'none',
        )
        return shown && getComputedStyle(shown).backgroundColor
      }, selector),
    { what },
  )
}

/** The centre of the first element that matches, in page coordinates. */
function centreOf(selector) {
  return page.evaluate((s) => {
    const rect = document.querySelector(s)?.getBoundingClientRect()
    return rect && { x: rect.x + rect.width / 2, y: rect.y + rect.height / 2 }
  }, selector)
}

async function backgroundOf(selector) {
  return page.evaluate((s) => {
    const element = document.querySelector(s)
    return element ? getComputedStyle(element).backgroundColor : undefined
  }, selector)
}

async function showEveryPage(themeName) {
  const shot = (name) => screenshot(page, `look-${themeName}-${name}`)
  await openNav(NAV.dashboard)
  await waitFor(() => page.$(byTestId('card-cpu')), { what: 'the dashboard' })
  await sleep(1500) // the charts draw their first readings
  await shot('dashboard')

  await openNav(NAV.devices)
  await waitFor(() => page.$(byTestId(`device-card-${DEVICE_PAGES[0].serial}`)), {
    limitMs: 20_000,
    what: 'the device cards',
  })
  await shot('device-list')
  for (const device of DEVICE_PAGES) {
    await backToCard(page, device.serial)
    await clickCard(page, device.serial, device.shown)
    for (const tab of device.tabs ?? [null]) {
      if (tab) await clickTestId(page, tab)
      await sleep(400)
      await shot(`${device.name}${tab ? `-${tab.split('-').at(-1)}` : ''}`)
    }
  }
  await backToCard(page, DEVICE_PAGES[0].serial)

  await openNav(NAV.settings)
  await waitFor(() => page.$('.setting-version'), { what: 'the settings page' })
  await shot('settings')
  await clickAt(page, '.language-select')
  await waitFor(() => page.$('.el-select-dropdown__item'), { what: 'the language list' })
  await sleep(300)
  await shot('settings-language-list')
  await page.keyboard.press('Escape')
  await sleep(300)
  const help = await centreOf('.help-icon')
  await page.mouse.move(help.x, help.y)
  await waitFor(() => page.$('.el-popper.is-dark, .el-popper.is-light'), { what: 'the tooltip' })
  await sleep(300)
  await shot('settings-tooltip')
  await page.mouse.move(5, 5)
  await clickAt(page, '[data-action="reset"]')
  await waitFor(() => page.$('.el-message'), { what: 'the notice of the reset' })
  await sleep(300)
  await shot('settings-notice')
}

describe('the look of the page', { timeout: 600_000 }, () => {
  before(async () => {
    harness = await Harness.create({ name: 'look' })
    ;({ page } = await harness.startHost())
  })

  after(async () => {
    await harness?.close()
  })

  test("the page's texts and the widget library's controls use the widget library's font", async () => {
    await openNav(NAV.settings)
    await waitFor(() => page.$('.setting-title'), { what: 'the settings page' })
    const selectors = [
      'html',
      'body',
      '.setting-title',
      '[data-action="reset"]',
      '.language-select input',
    ]
    const stacks = await page.evaluate(
      (list) => list.map((s) => [s, getComputedStyle(document.querySelector(s)).fontFamily]),
      selectors,
    )
    for (const [selector, stack] of stacks) {
      assert.deepEqual(faces(stack), faces(WIDGET.font), selector)
    }
  })

  test('Chinese, Japanese and Korean texts are drawn with faces that have their glyphs', async () => {
    const cdp = await page.context().newCDPSession(page)
    await cdp.send('DOM.enable')
    await cdp.send('CSS.enable')
    await openNav(NAV.settings)
    await waitFor(() => page.$('.setting-title'), { what: 'the settings page' })
    try {
      for (const [locale, fcLanguage] of Object.entries(FONTCONFIG_LANGUAGE)) {
        await chooseLanguage(locale)
        const covering = familiesFor(fcLanguage)
        assert.ok(covering.size > 0, `an installed font covers ${fcLanguage}`)
        // Every element with text of its own in the navigation and the page.
        const texts = await page.evaluate(() => {
          const owners = [...document.querySelectorAll('#app *')].filter((element) =>
            [...element.childNodes].some((node) => node.nodeType === 3 && node.textContent.trim()),
          )
          return owners.map((element, index) => {
            element.setAttribute('data-e2e-text', String(index))
            return [...element.childNodes]
              .filter((node) => node.nodeType === 3)
              .map((node) => node.textContent)
              .join('')
          })
        })
        const { root } = await cdp.send('DOM.getDocument', { depth: -1 })
        const { nodeIds } = await cdp.send('DOM.querySelectorAll', {
          nodeId: root.nodeId,
          selector: '[data-e2e-text]',
        })
        let cjkTexts = 0
        for (const nodeId of nodeIds) {
          const { attributes } = await cdp.send('DOM.getAttributes', { nodeId })
          const text = texts[Number(attributes[attributes.indexOf('data-e2e-text') + 1])]
          const wanted = text.match(CJK_CHARACTER)?.length ?? 0
          if (wanted === 0) continue
          cjkTexts += 1
          const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId })
          const drawn = fonts
            .filter((font) => covering.has(font.familyName))
            .reduce((sum, font) => sum + font.glyphCount, 0)
          assert.ok(
            drawn >= wanted,
            `${locale}: "${text.trim()}" has ${wanted} CJK characters, ${drawn} glyphs from a face for ${fcLanguage} (${JSON.stringify(fonts)})`,
          )
        }
        assert.ok(cjkTexts >= 5, `${locale}: the settings page shows CJK texts (${cjkTexts})`)
        await screenshot(page, `look-settings-${locale}`)
      }
    } finally {
      await page.evaluate(() =>
        document
          .querySelectorAll('[data-e2e-text]')
          .forEach((e) => e.removeAttribute('data-e2e-text')),
      )
      await chooseLanguage('en')
      await cdp.detach()
    }
  })

  for (const themeName of ['light', 'dark']) {
    test(`the ${themeName} theme: the widget library follows, the palette stays; every page`, async () => {
      await useTheme(themeName)
      await showEveryPage(themeName)

      assert.deepEqual(await theme(), { attribute: themeName, dark: themeName === 'dark' })
      const widgetBg = await page.evaluate(() =>
        getComputedStyle(document.documentElement).getPropertyValue('--el-bg-color').trim(),
      )
      assert.equal(widgetBg.toLowerCase(), WIDGET[themeName].bg.toLowerCase())

      await openNav(NAV.settings)
      await waitFor(() => page.$('.setting-card'), { what: 'the settings page' })
      assert.equal(await backgroundOf('body'), rgb(PALETTE[themeName].bg))
      assert.equal(await backgroundOf('.layout'), rgb(PALETTE[themeName].mainbg))
      assert.equal(await backgroundOf('.setting-card'), rgb(PALETTE[themeName].card))

      // A pop-up of the widget library takes the theme's overlay colour.
      await clickAt(page, '.language-select')
      await waitFor(() => page.$('.el-select-dropdown__item'), { what: 'the language list' })
      const popup = await shownBackground('.el-select__popper', 'the shown language list')
      assert.equal(popup, rgb(WIDGET[themeName].overlay))
      await page.keyboard.press('Escape')
      await sleep(300)

      // A help tooltip: the library's dark one in the light theme, the pop-up colour in the dark.
      const help = await centreOf('.help-icon')
      await page.mouse.move(help.x, help.y)
      const tip = await shownBackground('.el-popper.is-dark', 'the shown help tooltip')
      assert.equal(tip, rgb(themeName === 'dark' ? WIDGET.dark.overlay : WIDGET.light.tooltip))
      await page.mouse.move(5, 5)
      await sleep(300)
    })
  }

  test('with the dark theme stored, the first frame is dark already', async () => {
    await useTheme('dark')
    // Recorded from the very start of the next document: the theme at its
    // first animation frame, just before the first paint.
    await page.addInitScript(() => {
      requestAnimationFrame(() => {
        const root = document.documentElement
        window.__e2eFirstFrame = {
          attribute: root.getAttribute('data-theme'),
          dark: root.classList.contains('dark'),
          background: document.body ? getComputedStyle(document.body).backgroundColor : null,
        }
      })
    })
    await page.goto(`${ORIGIN}/index.html`)
    await waitForFrontEnd(page)
    const first = await waitFor(() => page.evaluate(() => window.__e2eFirstFrame), {
      what: 'the record of the first frame',
    })
    assert.equal(first.attribute, 'dark')
    assert.equal(first.dark, true)
    if (first.background !== null) assert.equal(first.background, rgb(PALETTE.dark.bg))
    await useTheme('light')
  })
})
