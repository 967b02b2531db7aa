// @vitest-environment node
import { fileURLToPath } from 'node:url'
import { ESLint } from 'eslint'
import { beforeAll, describe, expect, it } from 'vitest'

// The rules that keep a folder's imports within its border.
const BORDER_RULES = [
  '@typescript-eslint/no-restricted-imports',
  'no-restricted-imports',
  'no-restricted-syntax',
]

let eslint: ESLint

/** Whether the project's lint refuses `code` in `filePath` at its border. */
async function refusedAtBorder(code: string, filePath: string): Promise<boolean> {
  const [result] = await eslint.lintText(`${code}\n`, { filePath })
  const messages = result?.messages ?? []
  expect(messages.filter((message) => message.fatal)).toEqual([])
  return messages.some((message) => BORDER_RULES.includes(message.ruleId ?? ''))
}

beforeAll(async () => {
  const frontend = fileURLToPath(new URL('..', import.meta.url))
  eslint = new ESLint({ cwd: frontend, overrideConfigFile: 'eslint.config.js' })
  // Loading the configuration and its plugins is the slow part; it happens once.
  await eslint.lintText('\n', { filePath: 'src/devices/x.ts' })
}, 60_000)

describe('what a device protocol may import', () => {
  it.each([
    "import { CONTROL_REPORT_ID } from '@/devices/reportIds'",
    "import type { Report } from '@/devices/reports'",
    "import { GRID_SIZE } from './fanControllerLayout'",
    "export { LIGHT_REPORT_ID } from './reportIds'",
    "import { parseColor, type Rgb } from '@/utils/color'",
    "export type R = import('@/devices/reports').Report",
    "export const reports = import('./reports')",
  ])('allowed: %s', async (line) => {
    expect(await refusedAtBorder(line, 'src/devices/x.ts')).toBe(false)
  })

  it.each([
    // Packages, the frameworks first.
    "import { ref } from 'vue'",
    "import type { Ref } from 'vue'",
    "import { defineStore } from 'pinia'",
    "import { ElMessage } from 'element-plus'",
    "import 'element-plus/dist/index.css'",
    "import { createI18n } from 'vue-i18n'",
    "import { readFileSync } from 'node:fs'",
    // Every other folder of the application.
    "import { invoke } from '@/native/invoke'",
    "import { t } from '@/locales'",
    "import Sidebar from '@/components/Sidebar.vue'",
    "import { banner } from '@/shell/banner'",
    "import { useLogger } from '@/composables/useLogger'",
    "export * from '@/stores/products'",
    "import App from '@/App.vue'",
    // Relative paths out of the folder, also where they end in an allowed one.
    "import { invoke } from '../native/invoke'",
    "import { parseColor } from '../utils/color'",
    "import { products } from './../stores/products'",
    "import { products } from '@/devices/../stores/products'",
    "import { invoke } from '@/utils/../native/invoke'",
    // The forms that are not import declarations.
    "import fs = require('node:fs')",
    "export const vue = import('vue')",
    "export type R = import('vue').Ref<number>",
  ])('refused: %s', async (line) => {
    expect(await refusedAtBorder(line, 'src/devices/x.ts')).toBe(true)
  })
})

describe('the borders elsewhere', () => {
  it.each([
    ['src/composables/metricsReductions.ts', "import { ref } from 'vue'", true],
    ['src/composables/metricsReductions.ts', "import { useLogger } from './useLogger'", true],
    ['src/composables/metricsReductions.ts', "import type { Rgb } from '@/utils/color'", true],
    // The device protocols' border is theirs alone.
    ['src/composables/useX.ts', "import { ref } from 'vue'", false],
    ['src/utils/x.ts', "import { invoke } from '@/native/invoke'", false],
  ])('%s: %s (refused: %s)', async (file, line, refused) => {
    expect(await refusedAtBorder(line, file)).toBe(refused)
  })
})
