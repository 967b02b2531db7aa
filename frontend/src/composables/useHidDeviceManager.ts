import { ElMessage } from 'element-plus'
import { reactive, ref, toRaw, type Ref } from 'vue'
import { currentHardwareReadings } from '@/composables/currentHardwareReadings'
import {
  createChoiceLines,
  writtenOf,
  type ChoiceOutcome,
  type WriteOutcome,
} from '@/composables/deviceChoices'
import { createStallLog, isBusy, isGatedFailure } from '@/composables/stallLog'
import { useLogger } from '@/composables/useLogger'
import { hardwareDataReport } from '@/devices/hardwareReports'
import { CONTROL_BYTES } from '@/devices/reportIds'
import { t } from '@/locales'
import { invoke } from '@/native/invoke'
import { isSupportedProduct, productByPid, useProductsStore } from '@/stores/products'
import { raceAgainst } from '@/utils/timeLimit'

/** One enumerated HID interface, as `scan_hid_devices` lists it. */
export interface HidDeviceInfo {
  vendor_id: number
  product_id: number
  serial_number: string | null
  manufacturer_string: string | null
  product_string: string | null
  device_path: string
}

export interface ConnectedDevice {
  deviceInfo: HidDeviceInfo
  deviceKey: string
}

export type NoticeType = 'success' | 'warning' | 'error'

export { CONTROL_REPORT_ID, LIGHT_REPORT_ID } from '@/devices/reportIds'
export { toBE16 } from '@/devices/hardwareReports'
export const CONNECT_DELAY_MS = 500
export const DEVICE_NOTICE_DURATION_MS = 2000
/**
 * Writes that fail in the HID library (not refused arguments) one after the
 * other before the device's handle counts as dead and is renewed: opened
 * afresh under the same record, so that its card and open page stay.
 */
export const FAILED_WRITES_BEFORE_RENEWAL = 3
/**
 * While the writes keep failing, the handle is renewed at most once per wait,
 * which doubles after each renewal up to the longest; a write that succeeds
 * starts the schedule afresh.
 */
export const FIRST_RENEWAL_WAIT_MS = 2000
export const LONGEST_RENEWAL_WAIT_MS = 30_000
/**
 * A renewal's open that has not answered by then counts as failed. An open
 * waits its turn behind the other opens and scans, which the host runs one at
 * a time; one that has not answered in 10 s is taken to hang. The device is
 * renewed again only once the host has answered it, so that a hung open never
 * has a second one of the same device behind it.
 */
export const RENEWAL_TIME_LIMIT_MS = 10_000
const RENEWAL_TIMED_OUT = '打开设备超时'
const LIBRARY_FAILURE = 'hidapi error: '

const TAG = 'HID'

/** A toast with a close button; identical notices shown at the same time become one. */
export function showDeviceNotice(type: NoticeType, message: string): void {
  ElMessage({
    type,
    message,
    duration: DEVICE_NOTICE_DURATION_MS,
    showClose: true,
    grouping: true,
  })
}

function stringToBytes(text: string): number[] {
  return [...new TextEncoder().encode(text)]
}

function bytesToString(bytes: readonly number[]): string {
  return new TextDecoder('utf-8').decode(Uint8Array.from(bytes))
}

function bytesToHex(bytes: readonly number[]): string {
  return bytes.map((byte) => byte.toString(16).padStart(2, '0')).join(' ')
}

/** Whole numbers stay as they are (no clamping), fractions lose their fractional part. */
function updateSendData(values: readonly number[]): number[] {
  return values.map((value) => parseInt(value.toString(16), 16))
}

export const utils = { stringToBytes, bytesToString, bytesToHex, updateSendData }

function hexId(id: number): string {
  return `0x${id.toString(16).toUpperCase().padStart(4, '0')}`
}

function orFallback(text: string | null | undefined, fallback: string): string {
  return typeof text === 'string' && text !== '' ? text : fallback
}

export function formatDeviceInfo(info: HidDeviceInfo): string {
  const product = orFallback(info.product_string, '未知设备')
  const manufacturer = orFallback(info.manufacturer_string, '未知厂商')
  const serial = orFallback(info.serial_number, '无序列号')
  return `${product} (${manufacturer}) [VID:${hexId(info.vendor_id)}, PID:${hexId(info.product_id)},serial:${serial}]`
}

/** The supported devices of a scan: one entry per serial number, then the product filter. */
export function filterSupportedDevices(devices: readonly HidDeviceInfo[]): HidDeviceInfo[] {
  const seen = new Set<string>()
  const unique = devices.filter((device) => {
    const serial = device.serial_number
    if (typeof serial !== 'string' || serial === '' || seen.has(serial)) return false
    seen.add(serial)
    return true
  })
  return unique.filter((device) => isSupportedProduct(device.vendor_id, device.product_id))
}

/** The name a notice gives a device: custom name, else model name, else "unknown device". */
export function deviceDisplayName(productId: number, serialNumber: string): string {
  const custom = useProductsStore().getCustomDeviceName(serialNumber)
  if (custom) return custom
  return productByPid(productId)?.name ?? t('equipment.noDetected')
}

/** Library write failures in a row of one device, and when its handle may be renewed next. */
interface FailingWrites {
  inARow: number
  nextRenewalAt: number
  renewalWaitMs: number
}

function firstFailingWrite(): FailingWrites {
  return { inARow: 0, nextRenewalAt: 0, renewalWaitMs: FIRST_RENEWAL_WAIT_MS }
}

function renewalDue(failing: FailingWrites, now: number): boolean {
  return failing.inARow >= FAILED_WRITES_BEFORE_RENEWAL && now >= failing.nextRenewalAt
}

function postponeNextRenewal(failing: FailingWrites, now: number): void {
  failing.nextRenewalAt = now + failing.renewalWaitMs
  failing.renewalWaitMs = Math.min(2 * failing.renewalWaitMs, LONGEST_RENEWAL_WAIT_MS)
}

/** One renewal of a device's handle, and the wait it set before the next one. */
interface Renewal {
  failing: FailingWrites
  waitMs: number
  countedFailed: boolean
}

/** Starts a renewal now: the next one comes no earlier than its wait from now. */
function startRenewal(failing: FailingWrites, now: number): Renewal {
  const renewal = { failing, waitMs: failing.renewalWaitMs, countedFailed: false }
  postponeNextRenewal(failing, now)
  return renewal
}

function serialOf(record: ConnectedDevice): string {
  return record.deviceInfo.serial_number ?? ''
}

const wait = (ms: number): Promise<void> => new Promise((resolve) => setTimeout(resolve, ms))

export function createHidDeviceManager() {
  const logger = useLogger()
  const discoveredDevices: Ref<HidDeviceInfo[]> = ref([])
  const connectedDevices: Ref<ConnectedDevice[]> = ref([])
  const isScanning = ref(false)
  // Connects in flight, by serial number.
  const connectingSerials = reactive(new Map<string, true>())
  // Disconnects in flight, by serial number.
  const disconnecting = new Map<string, Promise<boolean>>()
  // By serial number: the devices whose latest writes failed in the library,
  // the renewal under way of those whose handle is being renewed, and the
  // devices whose last renewal's open the host has not answered yet (also
  // once the time limit or a disconnect has ended that renewal).
  const failingWrites = new Map<string, FailingWrites>()
  const renewals = new Map<string, Renewal>()
  const unansweredOpens = new Set<string>()
  const choices = createChoiceLines(writeOnce)
  const noteStallFailure = createStallLog((text) => logger.error(TAG, '写入数据失败:', text))

  async function scanDevices(): Promise<HidDeviceInfo[]> {
    try {
      const devices = await invoke<HidDeviceInfo[]>('scan_hid_devices')
      discoveredDevices.value = filterSupportedDevices(devices)
      return devices
    } catch (error) {
      logger.error(TAG, '扫描设备失败:', error)
      return []
    }
  }

  function getConnectedDeviceBySerial(serialNumber: string): ConnectedDevice | undefined {
    return connectedDevices.value.find((record) => serialOf(record) === serialNumber)
  }

  /**
   * A plain look-up, without reactive tracking: the scan asks every second,
   * and looking through the reactive list wraps every record it passes.
   */
  function isDeviceConnectedBySerial(serialNumber: string): boolean {
    return toRaw(connectedDevices.value).some((record) => serialOf(record) === serialNumber)
  }

  async function openAndRecord(serialNumber: string): Promise<ConnectedDevice> {
    const deviceKey = await invoke<string>('connect_hid_device_by_serial', { serialNumber })
    const deviceInfo = discoveredDevices.value.find((d) => d.serial_number === serialNumber)
    if (!deviceInfo) throw '找不到设备信息'
    const record: ConnectedDevice = { deviceInfo, deviceKey }
    connectedDevices.value.push(record)
    logger.info(TAG, '成功连接设备: ' + formatDeviceInfo(deviceInfo))
    const name = deviceDisplayName(deviceInfo.product_id, serialNumber)
    showDeviceNotice('success', name + t('common.Connected'))
    return record
  }

  async function connectDeviceBySerial(serialNumber: string): Promise<ConnectedDevice | undefined> {
    const connected = getConnectedDeviceBySerial(serialNumber)
    if (connected) return connected
    if (connectingSerials.has(serialNumber)) {
      logger.info(TAG, '设备正在连接中: Serial=' + serialNumber)
      return undefined
    }
    connectingSerials.set(serialNumber, true)
    try {
      return await openAndRecord(serialNumber)
    } catch (error) {
      logger.error(TAG, '连接设备失败:', error)
      showDeviceNotice('error', `${t('common.cannotconnect')} (Serial: ${serialNumber})`)
      return undefined
    } finally {
      connectingSerials.delete(serialNumber)
    }
  }

  /**
   * A disconnect that the host has not answered yet is not asked again: the
   * host answers a disconnect only after an open of the same device under
   * way, and meanwhile every tick's scan would ask for one more.
   */
  function disconnectDeviceBySerial(serialNumber: string): Promise<boolean> {
    const asked = disconnecting.get(serialNumber)
    if (asked) return asked
    const disconnect = disconnectAndForget(serialNumber).finally(() =>
      disconnecting.delete(serialNumber),
    )
    disconnecting.set(serialNumber, disconnect)
    return disconnect
  }

  async function disconnectAndForget(serialNumber: string): Promise<boolean> {
    try {
      await invoke('disconnect_hid_device_by_serial', { serialNumber })
    } catch (error) {
      logger.error(TAG, '断开设备连接失败:', error)
      return false
    }
    const record = getConnectedDeviceBySerial(serialNumber)
    if (record) {
      const name = deviceDisplayName(record.deviceInfo.product_id, serialNumber)
      showDeviceNotice('warning', name + t('common.Disconnect'))
      connectedDevices.value = connectedDevices.value.filter((entry) => entry !== record)
    }
    failingWrites.delete(serialNumber)
    renewals.delete(serialNumber)
    choices.drop(serialNumber)
    logger.info(TAG, '设备已断开连接: Serial=' + serialNumber)
    return true
  }

  /**
   * One write, whatever asked for it. Any answer but busy means that a call
   * has left the device's line, which may let a held choice go again.
   */
  async function writeOnce(serialNumber: string, data: readonly number[]): Promise<WriteOutcome> {
    try {
      const written = await invoke<number>('write_to_hid_device_by_serial', { serialNumber, data })
      failingWrites.delete(serialNumber)
      choices.roomAt(serialNumber)
      return { written }
    } catch (error) {
      logWriteFailure(serialNumber, error)
      noteFailedWrite(serialNumber, error)
      if (isBusy(String(error))) return 'busy'
      choices.roomAt(serialNumber)
      return 'failed'
    }
  }

  /**
   * A stalled or gone device's failures go through its gate (at most a line a
   * second), others as they come.
   */
  function logWriteFailure(serialNumber: string, error: unknown): void {
    const text = String(error)
    if (isGatedFailure(text)) noteStallFailure(serialNumber, text)
    else logger.error(TAG, '写入数据失败:', error)
  }

  /** A frame of a stream or a transfer: written once, whatever the answer. */
  async function writeToDeviceBySerial(
    serialNumber: string,
    data: readonly number[],
  ): Promise<number | undefined> {
    return writtenOf(await writeOnce(serialNumber, data))
  }

  /**
   * The report of a user's action: while its device answers busy it is held
   * and sent again (`deviceChoices.ts`). Its first `controlBytes` bytes name
   * the control whose newer report replaces it.
   */
  function writeChoiceBySerial(
    serialNumber: string,
    data: readonly number[],
    controlBytes = CONTROL_BYTES,
  ): Promise<ChoiceOutcome> {
    return choices.send(serialNumber, [...data], data.slice(0, controlBytes).join(' '))
  }

  function noteFailedWrite(serialNumber: string, error: unknown): void {
    const record = toRaw(connectedDevices.value).find((entry) => serialOf(entry) === serialNumber)
    if (!String(error).includes(LIBRARY_FAILURE) || !record) return
    const failing = failingWrites.get(serialNumber) ?? firstFailingWrite()
    failing.inARow += 1
    failingWrites.set(serialNumber, failing)
    // Monotonic: a wall clock set back or forward must not move the schedule.
    const now = performance.now()
    // A renewal waits for the host's last answers on the device: its last open,
    // and a disconnect, after which the device must stay closed.
    if (renewals.has(serialNumber) || unansweredOpens.has(serialNumber)) return
    if (disconnecting.has(serialNumber)) return
    if (!renewalDue(failing, now)) return
    void renewHandle(record, startRenewal(failing, now))
  }

  /**
   * Opens the device again under its record, without telling the user: the
   * native open replaces the dead handle only once the new one is open, so a
   * failed open leaves the device as it was, to be renewed on the schedule.
   * An open that outlasts the time limit counts as failed; its answer is dropped.
   */
  async function renewHandle(record: ConnectedDevice, renewal: Renewal): Promise<void> {
    const serialNumber = serialOf(record)
    renewals.set(serialNumber, renewal)
    const failure = await reopenWithinTimeLimit(serialNumber, renewal)
    // A disconnect meanwhile ended this renewal, and another may have begun since.
    if (renewals.get(serialNumber) !== renewal) return
    renewals.delete(serialNumber)
    if (failure) {
      logger.error(TAG, '连接设备失败:', failure.error)
      return
    }
    logger.info(TAG, '设备已断开连接: Serial=' + serialNumber)
    logger.info(TAG, '成功连接设备: ' + formatDeviceInfo(record.deviceInfo))
  }

  /** Nothing once the device is open again, else why not. */
  async function reopenWithinTimeLimit(
    serialNumber: string,
    renewal: Renewal,
  ): Promise<{ error: unknown } | undefined> {
    const opening = reopen(serialNumber, renewal)
    try {
      await raceAgainst(opening, RENEWAL_TIME_LIMIT_MS, RENEWAL_TIMED_OUT)
      return undefined
    } catch (error) {
      if (error === RENEWAL_TIMED_OUT) renewal.countedFailed = true
      return { error }
    }
  }

  /**
   * The open of a renewal, which keeps the device from being renewed again
   * until the host answers it. An answer that comes after the time limit
   * counts the renewal's wait afresh from itself: the schedule goes on from
   * the answer, not from the open that hung.
   */
  function reopen(serialNumber: string, renewal: Renewal): Promise<string> {
    const opening = invoke<string>('connect_hid_device_by_serial', { serialNumber })
    unansweredOpens.add(serialNumber)
    // A schedule that a success or a disconnect has replaced since is re-timed to no effect.
    const answered = () => {
      unansweredOpens.delete(serialNumber)
      if (renewal.countedFailed) renewal.failing.nextRenewalAt = performance.now() + renewal.waitMs
    }
    void opening.then(answered, answered)
    return opening
  }

  async function readFromDeviceBySerial(
    serialNumber: string,
    bufSize = 64,
    timeoutMs = 1000,
  ): Promise<number[]> {
    try {
      const answer = await invoke<number[]>('read_from_hid_device_by_serial', {
        serialNumber,
        bufSize,
        timeoutMs,
      })
      choices.roomAt(serialNumber)
      return answer
    } catch (error) {
      logger.error(TAG, '读取数据失败:', error)
      if (!isBusy(String(error))) choices.roomAt(serialNumber)
      throw error
    }
  }

  async function disconnectAll(records: readonly ConnectedDevice[]): Promise<void> {
    for (const record of records) await disconnectDeviceBySerial(serialOf(record))
  }

  /**
   * The records whose device this scan does not list under the record's own
   * interface path: unplugged, or plugged in again under a new path, which
   * leaves the record's handle closed for good.
   */
  function goneRecords(records: readonly ConnectedDevice[], listed: readonly HidDeviceInfo[]) {
    const discovered = new Set(toRaw(discoveredDevices.value).map((device) => device.serial_number))
    const listedPaths = new Set(
      listed.map((device) => `${device.serial_number}\n${device.device_path}`),
    )
    return records.filter((record) => {
      const serial = serialOf(record)
      if (!discovered.has(serial)) return true
      // A failed scan lists nothing and keeps what was discovered.
      return listed.length > 0 && !listedPaths.has(`${serial}\n${record.deviceInfo.device_path}`)
    })
  }

  async function scanAndManageDevices(): Promise<void> {
    if (isScanning.value) return
    isScanning.value = true
    let listed: HidDeviceInfo[]
    try {
      listed = await scanDevices()
    } finally {
      isScanning.value = false
    }

    // A snapshot: each successful disconnect removes its record from the live list.
    const snapshot = [...connectedDevices.value]
    const discovered = discoveredDevices.value
    if (discovered.length === 0) {
      await disconnectAll(snapshot)
      return
    }
    await disconnectAll(goneRecords(snapshot, listed))

    for (const device of [...discovered]) {
      const serial = device.serial_number ?? ''
      if (isDeviceConnectedBySerial(serial)) continue
      console.log('连接新设备', serial)
      await wait(CONNECT_DELAY_MS)
      await connectDeviceBySerial(serial)
    }
  }

  /**
   * The hardware-data report to every connected device that the last scan
   * still lists, in connection order; the writes are started, not awaited.
   */
  function sendHardwareDataToDevices(): void {
    const readings = currentHardwareReadings()
    // The plain lists, as in isDeviceConnectedBySerial.
    const listed = new Set(toRaw(discoveredDevices.value).map((device) => device.serial_number))
    for (const record of toRaw(connectedDevices.value)) {
      const serial = serialOf(record)
      if (!listed.has(serial)) continue
      const report = hardwareDataReport(record.deviceInfo.product_id, readings)
      if (report) void writeToDeviceBySerial(serial, updateSendData(report))
    }
  }

  return {
    discoveredDevices,
    connectedDevices,
    scanDevices,
    connectDeviceBySerial,
    disconnectDeviceBySerial,
    writeToDeviceBySerial,
    writeChoiceBySerial,
    readFromDeviceBySerial,
    formatDeviceInfo,
    isDeviceConnectedBySerial,
    getConnectedDeviceBySerial,
    scanAndManageDevices,
    sendHardwareDataToDevices,
    utils,
  }
}

export type HidDeviceManager = ReturnType<typeof createHidDeviceManager>

let instance: HidDeviceManager | undefined

/** The one device manager of the front end, created on first use. */
export function useHidDeviceManager(): HidDeviceManager {
  instance ??= createHidDeviceManager()
  return instance
}
