import type { Report } from '@/devices/reports'

/**
 * A page's stream of frames to its device, a frame being a few reports sent
 * one after the other (the screen light's four edges, the curtain's
 * packets), begun by a timer. A device slower than the timer would otherwise
 * collect frames in its line, and a stopped stream would go on reaching it
 * for seconds, after the user's next choice too. So the stream sends one
 * frame at a time: a tick that finds the last frame not answered yet sends
 * (and builds) nothing. And before each report of a frame it asks whether it
 * goes on: once the answer is no (the tab left, the page closed, the stream
 * switched off, the device gone), at most the report already in flight
 * reaches the device, and a choice made after that is the device's last
 * report. At normal speed a frame is answered long before the next tick, so
 * every tick sends its frame as before.
 */
export function createFrameStream(send: (report: Report) => Promise<unknown>) {
  let sending = false

  /**
   * Builds a frame with `build` and sends its reports one after the other,
   * each once the one before it was answered, as long as `goesOn` says so
   * (asked before the frame is built and before each report). Does nothing
   * while the last frame is still on its way. Resolves when the frame ends.
   */
  async function sendFrame(build: () => Iterable<Report>, goesOn: () => boolean): Promise<void> {
    if (sending || !goesOn()) return
    sending = true
    try {
      for (const report of build()) {
        if (!goesOn()) return
        await send(report)
      }
    } finally {
      sending = false
    }
  }

  return { sendFrame }
}
