import fs from 'node:fs'
import { flushPromises, mount } from '@vue/test-utils'
import ElementPlus from 'element-plus'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { createMemoryHistory } from 'vue-router'
import App from '@/App.vue'
import { i18n } from '@/locales'
import { createAppRouter } from '@/router'
import { activeStoreRegistry, installFakeBridge, NativeError } from './helpers'

const read = (path: string) => fs.readFileSync(new URL(path, import.meta.url), 'utf8')

function addStyleSheet(text: string): void {
  const style = document.createElement('style')
  style.textContent = text
  document.head.append(style)
}

const root = document.documentElement

beforeEach(() => {
  localStorage.clear()
  root.setAttribute('data-theme', 'light')
  root.classList.remove('dark')
})

afterEach(() => {
  document.head.querySelectorAll('style').forEach((style) => style.remove())
  delete window.__native
})

describe('theme before the first paint', () => {
  const entryPage = new DOMParser().parseFromString(read('../index.html'), 'text/html')
  const script = read('../public/theme-before-paint.js')

  it('is a classic script in the head of the entry page, before everything else it loads', () => {
    const first = entryPage.head.querySelector('script, link[rel="stylesheet"]')
    expect(first?.getAttribute('src')).toBe('/theme-before-paint.js')
    // Neither a module nor deferred: it runs while the head is parsed.
    for (const attribute of ['type', 'defer', 'async']) {
      expect(first?.hasAttribute(attribute)).toBe(false)
    }
  })

  it.each([
    ['the dark theme', JSON.stringify({ theme: 'dark', language: 'en' }), 'dark'],
    ['the light theme', JSON.stringify({ theme: 'light' }), 'light'],
    ['no settings', null, 'light'],
    ['unreadable settings', '{"theme": "dark"', 'light'],
    ['settings that are no object', '"dark"', 'light'],
    ['a theme that is no text', JSON.stringify({ theme: ['dark'] }), 'light'],
  ])('with %s stored, sets the %s theme before the app mounts', async (_, stored, theme) => {
    if (stored !== null) localStorage.setItem('settings', stored)
    new Function(script)()
    expect(root.getAttribute('data-theme')).toBe(theme)
    expect(root.classList.contains('dark')).toBe(theme === 'dark')

    // The shell, once mounted, keeps what the script set.
    installFakeBridge({
      read_install_lang: new NativeError('no file'),
      get_static_hardware_info: {},
    })
    const router = createAppRouter(createMemoryHistory())
    await router.push('/setting')
    const wrapper = mount(App, {
      global: { plugins: [ElementPlus, i18n, activeStoreRegistry(), router] },
    })
    await flushPromises()
    expect(root.getAttribute('data-theme')).toBe(theme)
    expect(root.classList.contains('dark')).toBe(theme === 'dark')
    wrapper.unmount()
  })
})

describe('the page font', () => {
  const widgetStyles = read('../node_modules/element-plus/dist/index.css')
  const widgetFont = /--el-font-family:\s*([^;}]+)/.exec(widgetStyles)?.[1]
  const faces = (stack: string) => stack.split(',').map((face) => face.trim().replace(/"/g, ''))

  it("is the widget library's font, on the page's root and its body", () => {
    expect(widgetFont).toBeDefined()
    addStyleSheet(widgetStyles)
    addStyleSheet(read('../src/styles/theme.css'))
    for (const element of [root, document.body]) {
      expect(faces(getComputedStyle(element).fontFamily)).toEqual(faces(widgetFont ?? ''))
    }
    // A face for CJK texts comes after the Latin ones, and a generic face ends it.
    expect(faces(widgetFont ?? '')).toContain('Microsoft YaHei')
    expect(faces(widgetFont ?? '').at(-1)).toBe('sans-serif')
  })
})
