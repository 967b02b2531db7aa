import { ElMessage } from 'element-plus'
import type { Ref } from 'vue'
import type { ChoiceOutcome } from '@/composables/deviceChoices'
import { PAGE_NOTICE_MS, type DevicePage } from '@/composables/useDevicePage'
import { matrixTextStyleReport, type RgbPixel } from '@/devices/dotMatrixReports'
import { invoke } from '@/native/invoke'
import type { ContentCore } from './contentCore'
import {
  colorizeTextPixels,
  MATRIX_HEIGHT,
  MATRIX_WIDTH,
  nextScrollOffset,
  SCROLL_INTERVAL_MS,
  textScrolls,
} from './matrixContent'

const SIZE = { width: MATRIX_WIDTH, height: MATRIX_HEIGHT } as const

/**
 * The text content: the text drawn by the native side in the gradient of the
 * shared state, scrolled through the preview when it is wider than the lamp,
 * and its colour report.
 */
export function useMatrixText(core: ContentCore, page: DevicePage, matrixText: Ref<string>) {
  const { state } = page
  const { content, preview } = core
  // The column of the text at the lamp's left edge.
  let scrollOffset = 0
  let scrollTimer: ReturnType<typeof setInterval> | undefined

  const isText = (): boolean => content.value.kind === 'text'

  function stopTextScroll(): void {
    clearInterval(scrollTimer)
    scrollTimer = undefined
  }

  const colorize = (pixels: RgbPixel[]): RgbPixel[] =>
    colorizeTextPixels(pixels, state.matrixTextStyle, state.matrixGradientColors)

  const renderText = (text: string, offset: number): Promise<RgbPixel[]> =>
    invoke<RgbPixel[]>('render_text', { text, ...SIZE, scrollOffset: offset })

  async function rerenderScrolledText(): Promise<void> {
    const text = matrixText.value.trim()
    if (!text || !isText()) return
    const token = core.currentToken()
    try {
      const answer = await renderText(text, scrollOffset)
      if (core.isCurrent(token)) preview.value = colorize(answer)
    } catch (error) {
      console.error('重新渲染文字失败:', error)
    }
  }

  function startTextScroll(): void {
    stopTextScroll()
    const text = matrixText.value.trim()
    if (core.isClosed() || !isText() || !textScrolls(text)) return
    const step = (): void => {
      scrollOffset = nextScrollOffset(scrollOffset, text)
      void rerenderScrolledText()
    }
    step()
    scrollTimer = setInterval(step, SCROLL_INTERVAL_MS)
  }

  function clearTextContent(): void {
    if (!isText()) return
    stopTextScroll()
    preview.value = []
    content.value = { kind: 'gif', frames: [] }
    scrollOffset = 0
  }

  /** Draws the text box's (non-blank) text as the new content of generation `token`. */
  async function showText(token: number): Promise<void> {
    const text = matrixText.value.trim()
    stopTextScroll()
    const shown = content.value
    if (shown.kind === 'gif') content.value = { kind: 'gif', frames: [] }
    // Text that is shown already is sent as the text box holds it now.
    else if (shown.kind === 'text') content.value = { kind: 'text', text: matrixText.value }
    scrollOffset = 0
    try {
      const answer = await renderText(text, 0)
      if (!core.isCurrent(token)) return
      content.value = { kind: 'text', text: matrixText.value }
      preview.value = colorize(answer)
      if (textScrolls(text)) startTextScroll()
      else {
        stopTextScroll()
        scrollOffset = 0
      }
    } catch (error) {
      if (!core.isCurrent(token)) return
      console.error('渲染文字失败:', error)
      ElMessage({ type: 'error', message: '渲染文字失败', duration: PAGE_NOTICE_MS })
    }
  }

  function sendTextStyle(): Promise<ChoiceOutcome> {
    return page.sendRaw(matrixTextStyleReport(state.matrixTextStyle, state.matrixGradientColors))
  }

  function onTextStyleChange(): void {
    const colours = state.matrixGradientColors
    colours.forEach((colour, index) => {
      if (!colour) colours[index] = '#ffffff'
    })
    if (isText()) void rerenderScrolledText()
    void sendTextStyle()
  }

  return { showText, clearTextContent, startTextScroll, stopTextScroll, onTextStyleChange }
}
