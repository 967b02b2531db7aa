import fs from 'node:fs'
import path from 'node:path'
import * as icons from '@element-plus/icons-vue'
import { ElMessage } from 'element-plus'
import { describe, expect, it } from 'vitest'
import { createApp } from 'vue'
import { installWidgets } from '@/shell/widgets'

const SOURCE = path.resolve(__dirname, '../src')

function templatesOf(folder: string): string[] {
  return fs.readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const file = path.join(folder, entry.name)
    if (entry.isDirectory()) return templatesOf(file)
    return entry.name.endsWith('.vue') ? [fs.readFileSync(file, 'utf8')] : []
  })
}

/** Every widget tag the templates write, as the name it is registered under (el-radio-group → ElRadioGroup). */
function widgetTags(): string[] {
  const tags = new Set<string>()
  for (const template of templatesOf(SOURCE)) {
    for (const [, tag] of template.matchAll(/<(el-[a-z-]+)/g)) tags.add(tag as string)
  }
  const pascal = (tag: string) =>
    tag
      .split('-')
      .map((part) => part.charAt(0).toUpperCase() + part.slice(1))
      .join('')
  return [...tags].map(pascal).sort()
}

describe('the globally installed widgets', () => {
  const app = createApp({})
  installWidgets(app)

  it('cover every widget the templates use', () => {
    const tags = widgetTags()
    expect(tags.length).toBeGreaterThan(10)
    expect(tags.filter((name) => app.component(name) === undefined)).toEqual([])
  })

  it('include every icon of the icon set under its own name', () => {
    const missing = Object.entries(icons).filter(([name, icon]) => app.component(name) !== icon)
    expect(missing).toEqual([])
  })

  it("give the notices the application's context", () => {
    expect(ElMessage._context).toBe(app._context)
  })
})
