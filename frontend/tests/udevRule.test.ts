import { readFileSync } from 'node:fs'
import { resolve } from 'node:path'
import { describe, expect, it } from 'vitest'
import { MODELS } from '@/devices/models'

// Vitest runs in the front-end folder.
const RULES = resolve(process.cwd(), '../packaging/linux/70-veltramonde-devices.rules')
const SIMULATED_DEVICES = resolve(process.cwd(), '../native/hid/simulated-devices.json')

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
    const table = new Set(MODELS.map((row) => `${hex4(row.vid)}:${hex4(row.pid)}`))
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

describe('the simulated device set shipped for developers', () => {
  interface SimulatedInterface {
    vendor_id: number
    product_id: number
    product_string: string
  }
  const { interfaces } = JSON.parse(readFileSync(SIMULATED_DEVICES, 'utf8')) as {
    interfaces: SimulatedInterface[]
  }

  it('holds one device of each model of the table, named as the table names it', () => {
    const devices = interfaces.map(
      (device) => `${device.vendor_id}:${device.product_id} ${device.product_string}`,
    )
    const models = MODELS.map((model) => `${model.vid}:${model.pid} ${model.name}`)
    expect(devices.sort()).toEqual(models.sort())
  })
})
