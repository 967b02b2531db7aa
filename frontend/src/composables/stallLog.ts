/**
 * The failures of a stalled device come in a flood: its stream keeps calling
 * while every call is refused busy or times out. Logged one by one they would
 * fill the log, which empties itself when full and so loses what came before.
 */
export const STALL_LOG_INTERVAL_MS = 1000

const BUSY = /Device busy: \d+ calls already waiting/
const WRITE_TIMED_OUT = 'hidapi error: write timed out after '

/** The host's answer to a call that found its device's line full; the call was not made. */
export function isBusy(text: string): boolean {
  return BUSY.test(text)
}

/** A call refused busy, or a write that the device did not take in time. */
export function isStallFailure(text: string): boolean {
  return isBusy(text) || text.includes(WRITE_TIMED_OUT)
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
 * Lets the first stall failure of a device through at once, then at most one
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

  /** A stall failure of `device` with the error `text`. */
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
