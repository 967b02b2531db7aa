import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { vi } from 'vitest'
import type { HidDeviceInfo } from '@/composables/useHidDeviceManager'
import { activeStoreRegistry, installFakeBridge, NativeError, type Answer } from './helpers'

export const SIMULATED: [number, number, string][] = [
  [12386, 18178, 'SIM47020001'],
  [63385, 18179, 'SIM47030002'],
  [63385, 18180, 'SIM47040003'],
  [63385, 18181, 'SIM47050004'],
  [63385, 18182, 'SIM47060005'],
  [63385, 18183, 'SIM47070006'],
  [63385, 18184, 'SIM47080007'],
  [63385, 18185, 'SIM47090008'],
  [63385, 18192, 'SIM47100009'],
  [13503, 65281, 'SIMFF010010'],
  [63384, 18177, 'SIM47010011'],
  [13247, 61441, 'SIMF0010012'],
  [63385, 18187, 'SIM470B0013'],
  [63385, 18186, 'SIM470A0014'],
  [63385, 18188, 'SIM470C0015'],
  [63385, 18189, 'SIM470D0016'],
]

export function hidDevice(vendorId: number, productId: number, serial: string): HidDeviceInfo {
  return {
    vendor_id: vendorId,
    product_id: productId,
    serial_number: serial,
    manufacturer_string: 'Tessivo',
    product_string: 'model',
    device_path: `sim:${serial}`,
  }
}

/**
 * The first load of the pages transforms every file, which takes seconds under
 * a full parallel run; later loads after a module reset only evaluate them.
 */
export async function warmUp(): Promise<void> {
  await import('@/views/EquipmentList/index.vue')
}

export const WARM_UP_TIMEOUT_MS = 60_000

export const serialOfPid = (pid: number): string => SIMULATED.find(([, p]) => p === pid)?.[2] ?? ''

/**
 * Fresh device modules (the device manager and the device state are one per
 * front end), a bridge that records every report, and the device list page.
 */
export async function openDeviceWorld(devices = SIMULATED.map((d) => hidDevice(...d))) {
  vi.resetModules()
  const listed = { devices }
  const writes: { serialNumber: string; data: number[]; at: number }[] = []
  const failing = new Set<string>()
  const bridge = installFakeBridge({
    scan_hid_devices: () => listed.devices,
    connect_hid_device_by_serial: (args: Record<string, unknown>) => args.serialNumber,
    disconnect_hid_device_by_serial: null,
    write_to_hid_device_by_serial: (args: Record<string, unknown>) => {
      const serialNumber = String(args.serialNumber)
      const data = args.data as number[]
      const outside = data.find((byte) => !Number.isInteger(byte) || byte < 0 || byte > 255)
      if (outside !== undefined) {
        // The real command refuses the whole report before anything is written.
        throw `invalid args \`data\` for command \`write_to_hid_device_by_serial\`: invalid value: integer ${outside}, expected u8`
      }
      writes.push({ serialNumber, data, at: Date.now() })
      if (failing.has(serialNumber)) throw '写入数据失败: device gone'
      return data.length
    },
    log_from_frontend: null,
  })
  const pinia = activeStoreRegistry()
  const { default: ElementPlus, ElMessage } = await import('element-plus')
  const { i18n, setInterfaceLocale } = await import('@/locales')
  setInterfaceLocale('en')
  const { useHidDeviceManager } = await import('@/composables/useHidDeviceManager')
  const { useDeviceState } = await import('@/composables/deviceState')
  const { useProductsStore } = await import('@/stores/products')
  const { default: EquipmentList } = await import('@/views/EquipmentList/index.vue')
  const manager = useHidDeviceManager()
  const state = useDeviceState()

  async function connectAll(): Promise<void> {
    await manager.scanDevices()
    for (const device of manager.discoveredDevices.value) {
      await manager.connectDeviceBySerial(device.serial_number ?? '')
    }
    await flushPromises()
  }

  async function rescan(): Promise<void> {
    await manager.scanDevices()
    const present = new Set(manager.discoveredDevices.value.map((d) => d.serial_number))
    for (const record of [...manager.connectedDevices.value]) {
      if (!present.has(record.deviceInfo.serial_number)) {
        await manager.disconnectDeviceBySerial(record.deviceInfo.serial_number ?? '')
      }
    }
    await flushPromises()
  }

  const openList = (): VueWrapper =>
    mount(EquipmentList, {
      global: { plugins: [ElementPlus, i18n, pinia] },
      attachTo: document.body,
    })
  const wrapper = openList()

  return {
    wrapper,
    bridge,
    listed,
    writes,
    failing,
    manager,
    state,
    products: useProductsStore(),
    notices: vi.mocked(ElMessage),
    connectAll,
    rescan,
    openList,
    setInterfaceLocale,
    /** The reports written so far, as byte lists, and forgets them. */
    takeReports(): number[][] {
      return writes.splice(0).map((write) => write.data)
    },
  }
}

export type DeviceWorld = Awaited<ReturnType<typeof openDeviceWorld>>

export interface Call {
  name: string
  args: Record<string, unknown>
}

/**
 * The device world, all devices connected, with the commands of `table`
 * answered here (a NativeError rejects) and the others by the world's bridge.
 * Every command call is recorded; `onCall` sees each one before it is answered.
 */
export async function openAnsweringWorld(
  table: Record<string, Answer>,
  onCall: (call: Call) => void = () => undefined,
) {
  const world = await openDeviceWorld()
  const calls: Call[] = []
  const base = world.bridge
  window.__native = {
    async invoke(name: string, args: object) {
      const call = { name, args: args as Record<string, unknown> }
      calls.push(call)
      onCall(call)
      if (!(name in table)) return base(name, call.args)
      const answer = table[name]
      const value = await (typeof answer === 'function'
        ? (answer as (a: Record<string, unknown>) => unknown)(call.args)
        : answer)
      if (value instanceof NativeError) throw value.text
      return value
    },
  }
  await world.connectAll()
  return {
    ...world,
    table,
    calls,
    /** The arguments of one command's calls since the last `forget`. */
    callsOf: (name: string) => calls.filter((call) => call.name === name).map((call) => call.args),
    count: (name: string) => calls.filter((call) => call.name === name).length,
    forget: () => calls.splice(0),
  }
}

export async function openCard(world: DeviceWorld, serial: string): Promise<void> {
  await world.wrapper.get(`[data-testid="device-card-${serial}"]`).trigger('click')
  await flushPromises()
}

export const openPageOf = (world: DeviceWorld, pid: number): Promise<void> =>
  openCard(world, serialOfPid(pid))

/** The host's answer to a call that finds its device's line full. */
export const BUSY = '写入数据失败: Device busy: 4 calls already waiting'

/**
 * The host's line of one device that takes `writeMs` per write: the writes
 * run one after another in the order they came, at most 4 wait behind the
 * running one, and a fifth is answered busy at once. Writes to other devices
 * are taken at once. `taken` lists what the device took and when.
 */
export function slowDeviceLine(serial: string, writeMs: number) {
  const taken: { at: number; data: number[] }[] = []
  let inLine = 0
  let freeAt = 0
  function write(args: Record<string, unknown>): unknown {
    const data = args.data as number[]
    if (args.serialNumber !== serial) return data.length
    if (inLine === 5) return new NativeError(BUSY)
    inLine += 1
    freeAt = Math.max(Date.now(), freeAt) + writeMs
    return new Promise((resolve) =>
      setTimeout(() => {
        inLine -= 1
        taken.push({ at: Date.now(), data })
        resolve(data.length)
      }, freeAt - Date.now()),
    )
  }
  return { write, taken }
}
