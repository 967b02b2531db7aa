import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { forwardingText, LogLevel, useLogger } from '@/composables/useLogger'
import { installFakeBridge, NativeError, settle } from './helpers'

let bridge: ReturnType<typeof installFakeBridge>
let consoleError: ReturnType<typeof vi.spyOn>
let consoleWarn: ReturnType<typeof vi.spyOn>
let tagSerial = 0

// Counters are per tag and live as long as the page, so each test takes fresh tags.
function freshTag(name: string): string {
  tagSerial += 1
  return `${name}-${tagSerial}`
}

function forwarded() {
  return bridge.mock.calls.filter(([name]) => name === 'log_from_frontend').map(([, args]) => args)
}

beforeEach(() => {
  bridge = installFakeBridge({ log_from_frontend: null })
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => undefined)
  consoleWarn = vi.spyOn(console, 'warn').mockImplementation(() => undefined)
})

afterEach(() => {
  delete window.__native
})

describe('console sampling', () => {
  it('forwards all 130 errors of a tag and prints the 1st, 61st and 121st', () => {
    const logger = useLogger()
    const tag = freshTag('HID')
    for (let n = 1; n <= 130; n += 1) logger.error(tag, `error ${n}`)

    expect(forwarded()).toHaveLength(130)
    expect(forwarded()[129]).toEqual({ level: 'error', message: 'error 130', target: tag })
    expect(consoleError.mock.calls).toEqual([['error 1'], ['error 61'], ['error 121']])
  })

  it('counts warnings and errors of one tag together, and tags apart', () => {
    const logger = useLogger()
    const tag = freshTag('fetchHardware')
    const other = freshTag('hardwareMonitor')
    for (let n = 1; n <= 59; n += 1) logger.error(tag, 'e')
    logger.warn(other, 'other tag starts its own count')
    logger.warn(tag, '60th')
    logger.warn(tag, '61st')

    expect(consoleWarn.mock.calls).toEqual([['other tag starts its own count'], ['61st']])
    expect(consoleError).toHaveBeenCalledTimes(1)
  })

  it('neither prints nor forwards debug and info, nor advances the count', () => {
    const logger = useLogger()
    const tag = freshTag('HID')
    logger.debug(tag, 'd')
    logger.info(tag, 'i')
    logger.devLog(tag, 'x')
    logger.devWarn(tag, 'x')
    logger.devError(tag, 'x')
    logger.error(tag, 'first counted')

    expect(forwarded()).toHaveLength(1)
    expect(consoleError.mock.calls).toEqual([['first counted']])
  })

  it('prints the message and extras unchanged as separate console arguments', () => {
    const logger = useLogger()
    const extra = { code: 7 }
    logger.error(freshTag('HID'), '读取数据失败:', extra)
    expect(consoleError).toHaveBeenCalledWith('读取数据失败:', extra)
  })
})

describe('forwarding', () => {
  it('sends the level, the text and the tag as target', () => {
    useLogger().warn('hardwareMonitor', '风扇数据无效:', { speed: 0 })
    expect(forwarded()).toEqual([
      { level: 'warn', message: '风扇数据无效: {"speed":0}', target: 'hardwareMonitor' },
    ])
  })

  const circular: Record<string, unknown> = { name: 'loop' }
  circular.self = circular
  const shared = { x: 1 }

  it.each([
    ['text extras as they are', 'a', ['b', 'c'], 'a b c'],
    ['an object extra in JSON form', '读取数据失败:', [{ code: 7 }], '读取数据失败: {"code":7}'],
    ['numbers, null and lists in JSON form', 'v', [1.5, null, [1, 2]], 'v 1.5 null [1,2]'],
    ['a message that is no text as plain text', { a: 1 }, [], '[object Object]'],
    ['an Error message as its plain text', new Error('boom'), [], 'Error: boom'],
    [
      'an Error extra with its name and message',
      'failed:',
      [new TypeError('bad')],
      'failed: TypeError: bad',
    ],
    ['a cycle cut where it closes', 'c', [circular], 'c {"name":"loop","self":"[Circular]"}'],
    [
      'a value seen twice that is no cycle',
      'd',
      [{ a: shared, b: shared }],
      'd {"a":{"x":1},"b":{"x":1}}',
    ],
    ['a big integer as digits', 'n', [10n], 'n "10"'],
    ['undefined as plain text', 'u', [undefined], 'u undefined'],
    ['an object without prototype', Object.create(null) as object, [], '[object Object]'],
  ])('writes %s', (_, message, extras, expected) => {
    expect(forwardingText(message, extras)).toBe(expected)
  })

  it('never throws and never waits, even when the native log refuses', async () => {
    bridge = installFakeBridge({ log_from_frontend: new NativeError('日志系统未初始化') })
    const unhandled = vi.fn()
    process.on('unhandledRejection', unhandled)
    try {
      expect(() => useLogger().error(freshTag('HID'), 'x')).not.toThrow()
      await settle()
      expect(unhandled).not.toHaveBeenCalled()
    } finally {
      process.off('unhandledRejection', unhandled)
    }
  })

  it('does not throw without the host bridge', async () => {
    delete window.__native
    expect(() => useLogger().warn(freshTag('HID'), 'x')).not.toThrow()
    await settle()
  })
})

describe('levels', () => {
  it.each([
    [LogLevel.debug, false],
    [LogLevel.info, false],
    [LogLevel.warn, true],
    [LogLevel.error, true],
  ])('level %i is enabled: %s', (level, enabled) => {
    expect(useLogger().isLevelEnabled(level)).toBe(enabled)
  })

  it('runs in production mode', () => {
    expect(useLogger().isProduction()).toBe(true)
  })
})
