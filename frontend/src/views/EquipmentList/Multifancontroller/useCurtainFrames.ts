import { colourAt, type EffectFrame } from '@/devices/fanControllerEffects'
import {
  computePortLayout,
  samplePoints,
  type DrawnBlock,
  type Size,
} from '@/devices/fanControllerLayout'
import { curtainPackets, locateColours } from '@/devices/fanControllerReports'
import type { Report } from '@/devices/reports'
import type { MultiFancontrollerStore } from '@/stores/multiFancontroller'

export const CURTAIN_FRAME_MS = 200

export interface CurtainFrameOptions {
  store: MultiFancontrollerStore
  /** Sends one report; resolves when it was written. */
  send: (report: Report) => Promise<unknown>
  blocks: () => readonly DrawnBlock[]
  draggedPort: () => number | null
  effectFrame: () => EffectFrame
  size: () => Size
}

/**
 * The 200 ms frames to the controller: each port's cells sampled from the
 * running effect, or, while a block is held, only that port blinking.
 * Packets of a frame go out one after the other; a frame does not wait for
 * the previous one. Nothing is sent once the frames have stopped.
 */
export function useCurtainFrames(options: CurtainFrameOptions) {
  const { store } = options
  let timer: ReturnType<typeof setInterval> | undefined
  let blinkOn = false

  async function sendAll(reports: readonly Report[]): Promise<void> {
    for (const report of reports) {
      if (timer === undefined) return
      await options.send(report)
    }
  }

  const countOf = (port: number): number => store.availableIoPorts[port] ?? 0

  function locatePort(port: number): Report[] {
    if (countOf(port) <= 0) return []
    const { drawCount } = computePortLayout(countOf(port), store.getIoPortConfig(port).placement)
    blinkOn = !blinkOn
    return curtainPackets(port, locateColours(drawCount, blinkOn))
  }

  function portPackets(): Report[] {
    const frame = options.effectFrame()
    const size = options.size()
    return options
      .blocks()
      .filter(({ port }) => countOf(port) > 0)
      .sort((a, b) => a.port - b.port)
      .flatMap(({ port, rect }) => {
        const config = store.getIoPortConfig(port)
        const layout = computePortLayout(countOf(port), config.placement)
        const points = samplePoints(rect, layout, size, config.order)
        return curtainPackets(
          port,
          points.map((point) => colourAt(frame, point)),
        )
      })
  }

  /** The packets of one frame. */
  function framePackets(): Report[] {
    const dragged = options.draggedPort()
    return dragged === null ? portPackets() : locatePort(dragged)
  }

  function start(): void {
    if (timer !== undefined) return
    timer = setInterval(() => void sendAll(framePackets()), CURTAIN_FRAME_MS)
  }

  function stop(): void {
    if (timer !== undefined) clearInterval(timer)
    timer = undefined
  }

  /** The drag ended: the next hold starts with the blue phase. */
  function resetBlink(): void {
    blinkOn = false
  }

  return { start, stop, resetBlink, framePackets }
}
