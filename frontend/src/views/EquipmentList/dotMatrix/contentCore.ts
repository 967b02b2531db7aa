import { shallowRef, type ShallowRef } from 'vue'
import type { MatrixContent, RgbPixel } from '@/devices/dotMatrixReports'
import type { GifFrame } from './matrixContent'

/**
 * What every kind of content of the lamp's theme tab works on: the content the
 * send button transfers, the grid the preview shows, and the generations.
 * Every change of content starts a new generation; an answer of the native
 * side that arrives for an older generation (or after the page has closed) is
 * dropped, so a late answer never replaces what the user chose since.
 */
export function createContentCore() {
  const content: ShallowRef<MatrixContent<GifFrame>> = shallowRef({ kind: 'gif', frames: [] })
  const preview = shallowRef<RgbPixel[]>([])
  let generation = 0
  let closed = false

  return {
    content,
    preview,
    /** Starts a new content and answers its token. */
    nextContent(): number {
      generation += 1
      return generation
    },
    /** The token of the content of this moment. */
    currentToken: (): number => generation,
    isCurrent: (token: number): boolean => !closed && token === generation,
    isClosed: (): boolean => closed,
    /** The page closes: no answer is applied after this. */
    close(): void {
      closed = true
      generation += 1
    },
  }
}

export type ContentCore = ReturnType<typeof createContentCore>
