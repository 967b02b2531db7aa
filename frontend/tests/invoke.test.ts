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

  it.each([
    ['a lone high surrogate', { message: 'a\uD800b' }, { message: 'a\uFFFDb' }],
    ['a high surrogate at the end', { message: 'x\uD83D' }, { message: 'x\uFFFD' }],
    ['a lone low surrogate at the start', { message: '\uDE00x' }, { message: '\uFFFDx' }],
    ['a pair in the wrong order', { message: '\uDE00\uD83D' }, { message: '\uFFFD\uFFFD' }],
    [
      'texts deep in objects and arrays',
      { device: { names: ['ok', 'b\uDC00'], count: 2 }, on: true, none: null },
      { device: { names: ['ok', 'b\uFFFD'], count: 2 }, on: true, none: null },
    ],
    ['a key', { ['k\uD800']: 1, plain: 'v' }, { ['k\uFFFD']: 1, plain: 'v' }],
    [
      'a whole pair beside a lone one',
      { message: '\uD83D\uDE00 \uD83D' },
      { message: '\uD83D\uDE00 \uFFFD' },
    ],
  ])('sends U+FFFD in place of %s', async (_, args, sent) => {
    const bridge = { invoke: vi.fn().mockResolvedValue(null) }
    window.__native = bridge
    await invoke('log_from_frontend', args)
    const [, received] = bridge.invoke.mock.calls[0] as [string, object]
    expect(received).toEqual(sent)
    // JSON.stringify writes whole pairs as they are and escapes only lone
    // surrogates (as \udxxx), which the native side refuses.
    expect(JSON.stringify(received)).not.toMatch(/\\u[dD][89a-fA-F]/)
  })

  it('passes well-formed arguments on untouched', async () => {
    const bridge = { invoke: vi.fn().mockResolvedValue(null) }
    window.__native = bridge
    const args = { serial: '设备 😀', data: Array.from({ length: 65 }, (_, i) => i) }
    await invoke('write_to_device', args)
    expect(bridge.invoke).toHaveBeenCalledWith('write_to_device', args)
    expect(bridge.invoke.mock.calls[0]?.[1]).toBe(args)
  })

  it('rejects with a clear text when the page runs without the host', async () => {
    await expect(invoke('check_autostart')).rejects.toBe(BRIDGE_MISSING)
  })
})
