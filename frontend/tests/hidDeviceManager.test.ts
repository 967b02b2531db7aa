import { ElMessage } from 'element-plus'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { toRaw } from 'vue'
import {
  createHidDeviceManager,
  filterSupportedDevices,
  formatDeviceInfo,
  toBE16,
  utils,
  type HidDeviceInfo,
  type HidDeviceManager,
} from '@/composables/useHidDeviceManager'
import { setInterfaceLocale } from '@/locales'
import { useProductsStore } from '@/stores/products'
import { SIMULATED, hidDevice } from './deviceWorld'
import { activeStoreRegistry, installFakeBridge, NativeError } from './helpers'

vi.mock('element-plus', async (importOriginal) => {
  const original = await importOriginal<typeof import('element-plus')>()
  return { ...original, ElMessage: vi.fn() }
})

function device(
  serial: string | null,
  productId = 18178,
  vendorId = productId === 18178 ? 12386 : productId === 18177 ? 63384 : 63385,
  path = `path-${serial ?? 'none'}`,
): HidDeviceInfo {
  return {
    vendor_id: vendorId,
    product_id: productId,
    serial_number: serial,
    manufacturer_string: 'Tessivo',
    product_string: 'model',
    device_path: path,
  }
}

type Bridge = ReturnType<typeof installFakeBridge>

function calls(bridge: Bridge, name: string): Record<string, unknown>[] {
  return bridge.mock.calls.filter(([called]) => called === name).map(([, args]) => args)
}

function loggedErrors(bridge: Bridge): string[] {
  return calls(bridge, 'log_from_frontend')
    .filter((args) => args.level === 'error' && args.target === 'HID')
    .map((args) => String(args.message))
}

function notices(): { type: string; message: string }[] {
  return vi.mocked(ElMessage).mock.calls.map(([options]) => {
    const { type, message } = options as { type: string; message: string }
    return { type, message }
  })
}

/** A bridge whose scan lists `listed` (changeable) and whose connects answer the serial. */
function simulator(listed: HidDeviceInfo[], overrides: Record<string, unknown> = {}) {
  const state = { listed }
  const bridge = installFakeBridge({
    scan_hid_devices: () => state.listed,
    connect_hid_device_by_serial: (args: Record<string, unknown>) => args.serialNumber,
    disconnect_hid_device_by_serial: null,
    write_to_hid_device_by_serial: (args: Record<string, unknown>) =>
      (args.data as number[]).length,
    log_from_frontend: null,
    ...overrides,
  })
  return { bridge, state }
}

beforeEach(() => {
  localStorage.clear()
  activeStoreRegistry()
  setInterfaceLocale('en')
  vi.mocked(ElMessage).mockClear()
  vi.spyOn(console, 'log').mockImplementation(() => undefined)
  vi.spyOn(console, 'error').mockImplementation(() => undefined)
  vi.spyOn(console, 'warn').mockImplementation(() => undefined)
})

afterEach(() => {
  vi.useRealTimers()
  delete window.__native
})

describe('which scanned interfaces are discovered', () => {
  it.each([
    {
      case: 'two interfaces of one device: the first one',
      listed: [device('A', 18178, 12386, 'first'), device('A', 18178, 12386, 'second')],
      discovered: ['A:first'],
    },
    {
      case: 'no serial number or the empty one: never',
      listed: [device(null), device(''), device('B')],
      discovered: ['B:path-B'],
    },
    {
      case: 'an unsupported interface listed first takes the serial number',
      listed: [device('S', 4660, 4660, 'other'), device('S', 18178, 12386, 'nixie')],
      discovered: [],
    },
    {
      case: 'the colour light only under its own vendor id',
      listed: [device('X', 18177, 63385), device('Y', 18177, 63384)],
      discovered: ['Y:path-Y'],
    },
  ])('$case', ({ listed, discovered }) => {
    const kept = filterSupportedDevices(listed)
    expect(kept.map((d) => `${d.serial_number}:${d.device_path}`)).toEqual(discovered)
  })

  it('returns the full list and keeps the previous devices when a scan fails', async () => {
    const listed = [device('A'), device('A'), device('Z', 1, 1)]
    const { bridge, state } = simulator(listed)
    const manager = createHidDeviceManager()

    expect(await manager.scanDevices()).toEqual(listed)
    expect(manager.discoveredDevices.value.map((d) => d.serial_number)).toEqual(['A'])

    bridge.mockImplementation(async (name: string) => {
      if (name === 'scan_hid_devices') throw 'HID管理器未初始化'
      return null
    })
    state.listed = []
    expect(await manager.scanDevices()).toEqual([])
    expect(manager.discoveredDevices.value.map((d) => d.serial_number)).toEqual(['A'])
    expect(loggedErrors(bridge)).toEqual(['扫描设备失败: HID管理器未初始化'])
  })
})

describe('connecting and disconnecting on the monitor tick', () => {
  beforeEach(() => {
    vi.useFakeTimers()
  })

  it('connects two new devices one after the other, 500 ms apart', async () => {
    const times: number[] = []
    const { bridge } = simulator([device('A'), device('B', 18179)], {
      connect_hid_device_by_serial: (args: Record<string, unknown>) => {
        times.push(Date.now())
        return args.serialNumber
      },
    })
    const manager = createHidDeviceManager()
    const start = Date.now()

    const tick = manager.scanAndManageDevices()
    await vi.advanceTimersByTimeAsync(499)
    expect(calls(bridge, 'connect_hid_device_by_serial')).toEqual([])
    await vi.advanceTimersByTimeAsync(600)
    await tick

    expect(calls(bridge, 'connect_hid_device_by_serial')).toEqual([
      { serialNumber: 'A' },
      { serialNumber: 'B' },
    ])
    expect(times.map((time) => time - start)).toEqual([500, 1000])
    expect(manager.connectedDevices.value.map((r) => r.deviceKey)).toEqual(['A', 'B'])
    expect(notices()).toEqual([
      { type: 'success', message: 'QV-RGB-NIXIEConnected' },
      { type: 'success', message: 'QV-NIXIE-3DIGITWConnected' },
    ])
  })

  it('connects a device once when ticks overlap while it is still connecting', async () => {
    const slowConnect = (args: Record<string, unknown>) =>
      new Promise((resolve) => setTimeout(() => resolve(args.serialNumber), 1200))
    const { bridge } = simulator([device('A')], { connect_hid_device_by_serial: slowConnect })
    const manager = createHidDeviceManager()

    const first = manager.scanAndManageDevices()
    await vi.advanceTimersByTimeAsync(1000)
    const second = manager.scanAndManageDevices() // waits 500 ms, finds A still connecting
    await vi.advanceTimersByTimeAsync(1000)
    const third = manager.scanAndManageDevices() // A is connected now: nothing to do
    await vi.advanceTimersByTimeAsync(1000)
    await Promise.all([first, second, third])

    expect(calls(bridge, 'scan_hid_devices')).toHaveLength(3)
    expect(calls(bridge, 'connect_hid_device_by_serial')).toHaveLength(1)
    expect(manager.connectedDevices.value).toHaveLength(1)
  })

  it.each([300, 1300, 2600])(
    'shows one "Connected" notice per connection when %d ms connects overlap the ticks',
    async (connectMs) => {
      const listed = SIMULATED.map((ids) => hidDevice(...ids))
      const { bridge } = simulator(listed, {
        scan_hid_devices: () => new Promise((resolve) => setTimeout(() => resolve(listed), 30)),
        connect_hid_device_by_serial: (args: Record<string, unknown>) =>
          new Promise((resolve) => setTimeout(() => resolve(args.serialNumber), connectMs)),
      })
      const manager = createHidDeviceManager()
      // The monitor's tick: once a second, not waiting for the previous one.
      const ticks = setInterval(() => void manager.scanAndManageDevices(), 1000)
      await vi.advanceTimersByTimeAsync(16 * (connectMs + 500) + 5000)
      clearInterval(ticks)

      const serials = SIMULATED.map(([, , serial]) => serial)
      expect(manager.connectedDevices.value.map((r) => r.deviceKey)).toEqual(serials)
      expect(calls(bridge, 'connect_hid_device_by_serial')).toHaveLength(16)
      const connected = notices().filter((notice) => notice.message.endsWith('Connected'))
      expect(connected).toHaveLength(16)
    },
  )

  it('skips a tick whose scan would overlap a running scan', async () => {
    let answerScan: (devices: HidDeviceInfo[]) => void = () => undefined
    const { bridge } = simulator([], {
      scan_hid_devices: () => new Promise((resolve) => (answerScan = resolve)),
    })
    const manager = createHidDeviceManager()

    const first = manager.scanAndManageDevices()
    await manager.scanAndManageDevices()
    expect(calls(bridge, 'scan_hid_devices')).toHaveLength(1)
    answerScan([])
    await first
    const next = manager.scanAndManageDevices()
    expect(calls(bridge, 'scan_hid_devices')).toHaveLength(2)
    answerScan([])
    await next
  })

  it('disconnects every connected device when the scan finds none, each with a notice', async () => {
    const { bridge, state } = simulator([device('A'), device('B'), device('C', 18181)])
    useProductsStore().setCustomDeviceName('B', 'Desk')
    const manager = createHidDeviceManager()
    const tick = manager.scanAndManageDevices()
    await vi.advanceTimersByTimeAsync(2000)
    await tick
    vi.mocked(ElMessage).mockClear()

    state.listed = [device('Z', 1, 1)]
    await manager.scanAndManageDevices()

    expect(calls(bridge, 'disconnect_hid_device_by_serial')).toEqual([
      { serialNumber: 'A' },
      { serialNumber: 'B' },
      { serialNumber: 'C' },
    ])
    expect(manager.connectedDevices.value).toEqual([])
    expect(notices()).toEqual([
      { type: 'warning', message: 'QV-RGB-NIXIEDisconnect' },
      { type: 'warning', message: 'DeskDisconnect' },
      { type: 'warning', message: 'QV-NIXIE-TM1657Disconnect' },
    ])
  })

  it('asks for no second disconnect of a device while the host has not answered the first', async () => {
    let answerDisconnect: (value: null) => void = () => undefined
    const { bridge, state } = simulator([device('A')], {
      disconnect_hid_device_by_serial: () => new Promise((resolve) => (answerDisconnect = resolve)),
    })
    const manager = createHidDeviceManager()
    const tick = manager.scanAndManageDevices()
    await vi.advanceTimersByTimeAsync(1000)
    await tick
    vi.mocked(ElMessage).mockClear()

    // The host holds the disconnect (an open of the device is under way) for three ticks.
    state.listed = []
    const ticks: Promise<void>[] = []
    for (let second = 0; second < 3; second += 1) {
      ticks.push(manager.scanAndManageDevices())
      await vi.advanceTimersByTimeAsync(1000)
    }
    expect(calls(bridge, 'scan_hid_devices')).toHaveLength(4)
    expect(calls(bridge, 'disconnect_hid_device_by_serial')).toEqual([{ serialNumber: 'A' }])
    answerDisconnect(null)
    await Promise.all(ticks)
    expect(manager.connectedDevices.value).toEqual([])
    expect(notices()).toEqual([{ type: 'warning', message: 'QV-RGB-NIXIEDisconnect' }])
    expect(loggedErrors(bridge)).toEqual([])

    // Answered, the next one is asked afresh.
    const again = manager.disconnectDeviceBySerial('A')
    answerDisconnect(null)
    expect(await again).toBe(true)
    expect(calls(bridge, 'disconnect_hid_device_by_serial')).toHaveLength(2)
  })

  it('renews no handle of a device whose disconnect the host has not answered', async () => {
    let answerDisconnect: (value: null) => void = () => undefined
    const { bridge } = simulator([device('A')], {
      disconnect_hid_device_by_serial: () => new Promise((resolve) => (answerDisconnect = resolve)),
      write_to_hid_device_by_serial: () => {
        throw '写入数据失败: hidapi error: write timed out after 1000 ms'
      },
    })
    const manager = createHidDeviceManager()
    const tick = manager.scanAndManageDevices()
    await vi.advanceTimersByTimeAsync(1000)
    await tick

    const disconnect = manager.disconnectDeviceBySerial('A')
    for (let write = 0; write < 3; write += 1) await manager.writeToDeviceBySerial('A', [1, 2])
    expect(calls(bridge, 'connect_hid_device_by_serial')).toHaveLength(1)
    answerDisconnect(null)
    expect(await disconnect).toBe(true)
  })

  it('drops only the vanished device and keeps a record whose disconnect failed', async () => {
    const { bridge, state } = simulator([device('A'), device('B', 18179)])
    const manager = createHidDeviceManager()
    const tick = manager.scanAndManageDevices()
    await vi.advanceTimersByTimeAsync(1000)
    await tick

    state.listed = [device('B', 18179)]
    bridge.mockImplementationOnce(async () => state.listed)
    bridge.mockImplementationOnce(async () => {
      throw '关闭设备失败: busy'
    })
    await manager.scanAndManageDevices()
    expect(manager.connectedDevices.value.map((r) => r.deviceKey)).toEqual(['A', 'B'])
    expect(loggedErrors(bridge)).toContain('断开设备连接失败: 关闭设备失败: busy')

    await manager.scanAndManageDevices()
    expect(manager.connectedDevices.value.map((r) => r.deviceKey)).toEqual(['B'])
  })

  it.each([
    {
      case: 'the same serial under a new path is connected afresh',
      next: [device('A', 18178, 12386, 'new')],
      scanFails: false,
      reconnected: true,
    },
    {
      case: 'the interfaces of one device listed in another order change nothing',
      next: [device('A', 18178, 12386, 'second'), device('A', 18178, 12386, 'old')],
      scanFails: false,
      reconnected: false,
    },
    {
      case: 'a failed scan changes nothing',
      next: [],
      scanFails: true,
      reconnected: false,
    },
  ])('re-plugged within one scan: $case', async ({ next, scanFails, reconnected }) => {
    const { bridge, state } = simulator([device('A', 18178, 12386, 'old')])
    const manager = createHidDeviceManager()
    const first = manager.scanAndManageDevices()
    await vi.advanceTimersByTimeAsync(500)
    await first
    vi.mocked(ElMessage).mockClear()

    state.listed = next
    if (scanFails) bridge.mockImplementationOnce(async () => Promise.reject('扫描任务失败: gone'))
    const second = manager.scanAndManageDevices()
    await vi.advanceTimersByTimeAsync(500)
    await second

    const paths = manager.connectedDevices.value.map((r) => r.deviceInfo.device_path)
    expect(paths).toEqual([reconnected ? 'new' : 'old'])
    expect(calls(bridge, 'disconnect_hid_device_by_serial')).toHaveLength(reconnected ? 1 : 0)
    expect(calls(bridge, 'connect_hid_device_by_serial')).toHaveLength(reconnected ? 2 : 1)
    expect(notices()).toEqual(
      reconnected
        ? [
            { type: 'warning', message: 'QV-RGB-NIXIEDisconnect' },
            { type: 'success', message: 'QV-RGB-NIXIEConnected' },
          ]
        : [],
    )
  })

  it('renews the handle of a device whose writes keep failing in the library, quietly', async () => {
    const answers: string[] = []
    const { bridge } = simulator([device('A'), device('B', 18179)], {
      write_to_hid_device_by_serial: (args: Record<string, unknown>) => {
        const answer = args.serialNumber === 'A' ? answers.shift() : undefined
        if (answer) throw answer
        return 65
      },
    })
    const manager = createHidDeviceManager()
    const tick = manager.scanAndManageDevices()
    await vi.advanceTimersByTimeAsync(1000)
    await tick
    const records = [...toRaw(manager.connectedDevices.value)]
    vi.mocked(ElMessage).mockClear()
    // A library failure that is logged as it comes (not a stalled or gone device's).
    const library = '写入数据失败: hidapi error: Input/output error'
    const refused = 'invalid args `data` for command `write_to_hid_device_by_serial`: out of range'
    const writeA = () => manager.writeToDeviceBySerial('A', [1, 19, 0, 0, 0])

    // Refused arguments and a success between failures do not count.
    answers.push(refused, refused, refused, library, library, '', library, library)
    for (let i = 0; i < 8; i += 1) await writeA()
    await vi.advanceTimersByTimeAsync(0)
    expect(calls(bridge, 'connect_hid_device_by_serial')).toHaveLength(2)

    answers.push(library)
    expect(await writeA()).toBeUndefined()
    await vi.advanceTimersByTimeAsync(0)
    expect(calls(bridge, 'connect_hid_device_by_serial').slice(2)).toEqual([{ serialNumber: 'A' }])
    expect(calls(bridge, 'disconnect_hid_device_by_serial')).toEqual([])
    // The same records: the card, the open page and the selection stay.
    const kept = toRaw(manager.connectedDevices.value)
    expect(kept.length === records.length && kept.every((r, i) => r === records[i])).toBe(true)
    expect(notices()).toEqual([])
    expect(loggedErrors(bridge)).toEqual(
      [...Array(3).fill(refused), library, library, library, library, library].map(
        (text) => `写入数据失败: ${text}`,
      ),
    )
    expect(await writeA()).toBe(65)
  })

  describe('renewals while the writes keep failing', () => {
    const libraryFailure = '写入数据失败: hidapi error: write timed out after 1000 ms'

    type World = { manager: HidDeviceManager; state: { listed: HidDeviceInfo[] } }

    /**
     * A connected device that receives its hardware-data report once a second,
     * as from the monitor's tick, failing in the library in the seconds that
     * `fails` names; answers the seconds at which its handle was opened again,
     * the most renewal opens that were unanswered at one time, and when (ms
     * after the first second's start) a renewal was logged as failed.
     * `beforeReport` runs at the start of each second.
     */
    async function renewalSeconds(
      seconds: number,
      fails: (second: number) => boolean,
      renewal: (args: Record<string, unknown>) => unknown = (args) => args.serialNumber,
      beforeReport: (second: number, world: World) => void = () => undefined,
    ) {
      let second = 0
      let start = 0
      const renewedAt: number[] = []
      const unanswered = { now: 0, most: 0 }
      const renewalFailedAt: number[] = []
      const { bridge, state } = simulator([device('A')], {
        connect_hid_device_by_serial: (args: Record<string, unknown>) => {
          // A renewal opens a device that has a record; a connect one that has none.
          if (!manager.isDeviceConnectedBySerial(String(args.serialNumber))) {
            return args.serialNumber
          }
          renewedAt.push(second)
          const answer = renewal(args)
          if (!(answer instanceof Promise)) return answer
          unanswered.now += 1
          unanswered.most = Math.max(unanswered.most, unanswered.now)
          return answer.finally(() => (unanswered.now -= 1))
        },
        log_from_frontend: (args: Record<string, unknown>) => {
          if (String(args.message).startsWith('连接设备失败:')) {
            renewalFailedAt.push(performance.now() - start)
          }
          return null
        },
        write_to_hid_device_by_serial: (args: Record<string, unknown>) => {
          if (fails(second)) throw libraryFailure
          return (args.data as number[]).length
        },
      })
      const manager = createHidDeviceManager()
      const tick = manager.scanAndManageDevices()
      await vi.advanceTimersByTimeAsync(500)
      await tick
      const records = [...manager.connectedDevices.value]
      vi.mocked(ElMessage).mockClear()
      start = performance.now()
      for (second = 1; second <= seconds; second += 1) {
        await vi.advanceTimersByTimeAsync(start + 1000 * second - performance.now())
        beforeReport(second, { manager, state })
        manager.sendHardwareDataToDevices()
        await vi.advanceTimersByTimeAsync(0)
      }
      await vi.advanceTimersByTimeAsync(10_000)
      return { renewedAt, bridge, manager, records, unanswered, renewalFailedAt }
    }

    // Reports at 1 s, 2 s, ...: the third failure in a row renews at once, then
    // the waits are 2, 4, 8, 16 s and 30 s from then on.
    it('renews after three failures, then after waits that double up to 30 s', async () => {
      const { renewedAt, bridge, manager, records } = await renewalSeconds(100, () => true)
      expect(renewedAt).toEqual([3, 5, 9, 17, 33, 63, 93])
      expect(calls(bridge, 'disconnect_hid_device_by_serial')).toEqual([])
      expect(notices()).toEqual([])
      expect(manager.connectedDevices.value).toEqual(records)
      expect(loggedErrors(bridge)).toHaveLength(100)
    })

    it('starts the schedule afresh after a write succeeds', async () => {
      const { renewedAt } = await renewalSeconds(31, (second) => second !== 21)
      expect(renewedAt).toEqual([3, 5, 9, 17, 24, 26, 30])
    })

    it('keeps the device and its schedule when the renewed open fails, without a notice', async () => {
      const refusal = '打开设备失败: hidapi error: busy'
      const { renewedAt, bridge, manager, records } = await renewalSeconds(
        20,
        () => true,
        () => new NativeError(refusal),
      )
      expect(renewedAt).toEqual([3, 5, 9, 17])
      expect(loggedErrors(bridge).filter((text) => text.startsWith('连接设备失败:'))).toEqual(
        Array.from({ length: 4 }, () => `连接设备失败: ${refusal}`),
      )
      expect(notices()).toEqual([])
      expect(manager.connectedDevices.value).toEqual(records)
    })

    // Behind a stalled device every device call waits its turn, the open too.
    it('opens once at a time when an open takes longer than the wait', async () => {
      const slowOpen = (args: Record<string, unknown>) =>
        new Promise((resolve) => setTimeout(() => resolve(args.serialNumber), 4500))
      const { renewedAt } = await renewalSeconds(30, () => true, slowOpen)
      // 3 (open until 7.5 s), 8 (until 12.5 s, wait 4 s passed at 12 s), 13, then 8 s later.
      expect(renewedAt).toEqual([3, 8, 13, 21])
    })

    // Between the renewals at 5 s and 9 s the wall clock is corrected by 8
    // hours; the fake clock leaves performance.now() running as before.
    it.each([
      { direction: 'back', stepMs: -8 * 3600 * 1000 },
      { direction: 'forward', stepMs: 8 * 3600 * 1000 },
    ])('keeps the schedule when the wall clock is set $direction', async ({ stepMs }) => {
      const correctWallClock = (second: number) => {
        if (second !== 6) return
        const wall = Date.now()
        const monotonic = performance.now()
        vi.setSystemTime(wall + stepMs)
        expect(Date.now() - wall).toBe(stepMs)
        expect(performance.now()).toBe(monotonic)
      }
      const { renewedAt } = await renewalSeconds(100, () => true, undefined, correctWallClock)
      expect(renewedAt).toEqual([3, 5, 9, 17, 33, 63, 93])
    })

    type Open = (args: Record<string, unknown>) => unknown
    const never: Open = () => new Promise<never>(() => undefined)
    const atOnce: Open = (args) => args.serialNumber
    /** An open that answers after `ms`: the device key, or `refusal`. */
    const answeringAfter =
      (ms: number, refusal?: string): Open =>
      (args) =>
        new Promise((resolve, reject) => {
          setTimeout(() => (refusal ? reject(refusal) : resolve(args.serialNumber)), ms)
        })
    /** The renewals' opens in turn; those after them answer at once. */
    const inTurn =
      (...opens: Open[]): Open =>
      (args) =>
        (opens.shift() ?? atOnce)(args)
    const renewalErrors = (bridge: Bridge) =>
      loggedErrors(bridge).filter((text) => text.startsWith('连接设备失败:'))

    // An open that has not answered within 10 s has failed (and is logged so);
    // no other open of the device is asked for until the host has answered it.
    it('asks for no second open while a renewal that outlived the time limit is unanswered', async () => {
      const { renewedAt, bridge, manager, records, unanswered, renewalFailedAt } =
        await renewalSeconds(100, () => true, never)
      expect(renewedAt).toEqual([3])
      expect(unanswered.most).toBe(1)
      // The open of 3 s, counted failed 10 s later.
      expect(renewalFailedAt).toEqual([13_000])
      expect(renewalErrors(bridge)).toEqual(['连接设备失败: 打开设备超时'])
      expect(notices()).toEqual([])
      expect(manager.connectedDevices.value).toEqual(records)
    })

    // The open of 3 s answers at 27.5 s, long after its limit (13 s): the
    // wait of 2 s that it set counts from its answer, so the next renewal is
    // the first failing write from 29.5 s, at 30 s; then waits of 4, 8, 16 and
    // 30 s. A write that succeeds meanwhile (at 20 s) starts the schedule
    // afresh: three failures in a row renew, at the first failing write after
    // the answer, then 2, 4, 8 and 16 s later.
    it.each([
      {
        answer: 'refuses',
        late: answeringAfter(24_500, '打开设备失败: hidapi error: busy'),
        fails: () => true,
        renewedAt: [3, 30, 34, 42, 58],
      },
      {
        answer: 'succeeds',
        late: answeringAfter(24_500),
        fails: () => true,
        renewedAt: [3, 30, 34, 42, 58],
      },
      {
        answer: 'succeeds after a write did',
        late: answeringAfter(24_500),
        fails: (second: number) => second !== 20,
        renewedAt: [3, 28, 30, 34, 42, 58],
      },
    ])(
      'goes on from the answer when an open that outlived the time limit $answer',
      async ({ late, fails, ...expected }) => {
        const { renewedAt, bridge, unanswered, renewalFailedAt } = await renewalSeconds(
          60,
          fails,
          inTurn(late),
        )
        expect(renewedAt).toEqual(expected.renewedAt)
        expect(unanswered.most).toBe(1)
        // The late answer itself is dropped: nothing more is logged.
        expect(renewalFailedAt).toEqual([13_000])
        expect(renewalErrors(bridge)).toEqual(['连接设备失败: 打开设备超时'])
        expect(notices()).toEqual([])
      },
    )

    // The device is unplugged at 4 s and back at 5 s (connected at 5.5 s), and
    // its writes fail again at 6, 7 and 8 s; the renewal of 3 s is refused
    // after the disconnect, unlogged. A new connection renews at once, but not
    // before the host has answered the open that the old one asked for.
    it.each([
      {
        refused: 'at 4.5 s',
        firstOpenMs: 1500,
        // At 8 s; that open answers at 14 s: the one due at 10 s waits.
        renewedAt: [3, 8, 14, 18, 26],
      },
      {
        refused: 'only at 9.5 s',
        firstOpenMs: 6500,
        // At 10 s; that open answers at 16 s: the one due at 12 s waits.
        renewedAt: [3, 10, 16, 20, 28],
      },
    ])(
      'ends a renewal when the device is disconnected, whose open is refused $refused',
      async ({ firstOpenMs, ...expected }) => {
        const replug = (second: number, { manager, state }: World) => {
          if (second === 4) state.listed = []
          if (second === 5) state.listed = [device('A')]
          if (second === 4 || second === 5) void manager.scanAndManageDevices()
        }
        const opens = inTurn(
          answeringAfter(firstOpenMs, '打开设备失败: hidapi error: busy'),
          answeringAfter(6000),
        )
        const { renewedAt, bridge, unanswered } = await renewalSeconds(
          30,
          () => true,
          opens,
          replug,
        )
        expect(calls(bridge, 'disconnect_hid_device_by_serial')).toEqual([{ serialNumber: 'A' }])
        expect(renewedAt).toEqual(expected.renewedAt)
        expect(unanswered.most).toBe(1)
        expect(renewalErrors(bridge)).toEqual([])
      },
    )
  })

  it('still disconnects with its notice a failing device that the scan no longer lists', async () => {
    const { bridge, state } = simulator([device('A'), device('B', 18179)], {
      write_to_hid_device_by_serial: (args: Record<string, unknown>) => {
        if (args.serialNumber === 'A') throw '写入数据失败: hidapi error: Device disconnected'
        return 65
      },
    })
    const manager = createHidDeviceManager()
    const tick = manager.scanAndManageDevices()
    await vi.advanceTimersByTimeAsync(1000)
    await tick
    for (let i = 0; i < 3; i += 1) await manager.writeToDeviceBySerial('A', [1, 1, 40, 5, 60])
    await vi.advanceTimersByTimeAsync(0)
    vi.mocked(ElMessage).mockClear()

    state.listed = [device('B', 18179)]
    await manager.scanAndManageDevices()
    expect(calls(bridge, 'disconnect_hid_device_by_serial')).toEqual([{ serialNumber: 'A' }])
    expect(manager.connectedDevices.value.map((r) => r.deviceKey)).toEqual(['B'])
    expect(notices()).toEqual([{ type: 'warning', message: 'QV-RGB-NIXIEDisconnect' }])
  })

  it.each([
    ['en', 'Cannot Connect (Serial: S1)'],
    ['zh-Hans', '无法连接设备 (Serial: S1)'],
  ])('shows the connect error notice on every tick (%s)', async (locale, text) => {
    setInterfaceLocale(locale)
    const { bridge } = simulator([device('S1')], {
      connect_hid_device_by_serial: new NativeError('未找到序列号为 S1 的设备'),
    })
    const manager = createHidDeviceManager()
    for (let tick = 0; tick < 3; tick += 1) {
      const running = manager.scanAndManageDevices()
      await vi.advanceTimersByTimeAsync(500)
      await running
    }

    expect(notices()).toEqual(Array.from({ length: 3 }, () => ({ type: 'error', message: text })))
    expect(loggedErrors(bridge)).toEqual(
      Array.from({ length: 3 }, () => '连接设备失败: 未找到序列号为 S1 的设备'),
    )
    expect(manager.connectedDevices.value).toEqual([])
  })
})

describe('single calls', () => {
  it('returns the record of a connected device without calling the host again', async () => {
    const { bridge } = simulator([device('A')])
    const manager = createHidDeviceManager()
    await manager.scanDevices()
    const record = await manager.connectDeviceBySerial('A')
    expect(await manager.connectDeviceBySerial('A')).toStrictEqual(record)
    expect(calls(bridge, 'connect_hid_device_by_serial')).toHaveLength(1)
    expect(manager.isDeviceConnectedBySerial('A')).toBe(true)
    expect(manager.getConnectedDeviceBySerial('A')?.deviceInfo.device_path).toBe('path-A')
  })

  it('fails a connect whose device the last scan did not list', async () => {
    const { bridge } = simulator([])
    const manager = createHidDeviceManager()
    expect(await manager.connectDeviceBySerial('Q')).toBeUndefined()
    expect(loggedErrors(bridge)).toEqual(['连接设备失败: 找不到设备信息'])
    expect(notices()).toEqual([{ type: 'error', message: 'Cannot Connect (Serial: Q)' }])
  })

  it('swallows a refused write and resolves without a value', async () => {
    const { bridge } = simulator([], {
      write_to_hid_device_by_serial: new NativeError('设备未连接: NOPE'),
    })
    const manager = createHidDeviceManager()
    expect(await manager.writeToDeviceBySerial('NOPE', [1, 19, 1, 2, 3])).toBeUndefined()
    expect(calls(bridge, 'write_to_hid_device_by_serial')).toEqual([
      { serialNumber: 'NOPE', data: [1, 19, 1, 2, 3] },
    ])
    expect(loggedErrors(bridge)).toEqual(['写入数据失败: 设备未连接: NOPE'])
  })

  it('reads 64 bytes with a 1000 ms time-out by default and raises a failure', async () => {
    const { bridge } = simulator([], { read_from_hid_device_by_serial: [1, 2] })
    const manager = createHidDeviceManager()
    expect(await manager.readFromDeviceBySerial('A')).toEqual([1, 2])
    expect(calls(bridge, 'read_from_hid_device_by_serial')).toEqual([
      { serialNumber: 'A', bufSize: 64, timeoutMs: 1000 },
    ])

    simulator([], { read_from_hid_device_by_serial: new NativeError('设备未连接: A') })
    await expect(manager.readFromDeviceBySerial('A', 8, 5)).rejects.toBe('设备未连接: A')
  })
})

const BUSY = '写入数据失败: Device busy: 4 calls already waiting'
const TIMED_OUT = '写入数据失败: hidapi error: write timed out after 1000 ms'

describe('the failures of a stalled device in the log', () => {
  const DISCONNECTED = '写入数据失败: hidapi error: Device disconnected'
  const CLOSED = '设备未连接: A'
  // A report that the host refuses before anything is written.
  const REFUSED =
    'invalid args `data` for command `write_to_hid_device_by_serial`: invalid value: integer 300, expected u8'
  const logged = (text: string) => `写入数据失败: ${text}`
  const repeated = (...held: [string, number][]) =>
    `写入数据失败: ${held.map(([text, count]) => `${text} (同样失败 ${count} 次)`).join('; ')}`

  beforeEach(() => {
    vi.useFakeTimers()
  })

  /**
   * Writes at the given times (ms from the start), each failing with its
   * error, then lets `untilMs` pass; answers the HID error lines with the
   * time each was logged.
   */
  async function logOf(failures: { at: number; serial: string; error: string }[], untilMs: number) {
    let error = ''
    const start = Date.now()
    const lines: [number, string][] = []
    const { bridge } = simulator([], {
      write_to_hid_device_by_serial: () => {
        throw error
      },
      log_from_frontend: (args: Record<string, unknown>) => {
        if (args.target === 'HID') lines.push([Date.now() - start, String(args.message)])
        return null
      },
    })
    const manager = createHidDeviceManager()
    for (const failure of failures) {
      await vi.advanceTimersByTimeAsync(start + failure.at - Date.now())
      error = failure.error
      await manager.writeToDeviceBySerial(failure.serial, [1, 19, 0, 0, 0])
    }
    await vi.advanceTimersByTimeAsync(start + untilMs - Date.now())
    expect(calls(bridge, 'write_to_hid_device_by_serial')).toHaveLength(failures.length)
    return lines
  }

  it('logs the first at once, then once a second with the count, the last burst too', async () => {
    // Every 100 ms from 0 to 2.4 s, then quiet, then one more at 4.5 s.
    const burst = Array.from({ length: 25 }, (_, k) => ({ at: 100 * k, serial: 'A', error: BUSY }))
    const lines = await logOf([...burst, { at: 4500, serial: 'A', error: BUSY }], 7000)
    expect(lines).toEqual([
      [0, logged(BUSY)],
      [1000, repeated([BUSY, 9])], // 100 .. 900 ms
      [2000, repeated([BUSY, 10])], // 1000 .. 1900 ms
      [3000, repeated([BUSY, 5])], // 2000 .. 2400 ms, after the failures stopped
      [4500, logged(BUSY)], // a quiet second opened the gate again
    ])
  })

  it('counts each way apart, and logs other failures and other devices as they come', async () => {
    const lines = await logOf(
      [
        { at: 0, serial: 'A', error: BUSY },
        { at: 200, serial: 'A', error: BUSY },
        { at: 250, serial: 'B', error: BUSY },
        { at: 300, serial: 'A', error: TIMED_OUT },
        { at: 400, serial: 'A', error: BUSY },
        { at: 450, serial: 'B', error: TIMED_OUT },
        { at: 500, serial: 'A', error: REFUSED },
        { at: 600, serial: 'A', error: BUSY },
        { at: 700, serial: 'A', error: TIMED_OUT },
      ],
      4000,
    )
    expect(lines).toEqual([
      [0, logged(BUSY)],
      [250, logged(BUSY)],
      [500, logged(REFUSED)],
      [1000, repeated([BUSY, 3], [TIMED_OUT, 2])],
      [1250, repeated([TIMED_OUT, 1])],
    ])
  })

  it('gates the frames of a device unplugged under its stream, and its closed handle after', async () => {
    // Eleven frames fail within 4 ms, then the handle is closed and the
    // stream's next frames find it so.
    const unplugged = Array.from({ length: 11 }, (_, k) => ({
      at: Math.floor((4 * k) / 10),
      serial: 'A',
      error: DISCONNECTED,
    }))
    const closed = [300, 400, 1100].map((at) => ({ at, serial: 'A', error: CLOSED }))
    const lines = await logOf([...unplugged, ...closed], 4000)
    expect(lines).toEqual([
      [0, logged(DISCONNECTED)],
      [1000, repeated([DISCONNECTED, 10], [CLOSED, 2])],
      [2000, repeated([CLOSED, 1])],
    ])
  })

  // Each failure comes twice, 100 ms apart: a gated one is logged once at
  // once and once with its count when the second is up, another twice at once.
  it.each([
    ['the host line full', true, BUSY],
    ["the Linux writer's and the simulator's time-out", true, TIMED_OUT],
    [
      "the Linux writer's write behind one that timed out",
      true,
      '写入数据失败: hidapi error: device busy: an earlier write has not finished',
    ],
    [
      "hidapi's time-out on Windows",
      true,
      '写入数据失败: hidapi error: hid_write/WaitForSingleObject: (0x000003E5) Overlapped I/O operation is in progress.',
    ],
    [
      "hidapi's time-out on a Chinese Windows",
      true,
      '写入数据失败: hidapi error: hid_write/WaitForSingleObject: (0x000003E5) 重叠 I/O 操作在进行中。',
    ],
    ["the simulator's unplugged device", true, DISCONNECTED],
    ["the host's closed handle", true, CLOSED],
    ["the Linux writer's unplugged device", true, '写入数据失败: hidapi error: No such device'],
    [
      'an unplugged device on Windows',
      true,
      '写入数据失败: hidapi error: WriteFile: (0x0000048F) The device is not connected.',
    ],
    [
      'an unplugged device on Windows, while the write waited',
      true,
      '写入数据失败: hidapi error: hid_write/GetOverlappedResult: (0x0000048F) 设备没有连接。',
    ],
    ['a refused report', false, REFUSED],
    ['another library failure', false, '写入数据失败: hidapi error: Input/output error'],
    [
      'another failure on Windows',
      false,
      '写入数据失败: hidapi error: WriteFile: (0x0000001F) A device attached to the system is not functioning.',
    ],
    [
      "another failure, which begins as the Linux writer's unplugged device",
      false,
      '写入数据失败: hidapi error: No such device or address',
    ],
  ])('%s goes through the gate: %s (%s)', async (_, gated, error) => {
    const twice = [0, 100].map((at) => ({ at, serial: 'A', error }))
    const lines = await logOf(twice, 3000)
    expect(lines).toEqual(
      gated
        ? [
            [0, logged(error)],
            [1000, repeated([error, 1])],
          ]
        : [
            [0, logged(error)],
            [100, logged(error)],
          ],
    )
  })
})

describe('choices: the reports of user actions', () => {
  const BUSY_ANSWER = new NativeError(BUSY)

  beforeEach(() => {
    vi.useFakeTimers()
  })

  /**
   * A device whose writes answer in turn from `answers` (a byte count, a
   * NativeError, or a promise of either that the test settles), then with the
   * report's length; every write is recorded with its time from the start.
   */
  function scriptedDevice(script: readonly unknown[] = []) {
    const answers = [...script]
    const start = Date.now()
    const writes: { at: number; serial: string; data: number[] }[] = []
    const { bridge, state } = simulator([device('A')], {
      write_to_hid_device_by_serial: (args: Record<string, unknown>) => {
        const data = args.data as number[]
        writes.push({ at: Date.now() - start, serial: String(args.serialNumber), data })
        return answers.length > 0 ? answers.shift() : data.length
      },
    })
    const manager = createHidDeviceManager()
    return { bridge, state, manager, writes, sent: () => writes.map((write) => write.data) }
  }

  /** A write answer that the test gives later: busy. */
  function busyLater() {
    let answerBusy: () => void = () => undefined
    const promise = new Promise((_, reject) => (answerBusy = () => reject(BUSY)))
    return { promise, answerBusy }
  }

  const FRAME = [1, 1, 0, 0]
  /** A choice that the device took, `heldBusy` when it had answered it busy before. */
  const taken = (written: number, heldBusy = false) => ({ written, heldBusy })

  it('sends a held choice again once the device answers another call, and resolves with its count', async () => {
    const { manager, sent } = scriptedDevice([BUSY_ANSWER])
    const choice = manager.writeChoiceBySerial('A', [1, 17, 40])
    await vi.advanceTimersByTimeAsync(100)
    expect(sent()).toEqual([[1, 17, 40]])
    expect(await manager.writeToDeviceBySerial('A', FRAME)).toBe(4)
    expect(await choice).toEqual(taken(3, true))
    expect(sent()).toEqual([[1, 17, 40], FRAME, [1, 17, 40]])
  })

  it.each([
    { case: 'while it is held', newerAfterBusy: true },
    { case: 'while its busy answer is on the way', newerAfterBusy: false },
  ])(
    'never sends a choice again that a newer one of its control replaced $case',
    async ({ newerAfterBusy }) => {
      const first = busyLater()
      const { manager, sent } = scriptedDevice([first.promise])
      const older = manager.writeChoiceBySerial('A', [1, 17, 10])
      if (newerAfterBusy) {
        first.answerBusy()
        await vi.advanceTimersByTimeAsync(0)
      }
      const newer = manager.writeChoiceBySerial('A', [1, 17, 20])
      first.answerBusy()
      expect(await older).toBe('replaced')
      await vi.advanceTimersByTimeAsync(5000)
      expect(await newer).toEqual(taken(3))
      expect(sent()).toEqual([
        [1, 17, 10],
        [1, 17, 20],
      ])
    },
  )

  it('keeps the order of the user actions behind a held choice, a replaced one going to the end', async () => {
    const { manager, sent } = scriptedDevice([BUSY_ANSWER])
    const held = manager.writeChoiceBySerial('A', [1, 17, 10])
    await vi.advanceTimersByTimeAsync(100)
    const results = [
      held,
      manager.writeChoiceBySerial('A', [1, 18, 5]),
      manager.writeChoiceBySerial('A', [1, 17, 20]),
      manager.writeChoiceBySerial('A', [1, 21, 3]),
      manager.writeChoiceBySerial('A', [1, 18, 6]),
    ]
    expect(sent()).toEqual([[1, 17, 10]])
    await manager.writeToDeviceBySerial('A', FRAME)
    expect(await Promise.all(results)).toEqual([
      'replaced',
      'replaced',
      taken(3),
      taken(3),
      taken(3),
    ])
    expect(sent()).toEqual([[1, 17, 10], FRAME, [1, 17, 20], [1, 21, 3], [1, 18, 6]])
  })

  it('has one choice of a device in flight at a time; other devices do not wait', async () => {
    const first = busyLater()
    const { manager, writes, sent } = scriptedDevice([first.promise])
    const results = [
      manager.writeChoiceBySerial('A', [1, 17, 10]),
      manager.writeChoiceBySerial('A', [1, 18, 5]),
      manager.writeChoiceBySerial('B', [1, 19, 1, 2, 3]),
    ]
    await vi.advanceTimersByTimeAsync(100)
    expect(writes.map((write) => [write.serial, write.data])).toEqual([
      ['A', [1, 17, 10]],
      ['B', [1, 19, 1, 2, 3]],
    ])
    first.answerBusy()
    await vi.advanceTimersByTimeAsync(0)
    // Taken by the device meanwhile, the second would now be followed by the first.
    expect(sent()).toHaveLength(2)
    await vi.advanceTimersByTimeAsync(5000)
    expect(await Promise.all(results)).toEqual([taken(3, true), taken(3), taken(5)])
    expect(sent().slice(2)).toEqual([
      [1, 17, 10],
      [1, 18, 5],
    ])
  })

  // Each held choice is answered busy twice, then taken.
  it.each([
    {
      case: 'no answer of the device comes: 1 s after the busy answer',
      frames: [],
      answers: [BUSY_ANSWER, BUSY_ANSWER],
      times: [0, 1000, 2000],
    },
    {
      case: 'another call of the device is answered: at once',
      // The other device's answer tells nothing of this one.
      frames: [
        { at: 200, serial: 'B' },
        { at: 300, serial: 'A' },
      ],
      answers: [BUSY_ANSWER, 4, 4, BUSY_ANSWER],
      times: [0, 300, 1300],
    },
  ])('tries a held choice again when $case', async ({ frames, answers, times }) => {
    const { manager, writes } = scriptedDevice(answers)
    const start = Date.now()
    const choice = manager.writeChoiceBySerial('A', [1, 17, 40])
    for (const frame of frames) {
      await vi.advanceTimersByTimeAsync(start + frame.at - Date.now())
      await manager.writeToDeviceBySerial(frame.serial, FRAME)
    }
    await vi.advanceTimersByTimeAsync(5000)
    expect(await choice).toEqual(taken(3, true))
    expect(writes.filter((write) => write.data[1] === 17).map((write) => write.at)).toEqual(times)
  })

  it('writes a frame once whatever its answer, and it does not wait behind held choices', async () => {
    const { manager, sent } = scriptedDevice([BUSY_ANSWER, BUSY_ANSWER])
    const choice = manager.writeChoiceBySerial('A', [1, 17, 40])
    await vi.advanceTimersByTimeAsync(0)
    expect(await manager.writeToDeviceBySerial('A', FRAME)).toBeUndefined()
    await vi.advanceTimersByTimeAsync(5000)
    expect(await choice).toEqual(taken(3, true))
    expect(sent()).toEqual([[1, 17, 40], FRAME, [1, 17, 40]])
  })

  it('drops the held choices of a device that is disconnected', async () => {
    const { manager, state, sent } = scriptedDevice([BUSY_ANSWER])
    const tick = manager.scanAndManageDevices()
    await vi.advanceTimersByTimeAsync(500)
    await tick
    const results = [
      manager.writeChoiceBySerial('A', [1, 17, 40]),
      manager.writeChoiceBySerial('A', [1, 18, 5]),
    ]
    await vi.advanceTimersByTimeAsync(0)
    state.listed = []
    await manager.scanAndManageDevices()
    expect(await Promise.all(results)).toEqual(['dropped', 'dropped'])
    await vi.advanceTimersByTimeAsync(5000)
    await manager.writeToDeviceBySerial('A', FRAME)
    expect(sent()).toEqual([[1, 17, 40], FRAME])
  })

  it('drops a choice whose device is disconnected while it is in flight and then answered busy', async () => {
    const first = busyLater()
    const { manager, state, sent } = scriptedDevice([first.promise])
    const tick = manager.scanAndManageDevices()
    await vi.advanceTimersByTimeAsync(500)
    await tick
    const choice = manager.writeChoiceBySerial('A', [1, 17, 40])
    await vi.advanceTimersByTimeAsync(0)
    state.listed = []
    await manager.scanAndManageDevices()
    first.answerBusy()
    expect(await choice).toBe('dropped')
    await vi.advanceTimersByTimeAsync(5000)
    expect(sent()).toEqual([[1, 17, 40]])
  })

  it('fails a choice that the device refuses otherwise, and goes on with the next', async () => {
    const refused = new NativeError('设备未连接: A')
    const { bridge, manager, sent } = scriptedDevice([refused])
    const results = [
      manager.writeChoiceBySerial('A', [1, 17, 40]),
      manager.writeChoiceBySerial('A', [1, 18, 5]),
    ]
    expect(await Promise.all(results)).toEqual(['failed', taken(3)])
    expect(sent()).toEqual([
      [1, 17, 40],
      [1, 18, 5],
    ])
    expect(loggedErrors(bridge)).toEqual(['写入数据失败: 设备未连接: A'])
  })

  it('takes the port as part of the control when asked to', async () => {
    const { manager, sent } = scriptedDevice([BUSY_ANSWER])
    const results = [
      manager.writeChoiceBySerial('A', [1, 2, 0, 7], 3),
      manager.writeChoiceBySerial('A', [1, 2, 1, 8], 3),
      manager.writeChoiceBySerial('A', [1, 2, 0, 9], 3),
    ]
    await vi.advanceTimersByTimeAsync(5000)
    expect(await Promise.all(results)).toEqual(['replaced', taken(4), taken(4)])
    expect(sent()).toEqual([
      [1, 2, 0, 7],
      [1, 2, 1, 8],
      [1, 2, 0, 9],
    ])
  })
})

describe('helpers', () => {
  it.each([
    [
      { serial: 'A1', product: null, manufacturer: null },
      '未知设备 (未知厂商) [VID:0xF799, PID:0x4702,serial:A1]',
    ],
    [
      { serial: '', product: '', manufacturer: '' },
      '未知设备 (未知厂商) [VID:0xF799, PID:0x4702,serial:无序列号]',
    ],
    [
      { serial: 'Z', product: 'QV-X', manufacturer: 'Tessivo' },
      'QV-X (Tessivo) [VID:0xF799, PID:0x4702,serial:Z]',
    ],
  ])('formatDeviceInfo of %o', ({ serial, product, manufacturer }, text) => {
    const info = {
      ...device(serial, 18178, 63385),
      product_string: product,
      manufacturer_string: manufacturer,
    }
    expect(formatDeviceInfo(info)).toBe(text)
  })

  it('writes small ids with leading zeros', () => {
    expect(formatDeviceInfo(device('S', 1, 0x2a))).toContain('[VID:0x002A, PID:0x0001,')
  })

  it.each([
    [
      [45.7, -3.2, 300],
      [45, -3, 300],
    ],
    [
      [0, 255, 19],
      [0, 255, 19],
    ],
  ])('updateSendData(%j) gives %j', (values, sent) => {
    expect(utils.updateSendData(values)).toEqual(sent)
  })

  it('keeps not-a-number as it is', () => {
    expect(utils.updateSendData([Number.NaN])[0]).toBeNaN()
  })

  it.each([
    [1500, [5, 220]],
    [0, [0, 0]],
    [65535, [255, 255]],
    [65536, [256, 0]],
  ])('toBE16(%d) gives %j', (value, bytes) => {
    expect(toBE16(value)).toEqual(bytes)
  })

  it('converts between texts and bytes', () => {
    expect(utils.bytesToHex([1, 170, 255])).toBe('01 aa ff')
    expect(utils.stringToBytes('A温')).toEqual([65, 0xe6, 0xb8, 0xa9])
    expect(utils.bytesToString([65, 0xe6, 0xb8, 0xa9])).toBe('A温')
    expect(utils.bytesToString([65, 0xff])).toBe('A\ufffd')
  })
})
