import { ElMessage } from 'element-plus'
import { ref, watch } from 'vue'
import { PAGE_NOTICE_MS, type DevicePage } from '@/composables/useDevicePage'
import { invoke } from '@/native/invoke'
import { createContentCore } from './contentCore'
import {
  dataUrlPayload,
  MATRIX_HEIGHT,
  MATRIX_WIDTH,
  uploadKindOf,
  type GifFrame,
} from './matrixContent'
import { useMatrixGif } from './useMatrixGif'
import { useMatrixPicture } from './useMatrixPicture'
import { useMatrixText } from './useMatrixText'
import { useMatrixTransfer } from './useMatrixTransfer'

export type MatrixTab = 'theme' | 'color'

const SIZE = { width: MATRIX_WIDTH, height: MATRIX_HEIGHT } as const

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
 * The content of the lamp's theme tab: a built-in or uploaded GIF, a still
 * picture or a text, what the preview shows of it, and its transfer to the
 * lamp. Choosing one kind of content stops the timers of the others.
 */
export function useMatrixContent(page: DevicePage) {
  const core = createContentCore()
  const matrixText = ref('')
  const selectedBuiltinGif = ref<number | null>(null)
  const uploadBusy = ref(false)
  const gif = useMatrixGif(core)
  const text = useMatrixText(core, page, matrixText)
  const picture = useMatrixPicture(core, uploadBusy)
  const transfer = useMatrixTransfer(page)

  function stopTimers(): void {
    gif.stopFrameAnimation()
    text.stopTextScroll()
  }

  async function renderTextPreview(): Promise<void> {
    const token = core.nextContent()
    if (!matrixText.value.trim()) {
      text.clearTextContent()
      return
    }
    gif.stopFrameAnimation()
    selectedBuiltinGif.value = null
    await text.showText(token)
  }

  watch(matrixText, () => void renderTextPreview())

  async function loadBuiltinGif(number: number): Promise<void> {
    const token = core.nextContent()
    selectedBuiltinGif.value = number
    stopTimers()
    const shown = core.content.value
    if (shown.kind !== 'gif') core.content.value = { kind: 'gif', frames: [] }
    try {
      const answer = await invoke<GifFrame[]>('parse_gif', { gifPath: `${number}.gif`, ...SIZE })
      if (core.isCurrent(token)) gif.showFrames(answer)
    } catch (error) {
      if (!core.isCurrent(token)) return
      console.error('解析GIF失败:', error)
      notice('error', '解析失败')
    }
  }

  async function uploadGif(token: number, base64Data: string): Promise<void> {
    const answer = await invoke<GifFrame[]>('parse_gif_from_base64', { base64Data, ...SIZE })
    if (!core.isCurrent(token)) return
    if (answer.length === 0) throw 'GIF 中没有帧'
    gif.showFrames(answer)
  }

  /** The file chosen in the upload control (nothing when it handed over no file). */
  async function handleMatrixUpload(file: File | undefined): Promise<void> {
    if (!file) return
    const token = core.nextContent()
    uploadBusy.value = true
    stopTimers()
    selectedBuiltinGif.value = null
    try {
      const kind = uploadKindOf(file.name)
      if (!kind) {
        notice('warning', '仅支持 png / jpg / jpeg / gif 格式')
        return
      }
      const base64 = dataUrlPayload(await readAsDataUrl(file))
      if (kind === 'gif') await uploadGif(token, base64)
      else await picture.uploadPicture(token, file, base64)
    } catch (error) {
      if (!core.isCurrent(token)) return
      console.error('解析图片失败:', error)
      notice('error', '解析图片失败，请确保选择了有效的图片文件')
    } finally {
      uploadBusy.value = false
    }
  }

  function sendToMatrix(): Promise<void> {
    return transfer.sendToMatrix(core.content.value, core.preview.value)
  }

  function switchMatrixTab(tab: MatrixTab): void {
    page.state.activeTab = tab
    if (tab === 'color') {
      stopTimers()
      return
    }
    const kind = core.content.value.kind
    if (kind === 'gif' && gif.hasFrames()) gif.startFrameAnimation()
    else if (kind === 'text') text.startTextScroll()
  }

  /** The page closes: no timer survives it, and no late answer is applied. */
  function dispose(): void {
    core.close()
    stopTimers()
    transfer.dispose()
    picture.forgetPicture()
  }

  return {
    matrixText,
    selectedBuiltinGif,
    matrixPixels: core.preview,
    uploadBusy,
    cropDialogVisible: picture.cropDialogVisible,
    cropPicture: picture.cropPicture,
    rawPictureBase64: picture.rawPictureBase64,
    isSending: transfer.isSending,
    sendProgress: transfer.sendProgress,
    loadBuiltinGif,
    handleMatrixUpload,
    applyCrop: picture.applyCrop,
    closeCrop: picture.closeCrop,
    clearTextContent: text.clearTextContent,
    onTextStyleChange: text.onTextStyleChange,
    sendToMatrix,
    switchMatrixTab,
    dispose,
  }
}

export type MatrixContentState = ReturnType<typeof useMatrixContent>
