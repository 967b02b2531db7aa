import { createFrameStream } from '@/composables/frameStream'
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
 * Packets of a frame go out one after the other, one frame at a time: a
 * tick while the last frame is still on its way builds and sends nothing.
 * Once the frames have stopped, at most the packet in flight reaches the
 * controller; a frame of a run that was stopped ends at its next packet,
 * also when the frames have started again meanwhile.
 */
export function useCurtainFrames(options: CurtainFrameOptions) {
  const { store } = options
  let timer: ReturnType<typeof setInterval> | undefined
  // Raised by every stop: a frame goes on only while its run is the current one.
  let run = 0
  let blinkOn = false
  const stream = createFrameStream(options.send)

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
    const ownRun = run
    const goesOn = (): boolean => ownRun === run
    timer = setInterval(() => void stream.sendFrame(framePackets, goesOn), CURTAIN_FRAME_MS)
  }

  function stop(): void {
    if (timer !== undefined) clearInterval(timer)
    timer = undefined
    run += 1
  }

  /** The drag ended: the next hold starts with the blue phase. */
  function resetBlink(): void {
    blinkOn = false
  }

  return { start, stop, resetBlink, framePackets }
}
