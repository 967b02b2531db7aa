import { afterEach, describe, expect, it, vi } from 'vitest'
import { BRIDGE_MISSING, invoke } from '@/native/invoke'

describe('invoke', () => {
  afterEach(() => {
    delete window.__native
  })

  it('passes name and arguments to the bridge and resolves with its answer', async () => {
    const bridge = { invoke: vi.fn().mockResolvedValue('2.4.9') }
    window.__native = bridge
    await expect(invoke('plugin:app|version')).resolves.toBe('2.4.9')
    expect(bridge.invoke).toHaveBeenCalledWith('plugin:app|version', {})
  })

  it.each([
    ['a text', '设备未连接: 1234', '设备未连接: 1234'],
    ['an Error', new Error('boom'), 'boom'],
    ['an object', { code: 1 }, '{"code":1}'],
  ])('rejects with the error text when the bridge rejects with %s', async (_, raised, text) => {
    window.__native = { invoke: vi.fn().mockRejectedValue(raised) }
    await expect(invoke('check_autostart')).rejects.toBe(text)
  })

  it('rejects with a clear text when the page runs without the host', async () => {
    await expect(invoke('check_autostart')).rejects.toBe(BRIDGE_MISSING)
  })
})
