// Drives the real desktop host for the end-to-end journeys: one private Xvfb,
// the host with remote debugging on a free loopback port and a private
// profile (home, runtime, config and data folders in a temp dir), the HID
// simulator on a temp copy of the device description with a report log, and
// Playwright connected over CDP.
//
// Qt WebEngine 6.4 is Chromium 102: Playwright's `page.click` does not work
// there, so clicks go through `page.mouse` at the element's box.

import { spawn, spawnSync } from 'node:child_process'
import { once } from 'node:events'
import fs from 'node:fs'
import net from 'node:net'
import os from 'node:os'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { chromium } from 'playwright-core'

export const REPO_ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..')

/** The host executable: VELTRAMONDE_HOST, else the lead's build folder. */
export const HOST_PATH = path.resolve(
  REPO_ROOT,
  process.env.VELTRAMONDE_HOST ?? 'build/native/native/app/host/veltramonde',
)

export const SCREENSHOT_DIR = path.resolve(
  REPO_ROOT,
  process.env.VELTRAMONDE_E2E_SCREENSHOTS ?? 'build/e2e-screenshots',
)

export const DEFAULT_DEVICES_FILE = path.join(REPO_ROOT, 'native/hid/simulated-devices.json')

export const ORIGIN = 'app://localhost'

/** The companion's file name on Linux, built beside the host in resources/. */
export const COMPANION_FILE = 'RirerozoRezoduvAduriva'

// Bounds on waits, so that a broken host fails a journey instead of hanging
// it. They are not speed requirements.
export const START_LIMIT_MS = 60_000
export const STEP_LIMIT_MS = 10_000

/**
 * Runs this script again under e2e/in-namespaces, unless it runs there
 * already, so that the hosts it starts reach only the companions started
 * there. Answers the exit code of that run, or undefined when already there.
 */
export function runAgainInNamespaces() {
  if (process.env.VELTRAMONDE_E2E_ISOLATED) return undefined
  const result = spawnSync(
    path.join(REPO_ROOT, 'e2e', 'in-namespaces'),
    [process.execPath, ...process.execArgv, ...process.argv.slice(1)],
    { stdio: 'inherit' },
  )
  if (result.error) throw result.error
  return result.status ?? 1
}

// ---------------------------------------------------------------------------
// Child processes: each runs in its own process group, so that ending it also
// ends what it started (the web engine's helper processes). Whatever is still
// running when this process exits is killed, also after a failure.

/** @type {Set<import('node:child_process').ChildProcess>} */
const children = new Set()

function killGroup(child, signal = 'SIGKILL') {
  if (child.exitCode !== null || child.signalCode !== null) return
  try {
    process.kill(-child.pid, signal)
  } catch {
    try {
      child.kill(signal)
    } catch {
      // already gone
    }
  }
}

process.on('exit', () => {
  for (const child of children) killGroup(child)
})
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.on(signal, () => process.exit(1))
}

/**
 * @param {string} command
 * @param {string[]} args
 * @param {import('node:child_process').SpawnOptions} options
 */
export function spawnTracked(command, args, options) {
  const child = spawn(command, args, { ...options, detached: true })
  children.add(child)
  child.once('exit', () => children.delete(child))
  // An error (e.g. a missing executable) is reported by whoever waits for it.
  child.on('error', () => {})
  return child
}

/** The command line of a running process (none for a process that has ended). */
export function commandLineOf(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').filter(Boolean)
  } catch {
    return []
  }
}

/** The processes in sight that run this file (by their first argument). */
export function processesRunning(file) {
  return fs
    .readdirSync('/proc')
    .filter((name) => /^\d+$/.test(name))
    .map(Number)
    .filter((pid) => commandLineOf(pid)[0] === file)
}

/**
 * Starts a copy of sleep under the companion's file name in `folder`: for a
 * host it is a companion like any other. Answers the process.
 */
export function startCompanionNamesake(folder) {
  const file = path.join(folder, COMPANION_FILE)
  fs.mkdirSync(folder, { recursive: true })
  fs.copyFileSync('/bin/sleep', file)
  fs.chmodSync(file, 0o755)
  return spawnTracked(file, ['600'], { stdio: 'ignore' })
}

/** Waits for a child to end; answers its exit code (or the signal's name). */
export async function waitExit(child, limitMs = STEP_LIMIT_MS) {
  if (child.exitCode !== null) return child.exitCode
  if (child.signalCode !== null) return child.signalCode
  const ended = once(child, 'exit').then(([code, signal]) => code ?? signal)
  return withTimeout(ended, limitMs, 'the process did not end')
}

export function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms))
}

async function withTimeout(promise, limitMs, message) {
  let timer
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${message} within ${limitMs} ms`)), limitMs)
  })
  try {
    return await Promise.race([promise, limit])
  } finally {
    clearTimeout(timer)
  }
}

/**
 * Polls `probe` until it answers a truthy value; answers that value.
 * @template T
 * @param {() => T | Promise<T>} probe
 */
export async function waitFor(
  probe,
  { limitMs = STEP_LIMIT_MS, everyMs = 100, what = 'a condition' } = {},
) {
  const deadline = Date.now() + limitMs
  let lastError
  for (;;) {
    try {
      const value = await probe()
      if (value) return value
    } catch (error) {
      lastError = error
    }
    if (Date.now() > deadline) {
      const cause = lastError ? ` (last error: ${lastError.message ?? lastError})` : ''
      throw new Error(`timed out waiting for ${what}${cause}`)
    }
    await sleep(everyMs)
  }
}

/** A loopback TCP port that was free a moment ago. */
export async function freePort() {
  const server = net.createServer()
  server.listen(0, '127.0.0.1')
  await once(server, 'listening')
  const { port } = /** @type {net.AddressInfo} */ (server.address())
  server.close()
  await once(server, 'close')
  return port
}

// ---------------------------------------------------------------------------
// The display

/**
 * Starts a private Xvfb on a free display with one screen of `screen` pixels
 * ("WIDTHxHEIGHT"); answers its number and the process.
 */
export async function startDisplay(screen = '1920x1080') {
  const xvfb = spawnTracked(
    'Xvfb',
    ['-displayfd', '1', '-noreset', '-nolisten', 'tcp', '-screen', '0', `${screen}x24`],
    { stdio: ['ignore', 'pipe', 'ignore'] },
  )
  let text = ''
  const display = await withTimeout(
    new Promise((resolve, reject) => {
      xvfb.once('error', reject)
      xvfb.once('exit', (code) => reject(new Error(`Xvfb ended with ${code}`)))
      xvfb.stdout.on('data', (chunk) => {
        text += chunk
        if (text.includes('\n')) resolve(text.trim())
      })
    }),
    START_LIMIT_MS,
    'Xvfb did not name its display',
  )
  return { display: `:${display}`, process: xvfb }
}

/** Starts openbox on the display and waits until it manages the screen. */
export async function startWindowManager(display) {
  const wm = spawnTracked('openbox', ['--sm-disable'], {
    env: { ...process.env, DISPLAY: display },
    stdio: 'ignore',
  })
  await waitFor(
    () =>
      exited(wm) ||
      xTool('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], display).includes('window id'),
    { limitMs: START_LIMIT_MS, what: 'openbox to manage the screen' },
  )
  if (exited(wm)) throw new Error(`openbox ended with ${wm.exitCode ?? wm.signalCode}`)
  return wm
}

/** Runs an X tool (xprop, xwininfo, xdotool) on the display; answers its output ('' on failure). */
export function xTool(tool, args, display) {
  const result = spawnSync(tool, args, {
    env: { ...process.env, DISPLAY: display },
    encoding: 'utf8',
    timeout: STEP_LIMIT_MS,
  })
  return result.status === 0 ? result.stdout : ''
}

// ---------------------------------------------------------------------------
// Simulated devices

/**
 * One simulated interface, in the simulator's file format.
 * @param {{vid: number, pid: number, serial: string | null, product?: string,
 *   manufacturer?: string, errors?: Record<string, string>, extra?: object}} device
 */
export function simulatedInterface({
  vid,
  pid,
  serial,
  product = '',
  manufacturer = 'Tessivo',
  errors,
  extra,
}) {
  return {
    vendor_id: vid,
    product_id: pid,
    serial_number: serial,
    manufacturer_string: manufacturer,
    product_string: product,
    path: `sim:e2e-${pid}-${serial ?? 'none'}`,
    output_report_length: 65,
    ...(errors ? { errors } : {}),
    ...extra,
  }
}

/** The interfaces of the repository's default simulator file. */
export function defaultInterfaces() {
  return JSON.parse(fs.readFileSync(DEFAULT_DEVICES_FILE, 'utf8')).interfaces
}

// ---------------------------------------------------------------------------
// The host

/**
 * @typedef {object} HostRun
 * @property {import('node:child_process').ChildProcess} process
 * @property {import('playwright-core').Browser} browser
 * @property {import('playwright-core').Page} page
 * @property {string[]} lines    standard output, line by line
 * @property {string[]} errors   standard error, line by line
 * @property {string[]} console  console messages of the page ("type: text")
 * @property {number} spawnedAt  Date.now() just before the process was started
 * @property {number} port       the remote debugging port
 */

export class Harness {
  /**
   * @param {{interfaces?: object[], name?: string, windowManager?: boolean,
   *   companion?: boolean, ownResourceFolder?: boolean, screen?: string}} options
   *   interfaces: the simulated devices at start (default: the repository's set)
   *   windowManager: openbox manages the display (minimising, focus, stacking)
   *   companion: the built companion lies in the resource folder, so the host starts it
   *   sensorRoot: the folder the companion reads its sensors below instead of /
   *   ownResourceFolder: the host uses its own folder as the resource folder, as an
   *     installed copy does, instead of the journey's temp folder
   *   screen: the display's size, "WIDTHxHEIGHT" (default 1920x1080)
   */
  static async create({
    interfaces = defaultInterfaces(),
    name = 'e2e',
    windowManager = false,
    companion = false,
    sensorRoot = undefined,
    ownResourceFolder = false,
    screen = '1920x1080',
  } = {}) {
    const harness = new Harness(name)
    harness.ownResourceFolder = ownResourceFolder
    harness.sensorRoot = sensorRoot
    harness.writeSimulator(interfaces)
    if (companion) harness.installCompanion()
    const { display, process: xvfb } = await startDisplay(screen)
    harness.display = display
    harness.xvfb = xvfb
    if (windowManager) harness.windowManager = await startWindowManager(display)
    return harness
  }

  /** The host's log, app.log in the resource folder's resources/logs/ (not `ownResourceFolder`). */
  get logFile() {
    return path.join(this.root, 'resources', 'resources', 'logs', 'app.log')
  }

  /** Where the host looks for the companion (the resource folder's resources/). */
  get companionPath() {
    return path.join(this.root, 'resources', 'resources', COMPANION_FILE)
  }

  /** @private */
  installCompanion() {
    const built = path.join(path.dirname(HOST_PATH), 'resources', COMPANION_FILE)
    fs.mkdirSync(path.dirname(this.companionPath), { recursive: true })
    fs.copyFileSync(built, this.companionPath)
    fs.chmodSync(this.companionPath, 0o755)
  }

  /** @private */
  constructor(name) {
    this.name = name
    this.root = fs.mkdtempSync(path.join(os.tmpdir(), `veltramonde-${name}-`))
    this.simulatorFile = path.join(this.root, 'simulated-devices.json')
    this.reportLog = path.join(this.root, 'reports.jsonl')
    for (const folder of ['home', 'config', 'data', 'resources']) {
      fs.mkdirSync(path.join(this.root, folder))
    }
    fs.mkdirSync(path.join(this.root, 'runtime'), { mode: 0o700 })
    /** @type {HostRun | undefined} */
    this.host = undefined
    this.display = ''
    this.xvfb = undefined
    this.windowManager = undefined
    this.ownResourceFolder = false
    /** @type {string | undefined} */
    this.sensorRoot = undefined
  }

  /** The environment of every host start: the same profile each time. */
  environment() {
    return {
      PATH: process.env.PATH ?? '/usr/bin:/bin',
      HOME: path.join(this.root, 'home'),
      XDG_RUNTIME_DIR: path.join(this.root, 'runtime'),
      XDG_CONFIG_HOME: path.join(this.root, 'config'),
      XDG_DATA_HOME: path.join(this.root, 'data'),
      DISPLAY: this.display,
      LANG: 'C.UTF-8',
      VELTRAMONDE_TEST_HOOKS: '1',
      ...(this.ownResourceFolder
        ? {}
        : { VELTRAMONDE_RESOURCE_DIR: path.join(this.root, 'resources') }),
      ...(this.sensorRoot ? { VELTRAMONDE_SENSOR_ROOT: this.sensorRoot } : {}),
      VELTRAMONDE_HID_SIMULATOR: this.simulatorFile,
      VELTRAMONDE_HID_LOG: this.reportLog,
      ...(process.env.QTWEBENGINE_DISABLE_SANDBOX
        ? { QTWEBENGINE_DISABLE_SANDBOX: process.env.QTWEBENGINE_DISABLE_SANDBOX }
        : {}),
      // The sound server of scripts/with-test-servers, for the music journeys.
      ...(process.env.PULSE_SERVER ? { PULSE_SERVER: process.env.PULSE_SERVER } : {}),
    }
  }

  /** Replaces the simulated devices (the simulator notices the new file). */
  writeSimulator(interfaces) {
    const next = `${this.simulatorFile}.next`
    fs.writeFileSync(next, JSON.stringify({ interfaces }, null, 1))
    fs.renameSync(next, this.simulatorFile)
  }

  /**
   * Starts the host and connects to its page once the page has loaded and
   * the front end is mounted. `via`: a command that the host's start is
   * handed to (it must exec the host in the end, so that the process stays
   * the host's).
   * @returns {Promise<HostRun>}
   */
  async startHost({ args = [], via = [] } = {}) {
    if (this.host) throw new Error('the host is running already')
    const port = await freePort()
    const env = { ...this.environment(), VELTRAMONDE_REMOTE_DEBUG_PORT: String(port) }
    const spawnedAt = Date.now()
    const [command, ...commandArgs] = [...via, HOST_PATH, ...args]
    const child = spawnTracked(command, commandArgs, { env, stdio: ['pipe', 'pipe', 'pipe'] })
    const run = /** @type {HostRun} */ ({
      process: child,
      lines: [],
      errors: [],
      console: [],
      spawnedAt,
    })
    collectLines(child.stdout, run.lines)
    collectLines(child.stderr, run.errors)
    this.host = run
    try {
      await waitFor(async () => exited(child) || (await cdpPageListed(port)), {
        limitMs: START_LIMIT_MS,
        what: 'the page of the host over remote debugging',
      })
      if (exited(child))
        throw new Error(`the host ended at start with ${child.exitCode ?? child.signalCode}`)
      run.port = port
      await this.connect(run)
    } catch (error) {
      throw new Error(`${error.message}\n${this.describeHost()}`, { cause: error })
    }
    return run
  }

  /** @private Playwright on the host's page, once the front end is mounted. */
  async connect(run) {
    run.browser = await chromium.connectOverCDP(`http://127.0.0.1:${run.port}`, {
      noDefaults: true,
    })
    run.page = await findPage(run.browser)
    run.page.on('console', (message) => run.console.push(`${message.type()}: ${message.text()}`))
    run.page.on('pageerror', (error) => run.console.push(`pageerror: ${error.message}`))
    await waitForFrontEnd(run.page)
  }

  /**
   * Connects Playwright anew, for instance after the page's renderer ended
   * (Playwright gives a crashed page up for good); answers the page.
   */
  async reconnect() {
    const run = this.host
    if (!run) throw new Error('no host running')
    await run.browser?.close().catch(() => {})
    await waitFor(() => cdpPageListed(run.port), {
      limitMs: START_LIMIT_MS,
      what: 'the page of the host over remote debugging again',
    })
    await this.connect(run)
    return run.page
  }

  /**
   * Lets go of the page. While Playwright is attached, the web engine counts
   * the page as seen (Playwright emulates focus), so with the window hidden
   * it would still keep the pace of a shown page: whatever watches a hidden
   * page detaches first, and `attach` connects again.
   */
  async detach() {
    const run = this.host
    if (!run?.browser) return
    const { browser } = run
    run.browser = undefined
    run.page = undefined
    await browser.close()
  }

  /** Connects Playwright to the running host's page again; answers the page. */
  async attach() {
    const run = this.host
    if (!run) throw new Error('no host running')
    if (!run.browser) await this.connect(run)
    return run.page
  }

  /** What the host said so far, for failure messages. */
  describeHost() {
    const run = this.host
    if (!run) return 'no host running'
    const tail = (lines) => lines.slice(-25).join('\n')
    return `host output:\n${tail(run.lines)}\nhost errors:\n${tail(run.errors)}\npage console:\n${tail(run.console)}`
  }

  /** A command for the host's test hooks (one line on its standard input). */
  command(line) {
    if (!this.host) throw new Error('no host running')
    this.host.process.stdin.write(`${line}\n`)
  }

  /** Waits for a "hook: <text>..." line at or after line `from`; answers it. */
  async waitHook(text, { from = 0, limitMs = STEP_LIMIT_MS } = {}) {
    const run = this.host
    if (!run) throw new Error('no host running')
    const wanted = `hook: ${text}`
    return waitFor(() => run.lines.slice(from).find((line) => line.startsWith(wanted)), {
      limitMs,
      everyMs: 50,
      what: `"${wanted}"\n${this.describeHost()}`,
    })
  }

  /** Ends the host through the tray's Exit; answers its exit code. */
  async stopHost() {
    const run = this.host
    if (!run) return undefined
    try {
      if (!exited(run.process)) this.command('tray quit')
      return await waitExit(run.process, STEP_LIMIT_MS)
    } finally {
      await this.forgetHost()
    }
  }

  /** Kills the host's whole process group. */
  async killHost() {
    const run = this.host
    if (!run) return
    killGroup(run.process)
    await waitExit(run.process).catch(() => {})
    await this.forgetHost()
  }

  /** Exit through the tray, then a new start with the same profile. */
  async restartHost(options) {
    const code = await this.stopHost()
    if (code !== 0) throw new Error(`the host ended with ${code} instead of 0`)
    return this.startHost(options)
  }

  /** @private */
  async forgetHost() {
    const run = this.host
    this.host = undefined
    if (run?.browser) await run.browser.close().catch(() => {})
    if (run) killGroup(run.process) // helper processes left behind, if any
  }

  /**
   * Starts a second `veltramonde` (or `program`) with the same profile;
   * answers its result.
   */
  async secondStart(args = [], { program = HOST_PATH } = {}) {
    const started = process.hrtime.bigint()
    const child = spawnTracked(program, args, {
      env: this.environment(),
      stdio: ['ignore', 'pipe', 'pipe'],
    })
    const output = []
    collectLines(child.stdout, output)
    collectLines(child.stderr, output)
    const code = await waitExit(child, STEP_LIMIT_MS)
    return { code, output, ms: Number(process.hrtime.bigint() - started) / 1e6 }
  }

  // --- the simulator's report log -----------------------------------------

  /**
   * Reports the simulated devices received, in order.
   * @returns {{timestamp_ms: number, serial: string | null, path: string, kind: string, data: number[]}[]}
   */
  reports() {
    let text
    try {
      text = fs.readFileSync(this.reportLog, 'utf8')
    } catch {
      return []
    }
    return text
      .split('\n')
      .filter((line) => line.trim() !== '')
      .map((line) => JSON.parse(line))
  }

  /** A mark for `reportsSince`: the number of reports so far. */
  reportMark() {
    return this.reports().length
  }

  /**
   * The reports after `mark` for one serial number, without the once-a-second
   * hardware-data report (1, 1, ...) that the monitor sends on its own.
   */
  reportsSince(mark, serial) {
    return this.reports()
      .slice(mark)
      .filter((report) => serial === undefined || report.serial === serial)
      .filter((report) => !(report.data[0] === 1 && report.data[1] === 1))
  }

  /** Ends the host and the display and removes the temp folder. */
  async close() {
    await this.killHost().catch(() => {})
    if (this.windowManager) {
      killGroup(this.windowManager, 'SIGTERM')
      await waitExit(this.windowManager).catch(() => killGroup(this.windowManager))
    }
    if (this.xvfb) {
      killGroup(this.xvfb, 'SIGTERM')
      await waitExit(this.xvfb).catch(() => killGroup(this.xvfb))
    }
    fs.rmSync(this.root, { recursive: true, force: true })
  }
}

export function exited(child) {
  return child.exitCode !== null || child.signalCode !== null
}

function collectLines(stream, into) {
  let pending = ''
  stream.setEncoding('utf8')
  stream.on('data', (chunk) => {
    pending += chunk
    const parts = pending.split('\n')
    pending = parts.pop() ?? ''
    into.push(...parts)
  })
  stream.on('end', () => {
    if (pending) into.push(pending)
  })
}

async function cdpPageListed(port) {
  try {
    const answer = await fetch(`http://127.0.0.1:${port}/json/list`)
    const targets = await answer.json()
    return targets.some((target) => target.type === 'page' && target.url.startsWith(ORIGIN))
  } catch {
    return false
  }
}

/** The page of our origin, once Playwright has attached to it. */
async function findPage(browser) {
  return waitFor(
    () =>
      browser
        .contexts()
        .flatMap((context) => context.pages())
        .find((page) => page.url().startsWith(ORIGIN)),
    { limitMs: START_LIMIT_MS, what: 'the page of the host in Playwright' },
  )
}

/** The page has loaded, the bridge is there and the shell is mounted. */
export async function waitForFrontEnd(page) {
  await waitFor(
    () =>
      page.evaluate(
        () =>
          document.readyState === 'complete' &&
          typeof window.__native === 'object' &&
          document.querySelector('#app .layout') !== null,
      ),
    { limitMs: START_LIMIT_MS, what: 'the front end to mount' },
  )
}

// ---------------------------------------------------------------------------
// Page helpers

export function byTestId(id) {
  return `[data-testid="${id}"]`
}

/**
 * Clicks an element through the mouse, at `at` (fractions of its width and
 * height) or else at the first point of its box that nothing covers (a
 * notice may lie over part of it); waits while it is covered everywhere.
 * @param {import('playwright-core').Page} page
 * @param {string} selector
 * @param {{at?: {x: number, y: number}}} options
 */
export async function clickAt(page, selector, { at } = {}) {
  const point = await waitFor(
    async () => {
      const box = await visibleBox(page, selector)
      return page.evaluate(
        ({ s, box, at }) => {
          const element = [...document.querySelectorAll(s)].find((candidate) => {
            const rect = candidate.getBoundingClientRect()
            return rect.x === box.x && rect.y === box.y && rect.width === box.width
          })
          if (!element) return undefined
          const fractions = at
            ? [at]
            : [0.5, 0.25, 0.75, 0.1, 0.9].flatMap((y) => [0.5, 0.25, 0.75].map((x) => ({ x, y })))
          const hits = ({ x, y }) => {
            const hit = document.elementFromPoint(x, y)
            return hit !== null && (hit === element || element.contains(hit))
          }
          // A notice that is still sliding in may cover the point a moment later.
          const settled = () => document.querySelector('.el-message-fade-enter-active') === null
          const points = fractions.map((f) => ({
            x: box.x + box.width * f.x,
            y: box.y + box.height * f.y,
          }))
          const point = points.find(hits)
          if (!point || !settled()) return undefined
          return new Promise((resolve) =>
            setTimeout(() => resolve(hits(point) && settled() ? point : undefined), 120),
          )
        },
        { s: selector, box, at },
      )
    },
    { what: `an uncovered point of ${selector}` },
  )
  await page.mouse.click(point.x, point.y)
  return point
}

/** Clicks the element with this `data-testid`. */
export async function clickTestId(page, id, options) {
  return clickAt(page, byTestId(id), options)
}

/**
 * The box of the first visible element for the selector, scrolled into view
 * and holding still. Playwright's own visibility check needs a newer engine
 * than Chromium 102, so visibility is judged here from the box and style.
 */
export async function visibleBox(page, selector) {
  return waitFor(
    () =>
      page.evaluate((s) => {
        const shown = (element) => {
          const style = getComputedStyle(element)
          const rect = element.getBoundingClientRect()
          return (
            style.visibility !== 'hidden' &&
            style.display !== 'none' &&
            rect.width > 0 &&
            rect.height > 0
          )
        }
        const element = [...document.querySelectorAll(s)].find(shown)
        if (!element) return undefined
        element.scrollIntoView({ block: 'nearest', inline: 'nearest' })
        // Popups open with a transition: wait until the box holds still for a frame.
        const frame = () =>
          new Promise((resolve) => requestAnimationFrame(() => resolve(undefined)))
        const rectOf = () => {
          const { x, y, width, height } = element.getBoundingClientRect()
          return { x, y, width, height }
        }
        return (async () => {
          let last = rectOf()
          for (let tries = 0; tries < 60; tries += 1) {
            await frame()
            const next = rectOf()
            if (JSON.stringify(next) === JSON.stringify(last)) return next
            last = next
          }
          return undefined
        })()
      }, selector),
    { what: `a visible ${selector}` },
  )
}

/**
 * The centre of the first visible element for the selector: found ahead, so
 * that clicks meant to come a set time apart are only that time apart.
 */
export async function centreOf(page, selector) {
  const box = await visibleBox(page, selector)
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 }
}

/** The text of the first element for the selector (trimmed), or undefined. */
export async function textOf(page, selector) {
  return page.evaluate((s) => document.querySelector(s)?.textContent?.trim(), selector)
}

/** Picks option `value` of the select with this test id (options are `<id>-option-<value>`). */
export async function chooseOption(page, selectId, value) {
  await clickTestId(page, selectId)
  await clickTestId(page, `${selectId}-option-${value}`)
}

/** Texts of the notices (toasts) shown now, with their repeat counts. */
export async function notices(page) {
  return page.evaluate(() =>
    [...document.querySelectorAll('.el-message')].map((element) => ({
      type: [...element.classList].find((name) => name.startsWith('el-message--'))?.slice(12) ?? '',
      text: element.querySelector('.el-message__content')?.textContent?.trim() ?? '',
      repeats: Number(element.querySelector('.el-badge__content')?.textContent ?? 1),
    })),
  )
}

/** Saves a screenshot of the page as build/e2e-screenshots/<name>.png. */
export async function screenshot(page, name) {
  fs.mkdirSync(SCREENSHOT_DIR, { recursive: true })
  const file = path.join(SCREENSHOT_DIR, `${name}.png`)
  await page.screenshot({ path: file })
  return file
}
