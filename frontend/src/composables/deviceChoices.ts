/**
 * A held choice is sent again this long after its busy answer when no answer
 * of its device has come meanwhile: the calls that were waiting may all have
 * answered before the busy answer arrived, and then nothing else tells that
 * the device has room.
 */
export const CHOICE_RETRY_MS = 1000

/** What became of one write: taken (its byte count), refused busy, or failed otherwise. */
export type WriteOutcome = { written: number } | 'busy' | 'failed'

/**
 * What became of a choice: taken by its device (the byte count, and whether
 * the device answered it busy before it took it), replaced by a newer choice
 * of its control (which is no failure: the newer one goes in its place),
 * failed otherwise, or dropped with its device.
 */
export type ChoiceOutcome =
  { written: number; heldBusy: boolean } | 'replaced' | 'failed' | 'dropped'

interface Choice {
  control: string
  data: number[]
  /** Set once the device has answered it busy. */
  heldBusy: boolean
  settle: (outcome: ChoiceOutcome) => void
}

/**
 * The choices of one device that it has not taken yet, newest per control, in
 * the order of the user's actions, and the one in flight. `retry` is set while
 * the head waits for room after a busy answer.
 */
interface ChoiceLine {
  waiting: Choice[]
  inFlight: Choice | undefined
  retry: ReturnType<typeof setTimeout> | undefined
}

export const writtenOf = (outcome: WriteOutcome): number | undefined =>
  typeof outcome === 'object' ? outcome.written : undefined

/** A write that was not answered busy, as the outcome of its choice. */
function takenOrFailed(choice: Choice, outcome: { written: number } | 'failed'): ChoiceOutcome {
  return outcome === 'failed' ? 'failed' : { written: outcome.written, heldBusy: choice.heldBusy }
}

/**
 * The reports a user's action sends (a colour, a slider, a switch, a select, a
 * mode). Each device takes its choices one at a time, in the order they were
 * made: a choice answered busy is held and sent again once the device has
 * room, until the device takes it, fails it otherwise, is gone, or a newer
 * choice of the same control replaces it. Nothing older than a choice follows
 * it, and nothing made after it overtakes it.
 *
 * One in flight per device, also for a choice that was never refused: a second
 * choice sent beside it could be taken while the first comes back busy, and
 * the first would then follow the second.
 */
export function createChoiceLines(
  write: (serial: string, data: number[]) => Promise<WriteOutcome>,
) {
  const lines = new Map<string, ChoiceLine>()

  function lineOf(serial: string): ChoiceLine {
    let line = lines.get(serial)
    if (!line) {
      line = { waiting: [], inFlight: undefined, retry: undefined }
      lines.set(serial, line)
    }
    return line
  }

  /** Drops the waiting choice of `control`, if any: a newer one replaces it. */
  function replaceOlder(line: ChoiceLine, control: string): void {
    const older = line.waiting.findIndex((choice) => choice.control === control)
    if (older === -1) return
    line.waiting[older]?.settle('replaced')
    line.waiting.splice(older, 1)
  }

  function stopRetry(line: ChoiceLine): void {
    clearTimeout(line.retry)
    line.retry = undefined
  }

  /** Sends the head of the line; the line goes when nothing is left in it. */
  async function sendHead(serial: string, line: ChoiceLine): Promise<void> {
    stopRetry(line)
    const choice = line.waiting.shift()
    if (!choice) {
      lines.delete(serial)
      return
    }
    line.inFlight = choice
    const outcome = await write(serial, choice.data)
    line.inFlight = undefined
    if (lines.get(serial) !== line) {
      // The device went meanwhile, and with it what was waiting.
      choice.settle(outcome === 'busy' ? 'dropped' : takenOrFailed(choice, outcome))
      return
    }
    if (outcome === 'busy') {
      hold(serial, line, choice)
      return
    }
    choice.settle(takenOrFailed(choice, outcome))
    // Its call has left the device's line: there is room for the next.
    void sendHead(serial, line)
  }

  /** Keeps a choice answered busy at the head, unless a newer one of its control came since. */
  function hold(serial: string, line: ChoiceLine, choice: Choice): void {
    choice.heldBusy = true
    if (line.waiting.some((waiting) => waiting.control === choice.control))
      choice.settle('replaced')
    else line.waiting.unshift(choice)
    if (line.waiting.length === 0) {
      lines.delete(serial)
      return
    }
    line.retry = setTimeout(() => void sendHead(serial, line), CHOICE_RETRY_MS)
  }

  /**
   * Sends a choice of `control`, or lets it join the device's line behind the
   * choices not taken yet; resolves with what became of it (`ChoiceOutcome`)
   * once the device has taken it, a newer choice of its control has replaced
   * it, the device failed it otherwise or is gone.
   */
  function send(serial: string, data: number[], control: string): Promise<ChoiceOutcome> {
    return new Promise((settle) => {
      const line = lineOf(serial)
      replaceOlder(line, control)
      line.waiting.push({ control, data, heldBusy: false, settle })
      if (line.inFlight === undefined && line.retry === undefined) void sendHead(serial, line)
    })
  }

  /** An answer of the device that was not busy: a call has left its line. */
  function roomAt(serial: string): void {
    const line = lines.get(serial)
    if (line?.retry !== undefined) void sendHead(serial, line)
  }

  /** The device is gone: what waits for it is dropped. */
  function drop(serial: string): void {
    const line = lines.get(serial)
    if (!line) return
    lines.delete(serial)
    stopRetry(line)
    for (const choice of line.waiting.splice(0)) choice.settle('dropped')
  }

  return { send, roomAt, drop }
}
