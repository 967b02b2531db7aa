import { invoke } from '@/native/invoke'

export const LogLevel = { debug: 0, info: 1, warn: 2, error: 3 } as const
export type LogLevel = (typeof LogLevel)[keyof typeof LogLevel]

// One configuration and one set of counters for the whole front end.
const config = {
  production: true,
  minConsoleLevel: LogLevel.warn as LogLevel,
  consoleSampleInterval: 60,
}
const consoleCounts = new Map<string, number>()

/** Plain text of a value; never throws (objects without prototype, odd toString). */
function plainText(value: unknown): string {
  try {
    return String(value)
  } catch {
    return Object.prototype.toString.call(value)
  }
}

/**
 * JSON form of an extra value, safe for anything a caller may pass: cycles are
 * cut, big integers written as digits, and errors keep their name and message
 * (their JSON form would be an empty object).
 */
function jsonText(value: unknown): string {
  const ancestors: unknown[] = []
  try {
    const json = JSON.stringify(value, function (this: unknown, _key, current: unknown) {
      if (typeof current === 'bigint') return current.toString()
      if (current instanceof Error) return plainText(current)
      if (typeof current !== 'object' || current === null) return current
      while (ancestors.length > 0 && ancestors[ancestors.length - 1] !== this) ancestors.pop()
      if (ancestors.includes(current)) return '[Circular]'
      ancestors.push(current)
      return current
    })
    return json ?? plainText(value)
  } catch {
    return plainText(value)
  }
}

/** The text that goes to the native log for one record. */
export function forwardingText(message: unknown, extras: readonly unknown[]): string {
  const head = typeof message === 'string' ? message : plainText(message)
  if (extras.length === 0) return head
  const tail = extras.map((extra) => {
    if (typeof extra === 'string') return extra
    if (extra instanceof Error) return plainText(extra)
    return jsonText(extra)
  })
  return `${head} ${tail.join(' ')}`
}

// Not awaited, and a refusal of the native log is ignored: logging never disturbs its caller.
function forward(level: 'warn' | 'error', tag: string, message: unknown, extras: unknown[]): void {
  const args = { level, message: forwardingText(message, extras), target: tag }
  invoke('log_from_frontend', args).catch(() => undefined)
}

function sampleToConsole(level: LogLevel, tag: string, message: unknown, extras: unknown[]): void {
  if (level < config.minConsoleLevel) return
  const count = consoleCounts.get(tag) ?? 0
  consoleCounts.set(tag, count + 1)
  if (count % config.consoleSampleInterval !== 0) return
  if (level === LogLevel.error) console.error(message, ...extras)
  else console.warn(message, ...extras)
}

function record(level: 'warn' | 'error', tag: string, message: unknown, extras: unknown[]): void {
  forward(level, tag, message, extras)
  sampleToConsole(LogLevel[level], tag, message, extras)
}

type LogFunction = (tag: string, message: unknown, ...extras: unknown[]) => void

const ignore: LogFunction = () => undefined

const logger = {
  debug: ignore,
  info: ignore,
  warn: ((tag, message, ...extras) => record('warn', tag, message, extras)) satisfies LogFunction,
  error: ((tag, message, ...extras) => record('error', tag, message, extras)) satisfies LogFunction,
  devLog: ignore,
  devWarn: ignore,
  devError: ignore,
  isLevelEnabled: (level: number): boolean => level >= config.minConsoleLevel,
  isProduction: (): boolean => config.production,
}

export function useLogger() {
  return logger
}
