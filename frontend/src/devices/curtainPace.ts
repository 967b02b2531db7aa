// The pace of the curtain effects. They step once per display frame; a
// hidden window gets no display frames, yet the controller still shows the
// curtain, so the steps missed meanwhile are taken from a timer at the
// display-frame rate measured last. The device sees the same pace either way.

/** Until frames have been measured: the common 60 Hz display. */
const DEFAULT_FRAME_MS = 1000 / 60
/** Gaps longer than this are a pause of the display frames, not their rate. */
const LONGEST_FRAME_MS = 100
/** No display frame for this long: none are coming. */
export const FRAMES_STOPPED_MS = 250
/** Weight of the newest gap in the measured frame time. */
const SMOOTHING = 0.1
/** At most this many missed steps at once (a machine woken from sleep). */
export const MOST_MISSED_STEPS = 600

export interface CurtainPace {
  /** The effect starts over at `now`: nothing is missed before it. */
  restart(now: number): void
  /** A display frame came at `now` (the effect takes its one step itself). */
  displayFrame(now: number): void
  /** The whole steps missed until `now` while no display frames came. */
  missedSteps(now: number): number
}

export function createCurtainPace(): CurtainPace {
  let frameMs = DEFAULT_FRAME_MS
  let lastFrameAt = 0
  let lastStepAt = 0

  return {
    restart(now) {
      lastFrameAt = now
      lastStepAt = now
    },
    displayFrame(now) {
      const gap = now - lastFrameAt
      if (gap > 0 && gap <= LONGEST_FRAME_MS) frameMs += (gap - frameMs) * SMOOTHING
      lastFrameAt = now
      lastStepAt = now
    },
    missedSteps(now) {
      if (now - lastFrameAt < FRAMES_STOPPED_MS) return 0
      const steps = Math.floor((now - lastStepAt) / frameMs)
      if (steps <= 0) return 0
      if (steps > MOST_MISSED_STEPS) {
        lastStepAt = now
        return MOST_MISSED_STEPS
      }
      lastStepAt += steps * frameMs
      return steps
    },
  }
}
