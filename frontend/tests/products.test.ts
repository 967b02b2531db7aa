import { beforeEach, describe, expect, it } from 'vitest'
import { isSupportedProduct, PRODUCTS, productByPid, useProductsStore } from '@/stores/products'
import { activeStoreRegistry } from './helpers'

function freshStore() {
  activeStoreRegistry()
  return useProductsStore()
}

beforeEach(() => {
  localStorage.clear()
})

describe('product table', () => {
  it('holds the sixteen models with distinct product ids', () => {
    expect(PRODUCTS).toHaveLength(16)
    expect(new Set(PRODUCTS.map((row) => row.pid)).size).toBe(16)
    expect(PRODUCTS.every((row) => row.protocol === 'USB-HID' && row.manufacturer === '')).toBe(
      true,
    )
    expect(PRODUCTS.filter((row) => row.name === 'QV-NIXIE-STAT').map((row) => row.pid)).toEqual([
      18183, 18184, 18185, 18192,
    ])
  })

  it.each([
    [65281, { id: 202501015, name: 'QV-SCREEN-LIGHT', vid: 13503 }],
    [18177, { id: 20251028, name: 'QV-COLOR-LIGHT', vid: 63384 }],
    [18178, { id: 20250715, name: 'QV-RGB-NIXIE', vid: 12386 }],
    [18187, { name: 'QV-Doubledigit', src: '/images/matrix.png' }],
    [18186, { name: 'QV-FanController', src: '/images/Multifancontroller.png' }],
    [18189, { id: 20260112, name: 'QV-fourteenPositions', vid: 63385 }],
  ])('row of product id %d', (pid, expected) => {
    expect(productByPid(pid)).toMatchObject(expected)
  })

  it.each([
    [63384, 18177, true],
    [63385, 18177, false],
    [12386, 18178, true],
    [63385, 18178, false],
    [63385, 18186, true],
    [1, 2, false],
  ])('accepts vendor %d with product %d: %s', (vid, pid, accepted) => {
    expect(isSupportedProduct(vid, pid)).toBe(accepted)
  })
})

describe('custom device names', () => {
  it('keeps the last name per serial number and persists only the names', async () => {
    const store = freshStore()
    store.setCustomDeviceName('S1', 'first')
    store.setCustomDeviceName('S1', 'Desk lamp')
    await Promise.resolve()

    expect(JSON.parse(localStorage.getItem('products') ?? 'null')).toEqual({
      customDevices: { S1: 'Desk lamp' },
    })
    expect(store.getCustomDeviceName('S1')).toBe('Desk lamp')
    expect(store.getCustomDeviceName('S2')).toBeUndefined()
  })

  it('reads the names back after a restart and never the table', () => {
    localStorage.setItem(
      'products',
      JSON.stringify({ customDevices: { S1: 'Desk' }, products: [{ pid: 1 }] }),
    )
    const store = freshStore()
    expect(store.getCustomDeviceName('S1')).toBe('Desk')
    expect(store.products).toBe(PRODUCTS)
    expect(store.getCustomDeviceName('constructor')).toBeUndefined()
  })

  it('removes a name', () => {
    const store = freshStore()
    store.setCustomDeviceName('S1', 'Desk')
    store.removeCustomDeviceName('S1')
    expect(store.getCustomDeviceName('S1')).toBeUndefined()
  })
})
