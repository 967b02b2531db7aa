import { ElMessage } from 'element-plus'
import { ref, shallowRef, type Ref } from 'vue'
import { PAGE_NOTICE_MS } from '@/composables/useDevicePage'
import type { RgbPixel } from '@/devices/dotMatrixReports'
import { invoke } from '@/native/invoke'
import type { ContentCore } from './contentCore'
import { MATRIX_HEIGHT, MATRIX_WIDTH } from './matrixContent'

/**
 * Decodes a picture for the crop dialog. The page's content security policy
 * allows no `data:` or `blob:` image, so the picture is decoded from the file
 * itself and drawn into a canvas.
 */
async function decodePicture(file: Blob): Promise<ImageBitmap> {
  if (typeof createImageBitmap !== 'function') throw '无法解码图片'
  return createImageBitmap(file)
}

/** The still picture content: an uploaded picture, cut to the lamp's shape in the crop dialog. */
export function useMatrixPicture(core: ContentCore, uploadBusy: Ref<boolean>) {
  const { content, preview } = core
  const cropDialogVisible = ref(false)
  const cropPicture = shallowRef<ImageBitmap>()
  const rawPictureBase64 = ref('')

  function forgetPicture(): void {
    cropPicture.value?.close()
    cropPicture.value = undefined
  }

  /** Opens the crop dialog on the uploaded picture of generation `token`. */
  async function uploadPicture(token: number, file: Blob, base64: string): Promise<void> {
    const picture = await decodePicture(file)
    if (!core.isCurrent(token)) {
      picture.close()
      return
    }
    forgetPicture()
    cropPicture.value = picture
    rawPictureBase64.value = base64
    cropDialogVisible.value = true
    content.value = { kind: 'image' }
    preview.value = []
  }

  function closeCrop(): void {
    cropDialogVisible.value = false
    forgetPicture()
  }

  /** Decodes the cut-out picture (bare base64 of a 40 × 8 PNG) for the preview. */
  async function applyCrop(imagePath: string): Promise<void> {
    const token = core.nextContent()
    uploadBusy.value = true
    try {
      const answer = await invoke<RgbPixel[]>('parse_image', {
        imagePath,
        width: MATRIX_WIDTH,
        height: MATRIX_HEIGHT,
      })
      if (!core.isCurrent(token)) return
      content.value = { kind: 'image' }
      preview.value = answer
      closeCrop()
    } catch (error) {
      if (!core.isCurrent(token)) return
      console.error('裁剪或解析图片失败:', error)
      ElMessage({ type: 'error', message: '裁剪失败，请重试', duration: PAGE_NOTICE_MS })
    } finally {
      uploadBusy.value = false
    }
  }

  return {
    cropDialogVisible,
    cropPicture,
    rawPictureBase64,
    uploadPicture,
    applyCrop,
    closeCrop,
    forgetPicture,
  }
}
