import { flushPromises } from '@vue/test-utils'
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import type { FanData } from '@/composables/useHardwareMonitor'
import {
  hardwareDataReport,
  hardwareReadings,
  type HardwareReadings,
} from '@/devices/hardwareReports'
import { activeStoreRegistry, installFakeBridge } from './helpers'
import { hidDevice, SIMULATED } from './deviceWorld'

const cpu = (temperature: number, usage: number, power: number) => ({
  name: '',
  temperature,
  power: { package: power },
  usage,
  clock: { currentFreq: 0 },
})
const gpu = (temperature: number, usage: number) => ({ name: '', temperature, usage })
const fans = (mainboardMax: number, gpuMax: number): FanData => ({
  gpu: { hasData: true, maxSpeed: gpuMax, percentage: 0 },
  mainboard: { hasData: true, fans: [], maxSpeed: mainboardMax, selectedFan: '' },
})

// CPU 45 °C at 37.6 % and 65.99 W, GPU 61 °C at 72.5 %, fan 1234 rpm,
// mainboard fans up to 1500.6 rpm, GPU fans up to 2000.4 rpm.
const READINGS: HardwareReadings = hardwareReadings(
  cpu(45, 37.6, 65.99),
  gpu(61, 72.5),
  fans(1500.6, 2000.4),
  { type: 'gpu', speed: 1234 },
)

describe('hardware-data report layouts', () => {
  it('puts the readings in report form', () => {
    expect(READINGS).toEqual({
      cpuTemperature: 45,
      cpuUsage: 38,
      cpuPower: 65,
      gpuTemperature: 61,
      gpuUsage: 73,
      fanSpeed: 1234,
      mainboardFanMax: 1501,
      gpuFanMax: 2000,
    })
  })

  it.each([
    [18178, 'QV-RGB-NIXIE', [1, 1, 45, 38, 4, 210]],
    [18181, 'QV-NIXIE-TM1657', [1, 1, 45, 38, 4, 210]],
    [18179, 'QV-NIXIE-3DIGITW', [1, 1, 45, 38, 65]],
    [18180, 'QV-NIXIE-2DIGITC', [1, 1, 45, 38, 65]],
    [18184, 'QV-NIXIE-STAT', [1, 1, 45, 38, 65]],
    [18182, 'QV-NIXIE-FZH216', [1, 1, 45, 38, 61, 73, 4, 210]],
    [18183, 'QV-NIXIE-STAT', [1, 1, 45, 38, 61, 73]],
    [18185, 'QV-NIXIE-STAT', [1, 1, 45, 4, 210]],
    [18192, 'QV-NIXIE-STAT', [1, 1, 45, 4, 210]],
    [18187, 'QV-Doubledigit', [1, 1, 45]],
    [18188, 'QV-FourDigits', [1, 1, 45, 61, 4, 210]],
    [18189, 'QV-fourteenPositions', [1, 1, 45, 61, 5, 221, 7, 208]],
  ])('product id %i (%s) gets %j', (productId, _model, bytes) => {
    expect(hardwareDataReport(productId, READINGS)).toEqual(bytes)
  })

  it.each([
    [18177, 'the colour light'],
    [18186, 'the fan controller'],
    [65281, 'the screen light'],
    [61441, 'the dot-matrix lamp'],
    [18190, 'an unknown model'],
  ])('product id %i (%s) gets no report', (productId) => {
    expect(hardwareDataReport(productId, READINGS)).toBeUndefined()
  })

  it('carries maxima rounded and a GPU fan at 0 as two zero bytes', () => {
    const readings = hardwareReadings(cpu(50, 0, 0), gpu(40, 0), fans(1500.6, 0), {
      type: 'mainboard',
      speed: 900,
    })
    expect(hardwareDataReport(18189, readings)).toEqual([1, 1, 50, 40, 5, 221, 0, 0])
  })

  // Out of range: CPU at -60 °C and 300 W, GPU at -5 °C, fans at 70,000 rpm.
  const OUT_OF_RANGE = hardwareReadings(cpu(-60, 100, 300.5), gpu(-5, 0), fans(70_000, 70_000), {
    type: 'gpu',
    speed: 70_000,
  })

  it.each([
    [18179, 'QV-NIXIE-3DIGITW', [1, 1, 0, 100, 255]],
    [18178, 'QV-RGB-NIXIE', [1, 1, 0, 100, 255, 255]],
    [18182, 'QV-NIXIE-FZH216', [1, 1, 0, 100, 0, 0, 255, 255]],
    [18188, 'QV-FourDigits', [1, 1, 0, 0, 255, 255]],
    [18189, 'QV-fourteenPositions', [1, 1, 0, 0, 255, 255, 255, 255]],
  ])('clamps readings outside a byte for %i (%s) to %j', (productId, _model, bytes) => {
    expect(hardwareDataReport(productId, OUT_OF_RANGE)).toEqual(bytes)
  })

  it.each([
    [255, 65535, [255, 255, 255]],
    [256, 65536, [255, 255, 255]],
    [0, 0, [0, 0, 0]],
  ])('sends a temperature of %i and a fan speed of %i as %j', (temperature, speed, bytes) => {
    const edge = hardwareReadings(cpu(temperature, 0, 0), gpu(0, 0), undefined, {
      type: 'gpu',
      speed,
    })
    const report = hardwareDataReport(18185, edge)
    expect(report?.slice(2)).toEqual(bytes)
  })
})

// --- sendHardwareDataToDevices through the device manager ---------------------

/** The write command's own argument check: every element a whole number 0..255. */
const refusedByArgumentCheck = (data: unknown[]): boolean =>
  data.some((value) => !Number.isInteger(value) || (value as number) < 0 || (value as number) > 255)

async function openDevices() {
  vi.resetModules()
  const listed = { devices: SIMULATED.map((device) => hidDevice(...device)) }
  const writes: { serial: string; data: number[] }[] = []
  const bridge = installFakeBridge({
    scan_hid_devices: () => listed.devices,
    connect_hid_device_by_serial: (args: Record<string, unknown>) => args.serialNumber,
    disconnect_hid_device_by_serial: null,
    write_to_hid_device_by_serial: (args: Record<string, unknown>) => {
      const data = args.data as number[]
      if (refusedByArgumentCheck(data)) {
        throw 'invalid args `data` for command `write_to_hid_device_by_serial`: invalid value'
      }
      writes.push({ serial: String(args.serialNumber), data })
      return data.length
    },
    log_from_frontend: null,
  })
  activeStoreRegistry()
  const { useHidDeviceManager } = await import('@/composables/useHidDeviceManager')
  const { useHardwareMonitor } = await import('@/composables/useHardwareMonitor')
  const manager = useHidDeviceManager()
  await manager.scanDevices()
  for (const device of manager.discoveredDevices.value) {
    await manager.connectDeviceBySerial(device.serial_number ?? '')
  }
  const writeFailures = () =>
    bridge.mock.calls
      .filter(([name, args]) => name === 'log_from_frontend' && args.target === 'HID')
      .map(([, args]) => String(args.message))
      .filter((message) => message.startsWith('写入数据失败:'))
  async function send(): Promise<{ serial: string; data: number[] }[]> {
    manager.sendHardwareDataToDevices()
    await flushPromises()
    return writes.splice(0)
  }
  return { manager, monitor: useHardwareMonitor(), listed, send, writeFailures }
}

const serialOf = (pid: number): string => SIMULATED.find(([, p]) => p === pid)?.[2] ?? ''

// The first load of the monitor and device modules transforms them, which
// takes seconds under a full parallel run; later loads after a module reset
// only evaluate them.
beforeAll(async () => {
  await import('@/composables/useHardwareMonitor')
}, 60_000)

describe('sendHardwareDataToDevices', () => {
  beforeEach(() => {
    localStorage.clear()
    vi.spyOn(console, 'log').mockImplementation(() => undefined)
    vi.spyOn(console, 'error').mockImplementation(() => undefined)
    vi.spyOn(console, 'warn').mockImplementation(() => undefined)
  })

  afterEach(() => {
    delete window.__native
  })

  it('sends each digit model its report in connection order, and nothing to the others', async () => {
    const { monitor, send } = await openDevices()
    monitor.cpuData.value = cpu(45, 37.6, 65.99)
    monitor.fanData.value = fans(0, 1234)
    const sent = await send()
    expect(sent.map((write) => write.serial)).toEqual(
      SIMULATED.filter(([, pid]) => ![18177, 18186, 65281, 61441].includes(pid)).map(
        ([, , serial]) => serial,
      ),
    )
    expect(sent.find((write) => write.serial === serialOf(18178))?.data).toEqual([
      1, 1, 45, 38, 4, 210,
    ])
  })

  it('skips a connected device that the last scan no longer lists', async () => {
    const { manager, listed, send } = await openDevices()
    listed.devices = listed.devices.filter((device) => device.product_id !== 18181)
    await manager.scanDevices()
    expect(manager.isDeviceConnectedBySerial(serialOf(18181))).toBe(true)
    const sent = await send()
    expect(sent.map((write) => write.serial)).not.toContain(serialOf(18181))
    expect(sent.map((write) => write.serial)).toContain(serialOf(18178))
  })

  it('sends every model its report, clamped, when readings leave a byte', async () => {
    const { monitor, send, writeFailures } = await openDevices()
    monitor.cpuData.value = cpu(-60, 37.6, 300)
    monitor.gpuData.value = gpu(-5, 50)
    monitor.fanData.value = fans(0, 70_000)
    const sent = new Map((await send()).map((write) => [write.serial, write.data]))
    for (const pid of [18179, 18180, 18184]) {
      expect(sent.get(serialOf(pid))).toEqual([1, 1, 0, 38, 255])
    }
    expect(sent.get(serialOf(18182))).toEqual([1, 1, 0, 38, 0, 50, 255, 255])
    expect(sent.get(serialOf(18189))).toEqual([1, 1, 0, 0, 0, 0, 255, 255])
    // The twelve digit-display models of the simulated set.
    expect(sent.size).toBe(12)
    expect(writeFailures()).toEqual([])
  })

  it('writes nothing without connected devices', async () => {
    const { manager, listed, send } = await openDevices()
    listed.devices = []
    await manager.scanAndManageDevices()
    expect(manager.connectedDevices.value).toEqual([])
    expect(await send()).toEqual([])
  })
})
