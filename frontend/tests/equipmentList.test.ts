import { enableAutoUnmount, flushPromises } from '@vue/test-utils'
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { acceptedDeviceName } from '@/views/EquipmentList/deviceNames'
import {
  hidDevice,
  openCard,
  openDeviceWorld,
  openPageOf,
  type DeviceWorld,
  warmUp,
  WARM_UP_TIMEOUT_MS,
} from './deviceWorld'

vi.mock('element-plus', async (importOriginal) => {
  const original = await importOriginal<typeof import('element-plus')>()
  return { ...original, ElMessage: vi.fn() }
})

enableAutoUnmount(afterEach)

// Each test loads the device modules afresh, which is slow on a busy machine.
vi.setConfig({ testTimeout: 20_000 })
beforeAll(warmUp, WARM_UP_TIMEOUT_MS)

const NIXIE_A = hidDevice(12386, 18178, 'NA')
const NIXIE_B = hidDevice(12386, 18178, 'NB')
const STAT = hidDevice(63385, 18183, 'ST')
const COLOUR_LIGHT = hidDevice(63384, 18177, 'CL')

function names(world: DeviceWorld): string[] {
  return world.wrapper.findAll('[data-testid^="device-title-"]').map((node) => node.text())
}

function lastNotice(world: DeviceWorld) {
  const options = world.notices.mock.calls.at(-1)?.[0] as { type: string; message: string }
  return { type: options.type, message: options.message }
}

beforeEach(() => {
  localStorage.clear()
  vi.spyOn(console, 'log').mockImplementation(() => undefined)
  vi.spyOn(console, 'error').mockImplementation(() => undefined)
  vi.spyOn(console, 'warn').mockImplementation(() => undefined)
})

afterEach(() => {
  delete window.__native
  document.body.replaceChildren()
})

describe('name cleaning', () => {
  it.each([
    ['  Desk <lamp>  ', 'Desk lamp'],
    ['my/dev', 'mydev'],
    ['a\\b"c\'d&e', 'abcde'],
    ['台灯（左）', '台灯（左）'],
    ['【灯】「一」『二』《三》、。，！？；：', '【灯】「一」『二』《三》、。，！？；：'],
    ['Lamp_1-a.b,(c)', 'Lamp_1-a.b,(c)'],
    ['Ünïcødé ٣', 'Ünïcødé ٣'],
    ['lamp#1', undefined],
    ['<>', undefined],
    ['   ', undefined],
    ['emoji 😀', undefined],
  ])('%j is stored as %j', (text, stored) => {
    expect(acceptedDeviceName(text)).toBe(stored)
  })
})

describe('device list', () => {
  it('shows the empty box while no device is connected', async () => {
    const world = await openDeviceWorld([])
    await world.connectAll()
    const empty = world.wrapper.get('[data-testid="equipment-empty"]')
    expect(empty.text()).toContain('noEquipment')
    expect(empty.text()).toContain('Please check the device connection')
    expect(empty.get('img').attributes('src')).toBe('/images/nullbox.png')
    expect(world.wrapper.find('[data-testid="equipment-back"]').exists()).toBe(false)
  })

  it('numbers devices of one product id in connection order, custom names aside', async () => {
    const world = await openDeviceWorld([NIXIE_A, STAT, NIXIE_B, hidDevice(63385, 18184, 'S2')])
    await world.connectAll()
    expect(names(world)).toEqual([
      'QV-RGB-NIXIE 1',
      'QV-NIXIE-STAT',
      'QV-RGB-NIXIE 2',
      'QV-NIXIE-STAT',
    ])

    world.products.setCustomDeviceName('NA', 'Desk')
    await flushPromises()
    expect(names(world)).toEqual(['Desk', 'QV-NIXIE-STAT', 'QV-RGB-NIXIE 2', 'QV-NIXIE-STAT'])

    world.listed.devices = [STAT, NIXIE_B]
    await world.rescan()
    expect(names(world)).toEqual(['QV-NIXIE-STAT', 'QV-RGB-NIXIE'])
  })

  it('shows ids, serial number and picture of each card as text', async () => {
    const world = await openDeviceWorld([hidDevice(63384, 18177, '<b>x</b>')])
    await world.connectAll()
    const card = world.wrapper.get('[data-testid="device-card-<b>x</b>"]')
    expect(card.text()).toContain('PID:\u00a0\u00a018177 VID:\u00a0\u00a063384')
    expect(card.text()).toContain('SN:\u00a0\u00a0<b>x</b>')
    expect(card.find('b').exists()).toBe(false)
    expect(card.get('img').attributes('src')).toBe('/images/lightingcontrol.png')
  })
})

describe('name editor', () => {
  async function openEditor(world: DeviceWorld, serial: string) {
    await world.wrapper.get(`[data-testid="device-name-edit-${serial}"]`).trigger('click')
    await flushPromises()
    return world.wrapper.get(`input[data-testid="device-name-input-${serial}"]`)
  }

  it('opens with the shown name, focused, limited to 20 characters, without selecting', async () => {
    const world = await openDeviceWorld([NIXIE_A, NIXIE_B])
    await world.connectAll()
    const input = await openEditor(world, 'NB')
    expect((input.element as HTMLInputElement).value).toBe('QV-RGB-NIXIE 2')
    expect(input.attributes('maxlength')).toBe('20')
    expect(document.activeElement).toBe(input.element)
    await input.trigger('click')
    expect(world.state.currentDevice.serial).toBe('')
  })

  it('refuses an illegal name and keeps the editor open', async () => {
    const world = await openDeviceWorld([NIXIE_A])
    await world.connectAll()
    const input = await openEditor(world, 'NA')
    await input.setValue('lamp#1')
    await flushPromises()

    expect(lastNotice(world)).toEqual({
      type: 'warning',
      message: 'Input contains illegal characters',
    })
    expect(world.products.getCustomDeviceName('NA')).toBeUndefined()
    expect(world.wrapper.find('[data-testid="device-name-input-NA"]').exists()).toBe(true)
  })

  it('stores a cleaned name by serial number and closes the editor', async () => {
    const world = await openDeviceWorld([NIXIE_A, NIXIE_B])
    await world.connectAll()
    const input = await openEditor(world, 'NA')
    await input.setValue('  Desk <lamp>  ')
    await flushPromises()

    expect(world.products.getCustomDeviceName('NA')).toBe('Desk lamp')
    expect(lastNotice(world)).toEqual({ type: 'success', message: 'operation Success' })
    expect(world.wrapper.find('[data-testid="device-name-input-NA"]').exists()).toBe(false)
    expect(names(world)).toEqual(['Desk lamp', 'QV-RGB-NIXIE 2'])
    expect(JSON.parse(localStorage.getItem('products') ?? '{}')).toEqual({
      customDevices: { NA: 'Desk lamp' },
    })
  })

  it('closes when the input is left', async () => {
    const world = await openDeviceWorld([NIXIE_A])
    await world.connectAll()
    const input = await openEditor(world, 'NA')
    await input.trigger('blur')
    expect(world.wrapper.find('[data-testid="device-name-input-NA"]').exists()).toBe(false)
  })
})

describe('selection and control pages', () => {
  it.each([
    [18178, 'Nixietube'],
    [18179, 'Nixietube'],
    [18184, 'Digltw'],
    [18192, 'Digltw'],
    [18182, 'Multitube'],
    [18181, 'TmNixietube'],
    [18187, 'Doubledigit'],
    [18188, 'FourDigits'],
    [18189, 'fourteenPositions'],
    [18177, 'lightingcontrol'],
    [65281, 'Screenbacklight'],
    [18186, 'Multifancontroller'],
    [61441, 'DotMatrixPage'],
  ])('opens the page of product id %d: %s', async (pid, page) => {
    const world = await openDeviceWorld()
    await world.connectAll()
    await openPageOf(world, pid)
    const area = world.wrapper.get('[data-testid="device-page"]')
    expect(area.element.children).toHaveLength(1)
    const names = world.wrapper.findAllComponents({ name: page })
    expect(names).toHaveLength(1)
  })

  it.each([18180, 18183, 18185])(
    'leaves the page area of product id %d empty, with breadcrumb and back button',
    async (pid) => {
      const world = await openDeviceWorld()
      await world.connectAll()
      await openPageOf(world, pid)
      expect(world.wrapper.get('[data-testid="device-page"]').element.children).toHaveLength(0)
      expect(world.wrapper.find('[data-testid="breadcrumb-device"]').exists()).toBe(true)

      await world.wrapper.get('[data-testid="equipment-back"]').trigger('click')
      expect(world.state.currentDevice).toEqual({ serial: '', pid: 0 })
      expect(world.wrapper.find('[data-testid="device-list"]').exists()).toBe(true)
    },
  )

  it('shows the device name in the breadcrumb; its first item returns to the list', async () => {
    const world = await openDeviceWorld([NIXIE_A, NIXIE_B])
    await world.connectAll()
    await world.wrapper.get('[data-testid="device-card-NB"]').trigger('click')
    expect(world.state.currentDevice).toEqual({ serial: 'NB', pid: 18178 })
    expect(world.wrapper.get('[data-testid="breadcrumb-device"]').text()).toBe('QV-RGB-NIXIE 2')
    expect(world.wrapper.get('[data-testid="equipment-back"]').text()).toBe('Return')

    await world.wrapper.get('[data-testid="breadcrumb-root"]').trigger('click')
    expect(world.state.currentDevice.serial).toBe('')
  })

  it('returns to the list when the selected device is unplugged, to the box when it was the last', async () => {
    const world = await openDeviceWorld([NIXIE_A, COLOUR_LIGHT])
    await world.connectAll()
    await openCard(world, 'CL')
    expect(world.wrapper.find('[data-testid="device-page"]').exists()).toBe(true)

    world.listed.devices = [NIXIE_A]
    await world.rescan()
    expect(world.state.currentDevice.serial).toBe('')
    expect(world.wrapper.find('[data-testid="device-list"]').exists()).toBe(true)
    expect(lastNotice(world)).toEqual({ type: 'warning', message: 'QV-COLOR-LIGHTDisconnect' })

    await world.wrapper.get('[data-testid="device-card-NA"]').trigger('click')
    world.listed.devices = []
    await world.rescan()
    expect(world.wrapper.find('[data-testid="equipment-empty"]').exists()).toBe(true)
    expect(world.state.currentDevice.serial).toBe('')
  })

  it('shows the selected page again when the list is opened anew', async () => {
    const world = await openDeviceWorld([NIXIE_A, COLOUR_LIGHT])
    await world.connectAll()
    await openCard(world, 'CL')
    world.wrapper.unmount()

    const again = world.openList()
    await flushPromises()
    expect(again.findAllComponents({ name: 'lightingcontrol' })).toHaveLength(1)
    expect(again.get('[data-testid="breadcrumb-device"]').text()).toBe('QV-COLOR-LIGHT')
  })
})
