/**
 * The failures of a stalled device come in a flood: its stream keeps calling
 * while every call is refused busy or times out. So do those of a device
 * unplugged under its stream: each frame in its line fails in turn. Logged one
 * by one they would fill the log, which empties itself when full and so loses
 * what came before.
 */
export const STALL_LOG_INTERVAL_MS = 1000

const BUSY = /Device busy: \d+ calls already waiting/

/**
 * A write that the device did not take in time: the text of the Linux writer
 * and of the simulator, the Linux writer's answer to a write while the one
 * that timed out is still on its way, and hidapi's own on Windows (its
 * `hid_write` gives up after 1000 ms and names the wait that ran out; the
 * code and message that follow are the system's last error, in the system's
 * language, so only the name is matched).
 */
const WRITE_TIMED_OUT = [
  'hidapi error: write timed out after ',
  'hidapi error: device busy: an earlier write has not finished',
  'hidapi error: hid_write/WaitForSingleObject: ',
]

/**
 * A write to a device that is no longer there: the simulator's text, the
 * host's answer once the device's handle is closed, the Linux writer's (the
 * hidraw node answers ENODEV), and Windows' ERROR_DEVICE_NOT_CONNECTED as
 * hidapi reports it (by its code, the message being in the system's language).
 */
const DEVICE_GONE = [
  /hidapi error: Device disconnected$/,
  /^设备未连接: /,
  /hidapi error: No such device$/,
  /hidapi error: (WriteFile|hid_write\/GetOverlappedResult): \(0x0000048F\)/,
]

/** The host's answer to a call that found its device's line full; the call was not made. */
export function isBusy(text: string): boolean {
  return BUSY.test(text)
}

/** A call refused busy, or a write that the device did not take in time. */
export function isStallFailure(text: string): boolean {
  return isBusy(text) || WRITE_TIMED_OUT.some((timedOut) => text.includes(timedOut))
}

/** A write that failed because its device is gone (unplugged, or closed meanwhile). */
export function isGoneFailure(text: string): boolean {
  return DEVICE_GONE.some((gone) => gone.test(text))
}

/** The failures that go through their device's gate: a stalled device's and a gone one's. */
export function isGatedFailure(text: string): boolean {
  return isStallFailure(text) || isGoneFailure(text)
}

/**
 * The line that stands for the failures held back since the last line: each
 * error text followed by how many calls failed so, for example
 * "写入数据失败: Device busy: 4 calls already waiting (同样失败 37 次)".
 */
export function repeatedFailures(counts: ReadonlyMap<string, number>): string {
  return [...counts].map(([text, count]) => `${text} (同样失败 ${count} 次)`).join('; ')
}

interface DeviceGate {
  /** The failures since the last line, by error text, in the order they first came. */
  held: Map<string, number>
}

/**
 * Lets the first gated failure of a device through at once, then at most one
 * line a second for that device: when the second is up, the failures held
 * back meanwhile go out as one line (`repeatedFailures`), and a second
 * without any opens the gate again, so the next failure is logged at once.
 */
export function createStallLog(write: (text: string) => void) {
  const gates = new Map<string, DeviceGate>()

  function endOfSecond(device: string): void {
    const gate = gates.get(device)
    if (!gate) return
    if (gate.held.size === 0) {
      gates.delete(device)
      return
    }
    const line = repeatedFailures(gate.held)
    gate.held = new Map()
    setTimeout(() => endOfSecond(device), STALL_LOG_INTERVAL_MS)
    write(line)
  }

  /** A gated failure (`isGatedFailure`) of `device` with the error `text`. */
  return function note(device: string, text: string): void {
    const gate = gates.get(device)
    if (gate) {
      gate.held.set(text, (gate.held.get(text) ?? 0) + 1)
      return
    }
    gates.set(device, { held: new Map() })
    setTimeout(() => endOfSecond(device), STALL_LOG_INTERVAL_MS)
    write(text)
  }
}
