import { ElMessage } from 'element-plus'
import type { ContentCore } from './contentCore'
import { frameDelayOf, normalizeFrameDelays, type GifFrame } from './matrixContent'

const FPS_NOTICE_MS = 2000

/** The GIF content: its frames and the animation of the preview through them. */
export function useMatrixGif(core: ContentCore) {
  const { content, preview } = core
  // The frame the preview shows next.
  let frameIndex = 0
  let frameTimer: ReturnType<typeof setTimeout> | undefined

  // Read at every step: content that replaces the GIF ends the animation.
  const frames = (): readonly GifFrame[] =>
    content.value.kind === 'gif' ? content.value.frames : []

  function stopFrameAnimation(): void {
    clearTimeout(frameTimer)
    frameTimer = undefined
  }

  function showNextFrame(): void {
    const all = frames()
    const frame = all[frameIndex]
    if (!frame || core.isClosed()) {
      stopFrameAnimation()
      return
    }
    preview.value = frame.pixels
    frameTimer = setTimeout(showNextFrame, frameDelayOf(frame))
    frameIndex = (frameIndex + 1) % all.length
  }

  function startFrameAnimation(): void {
    stopFrameAnimation()
    if (frames().length < 2) return
    frameIndex = 0
    showNextFrame()
  }

  /** Shows decoded frames: the first one at once, the others in turn. */
  function showFrames(answer: GifFrame[]): void {
    const normalized = normalizeFrameDelays(answer)
    if (normalized.limited) {
      ElMessage({
        type: 'info',
        message: '已处理为最大5FPS',
        duration: FPS_NOTICE_MS,
        grouping: true,
        showClose: false,
      })
    }
    content.value = { kind: 'gif', frames: normalized.frames }
    const first = normalized.frames[0]
    if (!first) return
    preview.value = first.pixels
    frameIndex = 0
    startFrameAnimation()
  }

  return {
    hasFrames: () => frames().length > 0,
    showFrames,
    startFrameAnimation,
    stopFrameAnimation,
  }
}
