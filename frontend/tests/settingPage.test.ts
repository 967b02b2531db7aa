import { enableAutoUnmount, flushPromises, mount } from '@vue/test-utils'
import ElementPlus, { ElMessage } from 'element-plus'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { i18n, setInterfaceLocale } from '@/locales'
import { useSettingsStore } from '@/stores/settings'
import SettingPage from '@/views/setting/index.vue'
import { activeStoreRegistry, commandNames, installFakeBridge, NativeError } from './helpers'

vi.mock('element-plus', async (importOriginal) => {
  const original = await importOriginal<typeof import('element-plus')>()
  return { ...original, ElMessage: vi.fn() }
})

enableAutoUnmount(afterEach)

const AUTOSTART_COMMANDS = ['enable_autostart', 'disable_autostart']

let consoleLog: ReturnType<typeof vi.spyOn>
let consoleError: ReturnType<typeof vi.spyOn>

async function openPage(answers: Record<string, unknown>) {
  const bridge = installFakeBridge({ 'plugin:app|version': '2.4.9', ...answers })
  const pinia = activeStoreRegistry()
  const wrapper = mount(SettingPage, { global: { plugins: [ElementPlus, i18n, pinia] } })
  await flushPromises()
  return { wrapper, bridge, settings: useSettingsStore() }
}

function row(wrapper: Awaited<ReturnType<typeof openPage>>['wrapper'], name: string) {
  return wrapper.get(`[data-row="${name}"]`)
}

async function clickSwitch(wrapper: Awaited<ReturnType<typeof openPage>>['wrapper'], name: string) {
  await row(wrapper, name).get('.el-switch').trigger('click')
  await flushPromises()
}

beforeEach(() => {
  localStorage.clear()
  setInterfaceLocale('en')
  vi.mocked(ElMessage).mockClear()
  consoleLog = vi.spyOn(console, 'log').mockImplementation(() => undefined)
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => undefined)
})

afterEach(() => {
  delete window.__native
  document.body.replaceChildren()
})

describe('opening the settings page', () => {
  it.each([
    [true, false],
    [false, true],
  ])(
    'writes the answer %s of check_autostart over the stored %s and calls nothing else',
    async (answer, stored) => {
      localStorage.setItem('settings', JSON.stringify({ autoStart: stored }))
      const { wrapper, bridge, settings } = await openPage({ check_autostart: answer })

      expect(commandNames(bridge)).toEqual(['plugin:app|version', 'check_autostart'])
      expect(settings.autoStart).toBe(answer)
      expect(consoleLog).toHaveBeenCalledWith('自启动状态:', answer)
      expect(wrapper.text()).toContain('Version: 2.4.9')
      expect(row(wrapper, 'startup').find('.el-switch.is-checked').exists()).toBe(answer)
    },
  )

  it.each([
    ['check_autostart', { check_autostart: new NativeError('检查计划任务失败: access denied') }],
    ['the version query', { 'plugin:app|version': new NativeError('no version') }],
  ])('reports a failing %s with a short error notice', async (_, answers) => {
    const { bridge } = await openPage({ check_autostart: true, ...answers })

    expect(ElMessage).toHaveBeenCalledWith({
      message: 'Failed to check startup status',
      type: 'error',
      duration: 1000,
    })
    expect(consoleError).toHaveBeenCalledWith('初始化设置页面失败:', expect.any(String))
    expect(commandNames(bridge)).not.toEqual(expect.arrayContaining(AUTOSTART_COMMANDS))
  })

  it('skips the autostart check when the version query fails', async () => {
    const { bridge } = await openPage({
      'plugin:app|version': new NativeError('no version'),
      check_autostart: true,
    })
    expect(commandNames(bridge)).toEqual(['plugin:app|version'])
  })
})

describe('autostart switch', () => {
  it('enables autostart and confirms it', async () => {
    const { wrapper, bridge, settings } = await openPage({
      check_autostart: false,
      enable_autostart: '开机自启（管理员）已启用',
    })
    await clickSwitch(wrapper, 'startup')

    expect(commandNames(bridge)).toEqual([
      'plugin:app|version',
      'check_autostart',
      'enable_autostart',
    ])
    expect(settings.autoStart).toBe(true)
    expect(ElMessage).toHaveBeenLastCalledWith({
      message: 'operation Success',
      type: 'success',
      duration: 1500,
    })
  })

  it.each([
    [false, 'enable_autostart'],
    [true, 'disable_autostart'],
  ])('flips back to %s when %s fails', async (before, command) => {
    const { wrapper, settings } = await openPage({
      check_autostart: before,
      [command]: new NativeError('启用开机自启失败: refused'),
    })
    await clickSwitch(wrapper, 'startup')

    expect(settings.autoStart).toBe(before)
    expect(row(wrapper, 'startup').find('.el-switch.is-checked').exists()).toBe(before)
    expect(ElMessage).toHaveBeenLastCalledWith({
      message: 'operation Failed',
      type: 'error',
      duration: 2000,
    })
    expect(consoleError).toHaveBeenCalledWith('操作失败:', '启用开机自启失败: refused')
  })
})

describe('theme-by-clock switch and language', () => {
  it('turns the clock check on and off without a notice', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] })
    try {
      const { wrapper, settings } = await openPage({ check_autostart: false })
      await clickSwitch(wrapper, 'auto-theme')
      expect(settings.autoTheme).toBe(true)
      expect(vi.getTimerCount()).toBe(1)
      await clickSwitch(wrapper, 'auto-theme')
      expect(settings.autoTheme).toBe(false)
      expect(vi.getTimerCount()).toBe(0)
      expect(ElMessage).not.toHaveBeenCalled()
    } finally {
      vi.useRealTimers()
    }
  })

  it('lists the ten languages in order, named in the current language', async () => {
    const { wrapper } = await openPage({ check_autostart: false })
    await row(wrapper, 'language').get('.el-select__wrapper').trigger('click')
    await flushPromises()
    const labels = [...document.body.querySelectorAll('.el-select-dropdown__item')].map((item) =>
      item.textContent?.trim(),
    )
    expect(labels).toEqual([
      'Simplified Chinese',
      'traditional Chinese',
      'English',
      'German',
      'Turkish',
      'French',
      'Spanish',
      'Polish',
      'Korean',
      'Japanese',
    ])
  })

  it('stores the chosen language', async () => {
    const { wrapper, settings } = await openPage({ check_autostart: false })
    await row(wrapper, 'language').get('.el-select__wrapper').trigger('click')
    await flushPromises()
    const german = [
      ...document.body.querySelectorAll<HTMLElement>('.el-select-dropdown__item'),
    ].find((item) => item.textContent?.trim() === 'German')
    german?.click()
    await flushPromises()
    expect(settings.language).toBe('de-De')
  })
})

describe('reset button', () => {
  it('removes the autostart task first, then resets and confirms', async () => {
    const { wrapper, bridge, settings } = await openPage({
      check_autostart: true,
      disable_autostart: '开机自启已禁用',
    })
    settings.setLanguage('ja-Jp')
    await wrapper.get('[data-action="reset"]').trigger('click')
    await flushPromises()

    expect(commandNames(bridge)).toContain('disable_autostart')
    expect(settings.autoStart).toBe(false)
    expect(settings.language).toBe('ja-Jp')
    expect(ElMessage).toHaveBeenLastCalledWith({
      message: 'operation Success',
      type: 'success',
      duration: 2000,
    })
  })

  it('resets nothing when removing the task fails, and names the error', async () => {
    const { wrapper, settings } = await openPage({
      check_autostart: true,
      disable_autostart: new NativeError('禁用开机自启失败: 错误: 系统找不到指定的文件。'),
    })
    settings.autoTheme = true
    await wrapper.get('[data-action="reset"]').trigger('click')
    await flushPromises()

    expect(settings.autoStart).toBe(true)
    expect(settings.autoTheme).toBe(true)
    expect(ElMessage).toHaveBeenLastCalledWith({
      message: 'operation Failed: 禁用开机自启失败: 错误: 系统找不到指定的文件。',
      type: 'error',
      duration: 2000,
    })
  })

  it('does not call disable_autostart when autostart is off', async () => {
    const { wrapper, bridge } = await openPage({ check_autostart: false })
    await wrapper.get('[data-action="reset"]').trigger('click')
    await flushPromises()
    expect(commandNames(bridge)).not.toContain('disable_autostart')
  })
})
