import { ElMessage } from 'element-plus'
import { ref } from 'vue'
import { PAGE_NOTICE_MS, type DevicePage } from '@/composables/useDevicePage'
import {
  matrixSendPlan,
  PACKET_GAP_MS,
  sendProgressOf,
  type MatrixContent,
  type RgbPixel,
} from '@/devices/dotMatrixReports'

/** How long `sendProgress` stays at its final value after a transfer. */
export const PROGRESS_RESET_MS = 500

const wait = (ms: number): Promise<void> => new Promise((resolve) => setTimeout(resolve, ms))

/** The transfer of the theme tab's content to the lamp, report by report, with its progress. */
export function useMatrixTransfer(page: DevicePage) {
  const isSending = ref(false)
  const sendProgress = ref(0)
  let progressTimer: ReturnType<typeof setTimeout> | undefined

  async function sendReports(reports: readonly number[][]): Promise<void> {
    const total = reports.length
    // A refused report is logged by the device manager and the rest still go out;
    // the transfer as a whole has failed when any of them was refused.
    let refused = 0
    for (const [index, report] of reports.entries()) {
      await wait(PACKET_GAP_MS)
      if ((await page.sendFrame(report, { raw: true })) === undefined) refused += 1
      sendProgress.value = sendProgressOf(index + 1, total)
    }
    sendProgress.value = 100
    if (refused > 0) throw new Error(`${refused} / ${total} reports were not written`)
  }

  /** Sends the content: text, every GIF frame, or the still grid the preview shows. */
  async function sendToMatrix(content: MatrixContent, still: readonly RgbPixel[]): Promise<void> {
    const plan = matrixSendPlan(content, still)
    if ('warning' in plan) {
      ElMessage({ type: 'warning', message: plan.warning, duration: PAGE_NOTICE_MS })
      return
    }
    isSending.value = true
    sendProgress.value = 0
    try {
      await sendReports(plan.reports)
    } catch (error) {
      console.error('发送数据失败:', error)
      ElMessage({ type: 'error', message: '发送数据失败', duration: PAGE_NOTICE_MS })
    } finally {
      isSending.value = false
      clearTimeout(progressTimer)
      progressTimer = setTimeout(() => (sendProgress.value = 0), PROGRESS_RESET_MS)
    }
  }

  function dispose(): void {
    clearTimeout(progressTimer)
  }

  return { isSending, sendProgress, sendToMatrix, dispose }
}
