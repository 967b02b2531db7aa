import { ElMessage } from 'element-plus'
import { ref, shallowRef, watch } from 'vue'
import { PAGE_NOTICE_MS, type DevicePage } from '@/composables/useDevicePage'
import {
  matrixSendPlan,
  matrixTextStyleReport,
  matrixTimeReport,
  PACKET_GAP_MS,
  sendProgressOf,
  type MatrixContentKind,
  type RgbPixel,
} from '@/devices/dotMatrixReports'
import { invoke } from '@/native/invoke'
import {
  colorizeTextPixels,
  dataUrlPayload,
  frameDelayOf,
  MATRIX_HEIGHT,
  MATRIX_WIDTH,
  nextScrollOffset,
  normalizeFrameDelays,
  SCROLL_INTERVAL_MS,
  textScrolls,
  uploadKindOf,
  type GifFrame,
} from './matrixContent'

export type MatrixTab = 'theme' | 'color'

/** How long `sendProgress` stays at its final value after a transfer. */
export const PROGRESS_RESET_MS = 500
export const FPS_NOTICE_MS = 2000

const SIZE = { width: MATRIX_WIDTH, height: MATRIX_HEIGHT } as const

const wait = (ms: number): Promise<void> => new Promise((resolve) => setTimeout(resolve, ms))

function notice(type: 'warning' | 'error', message: string): void {
  ElMessage({ type, message, duration: PAGE_NOTICE_MS })
}

function readAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader()
    reader.onload = () => resolve(String(reader.result ?? ''))
    reader.onerror = () => reject(reader.error?.message ?? '读取文件失败')
    reader.readAsDataURL(file)
  })
}

/**
 * Decodes a picture for the crop dialog. The page's content security policy
 * allows no `data:` or `blob:` image, so the picture is decoded from the file
 * itself and drawn into a canvas.
 */
async function decodePicture(file: Blob): Promise<ImageBitmap> {
  if (typeof createImageBitmap !== 'function') throw '无法解码图片'
  return createImageBitmap(file)
}

/**
 * The content of the lamp's theme tab: what the preview shows, the timers
 * that animate and scroll it, the uploads and the transfer to the lamp.
 * Every change of content starts a new generation; an answer of the native
 * side that arrives for an older generation (or after the page has closed)
 * is dropped, so a late answer never replaces what the user chose since.
 */
export function useMatrixContent(page: DevicePage) {
  const { state } = page

  const matrixText = ref('')
  const selectedBuiltinGif = ref<number | null>(null)
  const matrixFrames = shallowRef<GifFrame[]>([])
  const matrixPixels = shallowRef<RgbPixel[]>([])
  const matrixContentKind = ref<MatrixContentKind>('gif')
  const uploadBusy = ref(false)
  const cropDialogVisible = ref(false)
  const cropPicture = shallowRef<ImageBitmap>()
  const rawPictureBase64 = ref('')
  const textScrollOffset = ref(0)
  const currentFrameIndex = ref(0)
  const isSending = ref(false)
  const sendProgress = ref(0)

  let frameTimer: ReturnType<typeof setTimeout> | undefined
  let scrollTimer: ReturnType<typeof setInterval> | undefined
  let progressTimer: ReturnType<typeof setTimeout> | undefined
  let generation = 0
  let disposed = false

  function nextContent(): number {
    generation += 1
    return generation
  }

  const isCurrent = (token: number): boolean => !disposed && token === generation

  // --- preview animation -------------------------------------------------

  function stopFrameAnimation(): void {
    clearTimeout(frameTimer)
    frameTimer = undefined
  }

  function showNextFrame(): void {
    const frames = matrixFrames.value
    const frame = frames[currentFrameIndex.value]
    if (!frame || disposed) {
      stopFrameAnimation()
      return
    }
    matrixPixels.value = frame.pixels
    frameTimer = setTimeout(showNextFrame, frameDelayOf(frame))
    currentFrameIndex.value = (currentFrameIndex.value + 1) % frames.length
  }

  function startFrameAnimation(): void {
    stopFrameAnimation()
    if (matrixFrames.value.length < 2) return
    currentFrameIndex.value = 0
    showNextFrame()
  }

  function showFrames(answer: GifFrame[]): void {
    const { frames, limited } = normalizeFrameDelays(answer)
    if (limited) {
      ElMessage({
        type: 'info',
        message: '已处理为最大5FPS',
        duration: FPS_NOTICE_MS,
        grouping: true,
        showClose: false,
      })
    }
    matrixFrames.value = frames
    const first = frames[0]
    if (!first) return
    matrixPixels.value = first.pixels
    currentFrameIndex.value = 0
    startFrameAnimation()
  }

  // --- text ----------------------------------------------------------------

  function stopTextScroll(): void {
    clearInterval(scrollTimer)
    scrollTimer = undefined
  }

  const colorize = (pixels: RgbPixel[]): RgbPixel[] =>
    colorizeTextPixels(pixels, state.matrixTextStyle, state.matrixGradientColors)

  const renderText = (text: string, scrollOffset: number): Promise<RgbPixel[]> =>
    invoke<RgbPixel[]>('render_text', { text, ...SIZE, scrollOffset })

  async function rerenderScrolledText(): Promise<void> {
    const text = matrixText.value.trim()
    if (!text || matrixContentKind.value !== 'text') return
    const token = generation
    try {
      const answer = await renderText(text, textScrollOffset.value)
      if (isCurrent(token)) matrixPixels.value = colorize(answer)
    } catch (error) {
      console.error('重新渲染文字失败:', error)
    }
  }

  function startTextScroll(): void {
    stopTextScroll()
    const text = matrixText.value.trim()
    if (disposed || matrixContentKind.value !== 'text' || !textScrolls(text)) return
    const step = (): void => {
      textScrollOffset.value = nextScrollOffset(textScrollOffset.value, text)
      void rerenderScrolledText()
    }
    step()
    scrollTimer = setInterval(step, SCROLL_INTERVAL_MS)
  }

  function clearTextContent(): void {
    if (matrixContentKind.value !== 'text') return
    stopTextScroll()
    matrixPixels.value = []
    matrixContentKind.value = 'gif'
    textScrollOffset.value = 0
  }

  async function renderTextPreview(): Promise<void> {
    const token = nextContent()
    const text = matrixText.value.trim()
    if (!text) {
      clearTextContent()
      return
    }
    stopFrameAnimation()
    stopTextScroll()
    selectedBuiltinGif.value = null
    matrixFrames.value = []
    textScrollOffset.value = 0
    try {
      const answer = await renderText(text, 0)
      if (!isCurrent(token)) return
      matrixContentKind.value = 'text'
      matrixPixels.value = colorize(answer)
      if (textScrolls(text)) startTextScroll()
      else {
        stopTextScroll()
        textScrollOffset.value = 0
      }
    } catch (error) {
      if (!isCurrent(token)) return
      console.error('渲染文字失败:', error)
      notice('error', '渲染文字失败')
    }
  }

  watch(matrixText, () => void renderTextPreview())

  function sendTextStyle(): Promise<number | undefined> {
    return page.sendRaw(matrixTextStyleReport(state.matrixTextStyle, state.matrixGradientColors))
  }

  function onTextStyleChange(): void {
    const colours = state.matrixGradientColors
    colours.forEach((colour, index) => {
      if (!colour) colours[index] = '#ffffff'
    })
    if (matrixContentKind.value === 'text') void rerenderScrolledText()
    void sendTextStyle()
  }

  // --- built-in and uploaded content ---------------------------------------

  async function loadBuiltinGif(number: number): Promise<void> {
    const token = nextContent()
    selectedBuiltinGif.value = number
    stopFrameAnimation()
    stopTextScroll()
    matrixContentKind.value = 'gif'
    try {
      const answer = await invoke<GifFrame[]>('parse_gif', { gifPath: `${number}.gif`, ...SIZE })
      if (isCurrent(token)) showFrames(answer)
    } catch (error) {
      if (!isCurrent(token)) return
      console.error('解析GIF失败:', error)
      notice('error', '解析失败')
    }
  }

  function forgetPicture(): void {
    cropPicture.value?.close()
    cropPicture.value = undefined
  }

  async function uploadGif(token: number, base64Data: string): Promise<void> {
    const answer = await invoke<GifFrame[]>('parse_gif_from_base64', { base64Data, ...SIZE })
    if (!isCurrent(token)) return
    if (answer.length === 0) throw 'GIF 中没有帧'
    matrixContentKind.value = 'gif'
    showFrames(answer)
  }

  async function uploadPicture(token: number, file: Blob, base64: string): Promise<void> {
    const picture = await decodePicture(file)
    if (!isCurrent(token)) {
      picture.close()
      return
    }
    forgetPicture()
    cropPicture.value = picture
    rawPictureBase64.value = base64
    cropDialogVisible.value = true
    matrixContentKind.value = 'image'
    matrixFrames.value = []
    matrixPixels.value = []
  }

  /** The file chosen in the upload control (nothing when it handed over no file). */
  async function handleMatrixUpload(file: File | undefined): Promise<void> {
    if (!file) return
    const token = nextContent()
    uploadBusy.value = true
    stopFrameAnimation()
    stopTextScroll()
    selectedBuiltinGif.value = null
    try {
      const kind = uploadKindOf(file.name)
      if (!kind) {
        ElMessage({
          type: 'warning',
          message: '仅支持 png / jpg / jpeg / gif 格式',
          duration: PAGE_NOTICE_MS,
        })
        return
      }
      const base64 = dataUrlPayload(await readAsDataUrl(file))
      if (kind === 'gif') await uploadGif(token, base64)
      else await uploadPicture(token, file, base64)
    } catch (error) {
      if (!isCurrent(token)) return
      console.error('解析图片失败:', error)
      notice('error', '解析图片失败，请确保选择了有效的图片文件')
    } finally {
      uploadBusy.value = false
    }
  }

  function closeCrop(): void {
    cropDialogVisible.value = false
    forgetPicture()
  }

  /** Decodes the cut-out picture (bare base64 of a 40 × 8 PNG) for the preview. */
  async function applyCrop(imagePath: string): Promise<void> {
    const token = nextContent()
    uploadBusy.value = true
    try {
      const answer = await invoke<RgbPixel[]>('parse_image', { imagePath, ...SIZE })
      if (!isCurrent(token)) return
      matrixContentKind.value = 'image'
      matrixFrames.value = []
      matrixPixels.value = answer
      closeCrop()
    } catch (error) {
      if (!isCurrent(token)) return
      console.error('裁剪或解析图片失败:', error)
      notice('error', '裁剪失败，请重试')
    } finally {
      uploadBusy.value = false
    }
  }

  // --- transfer ------------------------------------------------------------

  /** Sends the preview's content: text, every GIF frame, or the still picture. */
  async function sendToMatrix(): Promise<void> {
    const plan = matrixSendPlan({
      kind: matrixContentKind.value,
      text: matrixText.value,
      frames: matrixFrames.value,
      pixels: matrixPixels.value,
    })
    if ('warning' in plan) {
      ElMessage({ type: 'warning', message: plan.warning, duration: PAGE_NOTICE_MS })
      return
    }
    isSending.value = true
    sendProgress.value = 0
    try {
      const total = plan.reports.length
      // A refused report is logged by the device manager and the rest still go out;
      // the transfer as a whole has failed when any of them was refused.
      let refused = 0
      for (const [index, report] of plan.reports.entries()) {
        await wait(PACKET_GAP_MS)
        if ((await page.sendRaw(report)) === undefined) refused += 1
        sendProgress.value = sendProgressOf(index + 1, total)
      }
      sendProgress.value = 100
      if (refused > 0) throw new Error(`${refused} / ${total} reports were not written`)
    } catch (error) {
      console.error('发送数据失败:', error)
      notice('error', '发送数据失败')
    } finally {
      isSending.value = false
      clearTimeout(progressTimer)
      progressTimer = setTimeout(() => (sendProgress.value = 0), PROGRESS_RESET_MS)
    }
  }

  function sendMatrixTime(): Promise<number | undefined> {
    return page.sendRaw(matrixTimeReport(new Date()))
  }

  // --- tabs and life cycle -----------------------------------------------------

  function switchMatrixTab(tab: MatrixTab): void {
    state.activeTab = tab
    if (tab === 'color') {
      stopFrameAnimation()
      stopTextScroll()
      return
    }
    if (matrixContentKind.value === 'gif' && matrixFrames.value.length > 0) startFrameAnimation()
    else if (matrixContentKind.value === 'text') startTextScroll()
  }

  /** The page closes: no timer survives it, and no late answer is applied. */
  function dispose(): void {
    disposed = true
    generation += 1
    stopFrameAnimation()
    stopTextScroll()
    clearTimeout(progressTimer)
    forgetPicture()
  }

  return {
    matrixText,
    selectedBuiltinGif,
    matrixFrames,
    matrixPixels,
    matrixContentKind,
    uploadBusy,
    cropDialogVisible,
    cropPicture,
    rawPictureBase64,
    textScrollOffset,
    currentFrameIndex,
    isSending,
    sendProgress,
    loadBuiltinGif,
    handleMatrixUpload,
    applyCrop,
    closeCrop,
    clearTextContent,
    onTextStyleChange,
    sendTextStyle,
    sendToMatrix,
    sendMatrixTime,
    switchMatrixTab,
    dispose,
  }
}

export type MatrixContentState = ReturnType<typeof useMatrixContent>
