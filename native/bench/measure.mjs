// What the benchmark scripts measure of a process and its descendants, read
// from /proc: memory (RSS and PSS from smaps_rollup) and CPU time; the start
// of the host to its first paint, and the same of the trivial page that the
// host is measured against.

import fs from 'node:fs'
import { createRequire } from 'node:module'
import os from 'node:os'
import path from 'node:path'
import { REPO_ROOT, freePort, sleep, spawnTracked, waitExit, waitFor } from '../../e2e/harness.mjs'

// Playwright is installed for the journeys, in e2e/.
const { chromium } = createRequire(path.join(REPO_ROOT, 'e2e/package.json'))('playwright-core')

/**
 * The trivial page program: VELTRAMONDE_TRIVIAL_PAGE, else this repository's
 * build (also when the host measured is another build: it is the same engine).
 */
export const TRIVIAL_PAGE_PATH = path.resolve(
  REPO_ROOT,
  process.env.VELTRAMONDE_TRIVIAL_PAGE ?? 'build/native/native/bench/startup/veltra_trivial_page',
)

/** Parent of every process, from /proc. */
function parents() {
  const parentOf = new Map()
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue
    const stat = readStat(Number(entry))
    if (stat) parentOf.set(Number(entry), Number(stat[1]))
  }
  return parentOf
}

/** The fields of /proc/<pid>/stat after the name (field 3 onwards), or undefined. */
function readStat(pid) {
  let stat
  try {
    stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8')
  } catch {
    return undefined // ended meanwhile
  }
  // The name in brackets may hold blanks: the fields after it are fixed.
  return stat.slice(stat.lastIndexOf(')') + 2).split(' ')
}

/** Pids of the processes and all their descendants. */
export function processTree(...roots) {
  const children = new Map()
  for (const [pid, parent] of parents()) {
    if (!children.has(parent)) children.set(parent, [])
    children.get(parent).push(pid)
  }
  const tree = new Set()
  const pending = roots.filter((pid) => pid !== undefined)
  while (pending.length > 0) {
    const pid = pending.pop()
    if (tree.has(pid)) continue
    tree.add(pid)
    pending.push(...(children.get(pid) ?? []))
  }
  return [...tree]
}

/** Summed RSS and PSS of the processes, in KiB. */
export function treeMemory(pids) {
  let rss = 0
  let pss = 0
  for (const pid of pids) {
    try {
      const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8')
      rss += Number(/^Rss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0)
      pss += Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0)
    } catch {
      // ended meanwhile
    }
  }
  return { rss, pss }
}

/** Samples the peak memory of a tree every 100 ms until stopped. */
export function startMemorySampler(tree) {
  const peak = { rss: 0, pss: 0, processes: 0 }
  const timer = setInterval(() => {
    const pids = tree()
    const { rss, pss } = treeMemory(pids)
    peak.rss = Math.max(peak.rss, rss)
    peak.pss = Math.max(peak.pss, pss)
    peak.processes = Math.max(peak.processes, pids.length)
  }, 100)
  return { peak, stop: () => clearInterval(timer) }
}

const TICKS_PER_SECOND = 100 // USER_HZ on Linux

/**
 * CPU seconds per pid: its own user and system time and that of its children
 * that it has reaped, so that a helper process that ends stays counted.
 */
export function cpuSeconds(pids) {
  const seconds = new Map()
  for (const pid of pids) {
    const stat = readStat(pid)
    if (!stat) continue
    // utime, stime, cutime, cstime are fields 14 to 17, here from index 11.
    const ticks = stat.slice(11, 15).reduce((sum, value) => sum + Number(value), 0)
    seconds.set(pid, ticks / TICKS_PER_SECOND)
  }
  return seconds
}

/**
 * The CPU time a tree used between `before` (cpuSeconds at the start) and
 * now: processes that were there at the start count with their growth, new
 * ones with all their time.
 */
export function cpuSince(before, pids) {
  let used = 0
  for (const [pid, seconds] of cpuSeconds(pids)) used += seconds - (before.get(pid) ?? 0)
  return used
}

export const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b)
  const middle = Math.floor(sorted.length / 2)
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2
}

/**
 * Starts the trivial page under `display` with a fresh profile and remote
 * debugging; `args` go to the program (see trivial_page.cpp). Answers the
 * child, the time it was spawned, its debugging port, and `stop`, which ends it
 * and removes the profile.
 */
export async function startTrivialPage(display, args = []) {
  if (!fs.existsSync(TRIVIAL_PAGE_PATH)) {
    throw new Error(
      `no trivial page at ${TRIVIAL_PAGE_PATH} (build the native tree, or set VELTRAMONDE_TRIVIAL_PAGE)`,
    )
  }
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'veltramonde-trivial-'))
  const runtime = path.join(root, 'runtime')
  fs.mkdirSync(runtime, { mode: 0o700 })
  const port = await freePort()
  const env = {
    PATH: process.env.PATH ?? '/usr/bin:/bin',
    HOME: root,
    XDG_RUNTIME_DIR: runtime,
    DISPLAY: display,
    LANG: 'C.UTF-8',
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
    ...(process.env.QTWEBENGINE_DISABLE_SANDBOX || process.getuid?.() === 0
      ? { QTWEBENGINE_DISABLE_SANDBOX: '1' }
      : {}),
  }
  const spawnedAt = Date.now()
  const child = spawnTracked(TRIVIAL_PAGE_PATH, args, { env, stdio: 'ignore' })
  const stop = async () => {
    try {
      process.kill(-child.pid, 'SIGKILL')
    } catch {
      // gone already
    }
    await waitExit(child).catch(() => {})
    fs.rmSync(root, { recursive: true, force: true })
  }
  return { child, spawnedAt, port, stop }
}

/** Playwright on the trivial page's one page, once remote debugging lists it. */
export async function connectTrivialPage(port) {
  await waitFor(
    async () => {
      const targets = await (await fetch(`http://127.0.0.1:${port}/json/list`)).json()
      return targets.some((target) => target.type === 'page')
    },
    { limitMs: 60_000, what: 'the trivial page over remote debugging' },
  )
  const browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`, { noDefaults: true })
  const page = await waitFor(() => browser.contexts().flatMap((context) => context.pages())[0], {
    what: 'the trivial page in Playwright',
  })
  return { browser, page }
}

/**
 * Starts the trivial page under `display`; answers the time from the start to
 * its first contentful paint and the peak memory of its tree up to `settleMs`
 * after it, then ends it.
 */
export async function measureTrivialPage(display, { settleMs }) {
  const trivial = await startTrivialPage(display)
  const sampler = startMemorySampler(() => processTree(trivial.child.pid))
  let browser
  try {
    const connected = await connectTrivialPage(trivial.port)
    browser = connected.browser
    const paintAt = await waitFor(
      () =>
        connected.page.evaluate(() => {
          const entry = performance.getEntriesByName('first-contentful-paint')[0]
          return entry && performance.timeOrigin + entry.startTime
        }),
      { what: 'the first contentful paint of the trivial page' },
    )
    await sleep(settleMs)
    sampler.stop()
    return {
      firstPaintMs: paintAt - trivial.spawnedAt,
      rssMiB: sampler.peak.rss / 1024,
      pssMiB: sampler.peak.pss / 1024,
    }
  } finally {
    sampler.stop()
    await browser?.close().catch(() => {})
    await trivial.stop()
  }
}

/**
 * Starts the host of `harness` and answers the time from the start to the
 * first contentful paint of the dashboard route and the peak memory of the
 * host's tree up to `settleMs` after it. The host keeps running.
 */
export async function measureHostStart(harness, { settleMs }) {
  const startingHost = harness.startHost()
  const pid = await waitFor(() => harness.host?.process.pid, { what: 'the host process' })
  const sampler = startMemorySampler(() => processTree(pid))
  try {
    const run = await startingHost
    const paintAt = await waitFor(
      () =>
        run.page.evaluate(() => {
          const entry = performance.getEntriesByName('first-contentful-paint')[0]
          return entry && location.pathname === '/hardwareMonitor'
            ? performance.timeOrigin + entry.startTime
            : undefined
        }),
      { what: 'the first contentful paint of the dashboard' },
    )
    await sleep(settleMs)
    return {
      run,
      firstPaintMs: paintAt - run.spawnedAt,
      rssMiB: sampler.peak.rss / 1024,
      pssMiB: sampler.peak.pss / 1024,
      processes: sampler.peak.processes,
    }
  } finally {
    sampler.stop()
  }
}
