import { enableAutoUnmount, flushPromises, mount } from '@vue/test-utils'
import ElementPlus from 'element-plus'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createMemoryHistory } from 'vue-router'
import App from '@/App.vue'
import Sidebar from '@/components/Sidebar.vue'
import { i18n, setInterfaceLocale } from '@/locales'
import { createAppRouter } from '@/router'
import { BANNER_STYLE, TITLE_LINE, TITLE_STYLE } from '@/shell/banner'
import { useSettingsStore } from '@/stores/settings'
import { activeStoreRegistry, commandNames, installFakeBridge, NativeError } from './helpers'

enableAutoUnmount(afterEach)

async function routerAt(path: string) {
  const router = createAppRouter(createMemoryHistory())
  await router.push(path)
  await router.isReady()
  return router
}

function storeSettings(settings: Record<string, unknown>): void {
  localStorage.setItem('settings', JSON.stringify(settings))
}

async function mountShell(path: string, answers: Record<string, unknown> = {}) {
  const bridge = installFakeBridge({
    read_install_lang: new NativeError('系统找不到指定的文件。 (os error 2)'),
    get_static_hardware_info: {},
    ...answers,
  })
  const pinia = activeStoreRegistry()
  const router = await routerAt(path)
  const wrapper = mount(App, { global: { plugins: [ElementPlus, i18n, pinia, router] } })
  await flushPromises()
  return { wrapper, bridge, router, settings: useSettingsStore() }
}

let consoleLog: ReturnType<typeof vi.spyOn>

beforeEach(() => {
  localStorage.clear()
  setInterfaceLocale('zh-Hans')
  document.documentElement.removeAttribute('data-theme')
  document.documentElement.classList.remove('dark')
  consoleLog = vi.spyOn(console, 'log').mockImplementation(() => undefined)
})

afterEach(() => {
  delete window.__native
  vi.useRealTimers()
})

describe('routes', () => {
  it.each([
    ['/', '/hardwareMonitor'],
    ['/index.html', '/hardwareMonitor'],
    ['/hardwareMonitor', '/hardwareMonitor'],
    ['/EquipmentList', '/EquipmentList'],
    ['/setting', '/setting'],
    ['/nowhere', '/404'],
    ['/setting/deeper/still', '/404'],
  ])('%s ends on %s', async (path, expected) => {
    const router = await routerAt(path)
    expect(router.currentRoute.value.path).toBe(expected)
  })

  it('shows only "404" on the 404 page', async () => {
    const { wrapper } = await mountShell('/nowhere')
    expect(wrapper.get('main').text()).toBe('404')
  })
})

describe('language on start', () => {
  it.each([
    [' de-De\n', 'de-De'],
    ['\uFEFFde-De\r\n', 'de-De'],
    ['\tja-Jp ', 'ja-Jp'],
  ])('takes the install language %j on the first start', async (text, expected) => {
    const { settings } = await mountShell('/setting', {
      read_install_lang: text,
      check_autostart: false,
      'plugin:app|version': '2.4.9',
    })
    expect(settings.language).toBe(expected)
    expect(settings.hasReadInstallLang).toBe(true)
    expect(i18n.global.locale.value).toBe(expected)
  })

  it('shows German and never reads the file again once it has been taken over', async () => {
    const first = await mountShell('/hardwareMonitor', { read_install_lang: ' de-De\n' })
    expect(first.wrapper.text()).toContain('Mainboard')
    first.wrapper.unmount()

    const later = await mountShell('/hardwareMonitor', { read_install_lang: 'fr-Fr' })
    expect(commandNames(later.bridge)).not.toContain('read_install_lang')
    expect(later.settings.language).toBe('de-De')
  })

  it('falls back to English when the file cannot be read', async () => {
    const { settings } = await mountShell('/hardwareMonitor')
    expect(settings.language).toBe('en')
    expect(settings.hasReadInstallLang).toBe(true)
    expect(i18n.global.locale.value).toBe('en')
  })

  it('stores a text that is no locale id as it is and shows English', async () => {
    const { settings } = await mountShell('/hardwareMonitor', { read_install_lang: 'Deutsch' })
    expect(settings.language).toBe('Deutsch')
    expect(i18n.global.locale.value).toBe('en')
  })

  it('keeps the stored language when the installer language was taken over before', async () => {
    storeSettings({ language: 'ko-Kr', hasReadInstallLang: true })
    const { bridge } = await mountShell('/hardwareMonitor', { read_install_lang: 'en' })
    expect(commandNames(bridge)).not.toContain('read_install_lang')
    expect(i18n.global.locale.value).toBe('ko-Kr')
  })

  it('follows every later change of the stored language', async () => {
    const { settings } = await mountShell('/hardwareMonitor')
    settings.setLanguage('pl-Pl')
    await flushPromises()
    expect(i18n.global.locale.value).toBe('pl-Pl')
  })
})

describe('App on mount', () => {
  it('applies the stored theme, loads the hardware facts and prints the banner', async () => {
    storeSettings({ theme: 'dark', hasReadInstallLang: true, language: 'en' })
    const { bridge } = await mountShell('/hardwareMonitor')

    expect(document.documentElement.getAttribute('data-theme')).toBe('dark')
    expect(commandNames(bridge)).toContain('get_static_hardware_info')
    expect(consoleLog.mock.calls[0]?.[1]).toBe(BANNER_STYLE)
    expect(consoleLog.mock.calls[1]).toEqual([`%c${TITLE_LINE}`, TITLE_STYLE])
  })

  it('lays out a 70 px navigation column beside a page area that is not selectable', async () => {
    const { wrapper } = await mountShell('/hardwareMonitor')
    expect(wrapper.find('aside.layout-nav').exists()).toBe(true)
    expect(wrapper.get('main').classes()).toContain('no-select')
  })

  it('at 21:00 with theme-by-clock set turns a light theme dark and keeps checking', async () => {
    vi.useFakeTimers({ toFake: ['Date', 'setInterval', 'clearInterval'] })
    vi.setSystemTime(new Date(2025, 5, 1, 21, 0))
    storeSettings({ theme: 'light', autoTheme: true, hasReadInstallLang: true, language: 'en' })
    const { settings, wrapper } = await mountShell('/hardwareMonitor')

    expect(settings.theme).toBe('dark')
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark')
    // The clock check and the hardware monitor tick.
    expect(vi.getTimerCount()).toBe(2)
    wrapper.unmount()
    expect(vi.getTimerCount()).toBe(1)
    settings.resetSettings()
  })
})

describe('sidebar', () => {
  async function mountSidebar(path: string) {
    const pinia = activeStoreRegistry()
    const router = await routerAt(path)
    const wrapper = mount(Sidebar, { global: { plugins: [ElementPlus, i18n, pinia, router] } })
    await flushPromises()
    return { wrapper, router, settings: useSettingsStore() }
  }

  function activeIndex(wrapper: Awaited<ReturnType<typeof mountSidebar>>['wrapper']) {
    return wrapper.get('.sidebar-item.active').attributes('data-index')
  }

  it.each([
    ['/hardwareMonitor', '1'],
    ['/EquipmentList', '2'],
    ['/setting', '4'],
    ['/', '1'],
    ['/nowhere', '1'],
  ])('on %s marks item %s active', async (path, index) => {
    const { wrapper } = await mountSidebar(path)
    expect(activeIndex(wrapper)).toBe(index)
  })

  it('navigates to a picked item and ignores the item of the current page', async () => {
    const { wrapper, router } = await mountSidebar('/hardwareMonitor')
    const push = vi.spyOn(router, 'push')
    await wrapper.get('[data-index="1"]').trigger('click')
    expect(push).not.toHaveBeenCalled()

    await wrapper.get('[data-index="4"]').trigger('click')
    await flushPromises()
    expect(router.currentRoute.value.path).toBe('/setting')
    expect(activeIndex(wrapper)).toBe('4')
  })

  it.each([
    ['light', '#0a59f7', '#171819'],
    ['dark', '#763eb6', '#ACA0E4'],
  ])('colours the icons for the %s theme', async (theme, active, other) => {
    storeSettings({ theme })
    const { wrapper } = await mountSidebar('/EquipmentList')
    const colourOf = (index: string) =>
      wrapper.get(`[data-index="${index}"] svg`).element.getAttribute('style') ?? ''
    const hexToRgb = (hex: string) => {
      const n = parseInt(hex.slice(1), 16)
      return `rgb(${n >> 16}, ${(n >> 8) & 255}, ${n & 255})`
    }
    const matches = (style: string, hex: string) =>
      style.toLowerCase().includes(hex.toLowerCase()) || style.includes(hexToRgb(hex))
    expect(matches(colourOf('2'), active)).toBe(true)
    expect(matches(colourOf('1'), other)).toBe(true)
    expect(matches(colourOf('4'), other)).toBe(true)
  })

  it('switches the theme from its switch, which shows "on" in the dark theme', async () => {
    const { wrapper, settings } = await mountSidebar('/hardwareMonitor')
    expect(wrapper.find('.theme-switch .el-switch.is-checked').exists()).toBe(false)
    await wrapper.get('.theme-switch').trigger('click')
    await flushPromises()
    expect(settings.theme).toBe('dark')
    expect(wrapper.find('.theme-switch .el-switch.is-checked').exists()).toBe(true)
  })

  it("switches the widget library's dark mode together with the theme", async () => {
    const { wrapper } = await mountSidebar('/hardwareMonitor')
    const root = document.documentElement
    for (const theme of ['dark', 'light']) {
      await wrapper.get('.theme-switch .el-switch').trigger('click')
      await flushPromises()
      expect(root.getAttribute('data-theme')).toBe(theme)
      expect(root.classList.contains('dark')).toBe(theme === 'dark')
    }
  })

  it('is disabled while the theme follows the clock, and a click changes nothing', async () => {
    storeSettings({ autoTheme: true })
    const { wrapper, settings } = await mountSidebar('/hardwareMonitor')
    expect(wrapper.find('.theme-switch .el-switch.is-disabled').exists()).toBe(true)
    await wrapper.get('.theme-switch .el-switch').trigger('click')
    await flushPromises()
    expect(settings.theme).toBe('light')
  })
})
