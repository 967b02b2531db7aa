import { readFileSync } from 'node:fs'
import { resolve } from 'node:path'
import { describe, expect, it } from 'vitest'
import { PRODUCTS } from '@/stores/products'

// Vitest runs in the front-end folder.
const RULES = resolve(process.cwd(), '../packaging/linux/70-veltramonde-devices.rules')

const hex4 = (id: number): string => id.toString(16).padStart(4, '0')

describe('the udev rule shipped for Linux', () => {
  const rules = readFileSync(RULES, 'utf8')
    .split('\n')
    .filter((line) => line.trim() !== '' && !line.startsWith('#'))

  it('gives the seat user access to the hidraw nodes of exactly the product table', () => {
    const pairs = rules.map((line) => {
      const vendor = /ATTRS\{idVendor\}=="([0-9a-f]{4})"/.exec(line)?.[1]
      const product = /ATTRS\{idProduct\}=="([0-9a-f]{4})"/.exec(line)?.[1]
      return `${vendor}:${product}`
    })
    const table = new Set(PRODUCTS.map((row) => `${hex4(row.vid)}:${hex4(row.pid)}`))
    expect(new Set(pairs)).toEqual(table)
    expect(pairs).toHaveLength(table.size)
  })

  it('matches hidraw nodes only and tags them for the logged-in user', () => {
    for (const line of rules) {
      expect(line).toMatch(/^SUBSYSTEM=="hidraw", /)
      expect(line).toMatch(/, TAG\+="uaccess"$/)
    }
  })
})
