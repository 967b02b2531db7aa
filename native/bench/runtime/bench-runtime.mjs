#!/usr/bin/env node
// Runtime figures of the desktop host under a private Xvfb with the
// repository's simulated devices and the companion, each printed as a ratio
// to its anchor measured in the same run:
//
//   CPU          user + system time of the host's whole process tree (the web
//                engine's helpers and the companion included) over one window
//                (default 60 s): the dashboard, a device page without streams,
//                the capture tab capturing (still and changing screen), the
//                music tab (silence and music), each shown and hidden to the
//                tray (test hook `close main`)
//   reports      hardware-data reports (1, 1, ...) per digit-family device and
//                second, and the screen light's edge frames (one top edge each)
//                per second, shown and in every minute of six hidden
//   one request  the tray's floor: the monitor's one GET of /metrics a second
//                by itself, made by the trivial page (never shown) against the
//                companion, CPU of both over one window
//   start        first paint and peak tree PSS of the host against the trivial
//                page (veltra_trivial_page) in the same engine
//
// Prints the figures and the goals beside them; asserts nothing.
//
// Run it under scripts/with-test-servers (its PulseAudio null sink carries the
// music, played with paplay):
//   scripts/with-test-servers node native/bench/runtime/bench-runtime.mjs
// It runs itself in a PID and network namespace of its own
// (e2e/in-namespaces), as the journeys do: the companion serves on
// 127.0.0.1:7117, and the host's exit ends every companion it can see.
// Options: --window-s N (default 60), --starts N (host and trivial page starts
// for the start figures, default 3), --short (10 s windows, one start each:
// for trying it out, not for figures). Needs `npm ci` in e2e/, a built host
// (VELTRAMONDE_HOST) and this repository's build of veltra_trivial_page and
// veltra_screen_painter.

import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { parseArgs } from 'node:util'
import {
  HOST_PATH,
  Harness,
  REPO_ROOT,
  byTestId,
  clickAt,
  clickTestId,
  defaultInterfaces,
  runAgainInNamespaces,
  sleep,
  spawnTracked,
  startDisplay,
  waitExit,
  waitFor,
} from '../../../e2e/harness.mjs'
import { backToCard, clickCard, devicePage } from '../../../e2e/pages.mjs'
import {
  TRIVIAL_PAGE_PATH,
  connectTrivialPage,
  cpuSeconds,
  cpuSince,
  measureHostStart,
  measureTrivialPage,
  median,
  processTree,
  startTrivialPage,
} from '../measure.mjs'

const outside = runAgainInNamespaces()
if (outside !== undefined) process.exit(outside)

const { values: options } = parseArgs({
  options: {
    'window-s': { type: 'string' },
    starts: { type: 'string' },
    short: { type: 'boolean', default: false },
  },
})
const WINDOW_S = Number(options['window-s'] ?? (options.short ? 10 : 60))
const STARTS = Number(options.starts ?? (options.short ? 1 : 3))
const SETTLE_S = options.short ? 2 : 5 // after each change, before a window
const HIDDEN_MINUTES = 6
const SETTLE_AFTER_PAINT_MS = 3000
const NOTICES_GONE_MS = 3000 // a connection notice shows for 2 s
const ENGINE_STARTED_MS = 3000 // the trivial page has loaded and made its first requests

const SCREEN_PAINTER = path.resolve(
  REPO_ROOT,
  process.env.VELTRAMONDE_SCREEN_PAINTER ??
    'build/native/native/bench/runtime/veltra_screen_painter',
)
const COMPANION_NAME = 'RirerozoRezoduvAduriva'
const BUILT_COMPANION = path.join(path.dirname(HOST_PATH), 'resources', COMPANION_NAME)
const METRICS_URL = 'http://127.0.0.1:7117/metrics'

// The digit-display family: the models that receive the hardware-data report.
const DIGIT_PRODUCT_IDS = new Set([
  18178, 18179, 18180, 18181, 18182, 18183, 18184, 18185, 18187, 18188, 18189, 18192,
])
const STRIP = { serial: 'SIMFF010010', productId: 65281 }
const DEVICE_PAGE = { serial: 'SIM47020001', productId: 18178 } // a nixie: no streams
const TOP_EDGE = [170, 23]

const GOALS = {
  trayCpuPercent: 1,
  dashboardPerDevicePage: 5,
  streamShownPerHidden: 3,
  hiddenReportsPerShown: 0.95,
  startPerTrivial: 1.4,
}

// ---------------------------------------------------------------------------
// The run's processes and their reports

class Rig {
  /** @param {Harness} harness */
  constructor(harness) {
    this.harness = harness
    this.digitSerials = new Set(
      defaultInterfaces()
        .filter((device) => DIGIT_PRODUCT_IDS.has(device.product_id))
        .map((device) => device.serial_number),
    )
    this.companionCopy = path.join(harness.root, 'resources', 'resources', COMPANION_NAME)
  }

  /** The host's companion, copied beside the harness's resource folder. */
  installCompanion() {
    if (!fs.existsSync(BUILT_COMPANION)) throw new Error(`no companion at ${BUILT_COMPANION}`)
    fs.mkdirSync(path.dirname(this.companionCopy), { recursive: true })
    fs.copyFileSync(BUILT_COMPANION, this.companionCopy)
    fs.chmodSync(this.companionCopy, 0o755)
  }

  /** The host's tree, and the companion's should it not be the host's child. */
  tree() {
    const companions = []
    for (const entry of fs.readdirSync('/proc')) {
      if (!/^\d+$/.test(entry)) continue
      try {
        if (fs.readlinkSync(`/proc/${entry}/exe`) === this.companionCopy)
          companions.push(Number(entry))
      } catch {
        // not ours to read, or ended
      }
    }
    return processTree(this.harness.host?.process.pid, ...companions)
  }

  logSize() {
    try {
      return fs.statSync(this.harness.reportLog).size
    } catch {
      return 0
    }
  }

  /** Reports logged from byte `offset` on with a time stamp in [from, to). */
  reportsBetween(offset, from, to) {
    let text = ''
    try {
      const file = fs.openSync(this.harness.reportLog, 'r')
      try {
        const length = fs.fstatSync(file).size - offset
        const buffer = Buffer.alloc(Math.max(0, length))
        fs.readSync(file, buffer, 0, buffer.length, offset)
        text = buffer.toString('utf8')
      } finally {
        fs.closeSync(file)
      }
    } catch {
      return []
    }
    return text
      .split('\n')
      .filter((line) => line.trim() !== '')
      .flatMap((line) => {
        try {
          return [JSON.parse(line)]
        } catch {
          return [] // a line being written
        }
      })
      .filter((report) => report.timestamp_ms >= from && report.timestamp_ms < to)
  }

  /**
   * Resolves once every digit-family device has had a hardware-data report,
   * that is once the start's connections (one every half second) are done.
   */
  async allConnected() {
    await waitFor(
      () => {
        const served = new Set(
          this.reportsBetween(0, 0, Infinity)
            .filter((report) => report.data[0] === 1 && report.data[1] === 1)
            .map((report) => report.serial),
        )
        return [...this.digitSerials].every((serial) => served.has(serial))
      },
      { what: 'a report to every digit display', limitMs: 60_000, everyMs: 500 },
    )
  }

  /** CPU of the tree (and of Xvfb) and the report rates over one window. */
  async window(seconds) {
    const xvfb = this.harness.xvfb.pid
    const tree = this.tree()
    const cpuBefore = cpuSeconds(tree)
    const xvfbBefore = cpuSeconds([xvfb])
    const offset = this.logSize()
    const from = Date.now()
    await sleep(seconds * 1000)
    const to = Date.now()
    const cpu = cpuSince(cpuBefore, [...new Set([...tree, ...this.tree()])])
    const xvfbCpu = cpuSince(xvfbBefore, [xvfb])
    await sleep(300) // reports of the window still being written
    const reports = this.reportsBetween(offset, from, to)
    const elapsed = (to - from) / 1000
    const hardwareReports = reports.filter(
      (report) =>
        report.data[0] === 1 && report.data[1] === 1 && this.digitSerials.has(report.serial),
    ).length
    const edgeFrames = reports.filter(
      (report) =>
        report.serial === STRIP.serial &&
        report.data[0] === TOP_EDGE[0] &&
        report.data[1] === TOP_EDGE[1],
    ).length
    return {
      cpuPercent: (100 * cpu) / elapsed,
      xvfbPercent: (100 * xvfbCpu) / elapsed,
      reportsPerDevice: hardwareReports / this.digitSerials.size / elapsed,
      edgeFrames: edgeFrames / elapsed,
    }
  }
}

// ---------------------------------------------------------------------------
// What runs beside the host: a changing screen and music

function startScreenPainter(display) {
  if (!fs.existsSync(SCREEN_PAINTER))
    throw new Error(`no screen painter at ${SCREEN_PAINTER} (build the native tree)`)
  const painter = spawnTracked(SCREEN_PAINTER, [], {
    env: { ...process.env, DISPLAY: display },
    stdio: 'ignore',
  })
  return () => stopChild(painter)
}

function stopChild(child) {
  try {
    process.kill(-child.pid, 'SIGTERM')
  } catch {
    // ended already
  }
}

/** Eight seconds of changing tones, low to high and loud to soft, as a WAV file. */
function writeMusic(file) {
  const rate = 48_000
  const seconds = 8
  const frames = rate * seconds
  const data = Buffer.alloc(frames * 4)
  const notes = [55, 110, 220, 440, 880, 1760, 3520, 7040, 12000]
  const noteFrames = rate / 8
  for (let i = 0; i < frames; i += 1) {
    const note = Math.floor(i / noteFrames)
    const frequency = notes[(note * 5) % notes.length]
    const loudness = 0.15 + (0.7 * ((note * 3) % 4)) / 3
    const fade = Math.min(1, (i % noteFrames) / 400, (noteFrames - (i % noteFrames)) / 400)
    const sample = Math.round(
      32767 * loudness * fade * Math.sin((2 * Math.PI * frequency * i) / rate),
    )
    data.writeInt16LE(sample, i * 4)
    data.writeInt16LE(sample, i * 4 + 2)
  }
  const header = Buffer.alloc(44)
  header.write('RIFF', 0)
  header.writeUInt32LE(36 + data.length, 4)
  header.write('WAVEfmt ', 8)
  header.writeUInt32LE(16, 16)
  header.writeUInt16LE(1, 20) // PCM
  header.writeUInt16LE(2, 22)
  header.writeUInt32LE(rate, 24)
  header.writeUInt32LE(rate * 4, 28)
  header.writeUInt16LE(4, 32)
  header.writeUInt16LE(16, 34)
  header.write('data', 36)
  header.writeUInt32LE(data.length, 40)
  fs.writeFileSync(file, Buffer.concat([header, data]))
}

/** Plays the music into the default sink, over and over, until stopped. */
function startMusic(file) {
  let playing = true
  let player
  const play = () => {
    if (!playing) return
    player = spawnTracked('paplay', [file], { env: process.env, stdio: 'ignore' })
    player.once('exit', play)
  }
  play()
  return () => {
    playing = false
    if (player) stopChild(player)
  }
}

// ---------------------------------------------------------------------------
// The host's window and pages

async function hideMain(harness) {
  const from = harness.host.lines.length
  harness.command('close main')
  await harness.waitHook('window main hidden', { from })
}

async function showMain(harness) {
  const from = harness.host.lines.length
  harness.command('tray showWindows')
  await harness.waitHook('window main shown', { from })
}

async function openDeviceList(page) {
  await clickAt(page, '.sidebar-item[data-index="2"]')
}

async function showTab(page, tab) {
  await clickTestId(page, `screen-tab-${tab}`)
  await waitFor(() => page.$(byTestId(`${tab}-tab`)), { what: `the ${tab} tab` })
}

// ---------------------------------------------------------------------------
// The run

async function measureRuntime(musicFile) {
  const harness = await Harness.create({ name: 'bench-runtime' })
  const rig = new Rig(harness)
  const figures = {}
  const stops = []
  try {
    rig.installCompanion()
    await harness.startHost()
    // Playwright lets go of the page for every window: while attached it
    // keeps the page counted as seen, hidden or not.
    const measure = async (key, label) => {
      await harness.detach()
      await sleep(SETTLE_S * 1000)
      figures[key] = await rig.window(WINDOW_S)
      printWindow(label, figures[key])
    }

    printWindowHeader()
    // The dashboard against a device page both at rest: the start's sixteen
    // connections and their notices are over before either window.
    await rig.allConnected()
    await sleep(NOTICES_GONE_MS)
    await measure('dashboardShown', 'dashboard shown')
    await hideMain(harness)
    await measure('dashboardHidden', 'dashboard hidden to the tray')
    await showMain(harness)

    let page = await harness.attach()
    await openDeviceList(page)
    await backToCard(page, DEVICE_PAGE.serial)
    await clickCard(page, DEVICE_PAGE.serial, devicePage(DEVICE_PAGE.productId))
    await measure('devicePageShown', 'device page shown (no streams)')

    page = await harness.attach()
    await backToCard(page, STRIP.serial)
    await clickCard(page, STRIP.serial, byTestId('screen-light-page'))
    await showTab(page, 'capture')
    await measure('captureShown', 'capture tab shown, still screen')
    const stopPainter = startScreenPainter(harness.display)
    stops.push(stopPainter)
    await measure('captureChangingShown', 'capture tab shown, changing screen')
    stopPainter()

    await harness.detach()
    await hideMain(harness)
    figures.captureHiddenMinutes = []
    for (let minute = 1; minute <= HIDDEN_MINUTES; minute += 1) {
      // The first window starts right after the hiding, the rest follow on.
      const window = await rig.window(WINDOW_S)
      figures.captureHiddenMinutes.push(window)
      printWindow(`capture tab hidden, still screen, window ${minute}`, window)
    }
    figures.captureHidden = figures.captureHiddenMinutes[0]
    stops.push(startScreenPainter(harness.display))
    await measure('captureChangingHidden', 'capture tab hidden, changing screen')
    stops.pop()()

    await showMain(harness)
    page = await harness.attach()
    await showTab(page, 'music')
    await measure('musicSilentShown', 'music tab shown, silence')
    if (musicFile) {
      stops.push(startMusic(musicFile))
      await measure('musicShown', 'music tab shown, music playing')
      await hideMain(harness)
      await measure('musicHidden', 'music tab hidden, music playing')
      stops.pop()()
    } else {
      await hideMain(harness)
    }
    await measure('musicSilentHidden', 'music tab hidden, silence')
    const code = await harness.stopHost()
    if (code !== 0) console.log(`(the host ended with ${code})`)
    return figures
  } finally {
    for (const stop of stops) stop()
    await harness.close()
  }
}

/**
 * The monitor's one request a second by itself, the tray's floor in this
 * engine: the companion and the trivial page, never shown, that GETs /metrics
 * once a second; the CPU of both over one window, and the requests answered.
 * Runs after the host has ended, which ends its own companion.
 */
async function measureOneRequestASecond() {
  const { process: xvfb, display } = await startDisplay()
  const companion = spawnTracked(BUILT_COMPANION, [], { stdio: 'ignore' })
  let trivial
  let browser
  try {
    trivial = await startTrivialPage(display, ['--poll', METRICS_URL, '--hidden'])
    await sleep(ENGINE_STARTED_MS + SETTLE_S * 1000)
    const tree = () => processTree(trivial.child.pid, companion.pid)
    const atStart = tree()
    const cpuBefore = cpuSeconds(atStart)
    const from = Date.now()
    await sleep(WINDOW_S * 1000)
    const to = Date.now()
    const cpu = cpuSince(cpuBefore, [...new Set([...atStart, ...tree()])])
    const connected = await connectTrivialPage(trivial.port)
    browser = connected.browser
    const answered = await connected.page.evaluate(
      ([start, end]) =>
        performance
          .getEntriesByType('resource')
          .filter((entry) => entry.responseEnd > 0)
          .map((entry) => performance.timeOrigin + entry.startTime)
          .filter((at) => at >= start && at < end).length,
      [from, to],
    )
    const elapsed = (to - from) / 1000
    const window = { cpuPercent: (100 * cpu) / elapsed, requestsPerSecond: answered / elapsed }
    console.log('')
    console.log(
      `trivial page never shown, one GET of /metrics a second, with the companion: ` +
        `${num(window.cpuPercent, 2)} % of a core, ${num(window.requestsPerSecond, 2)} answers/s`,
    )
    return window
  } finally {
    await browser?.close().catch(() => {})
    await trivial?.stop()
    for (const child of [companion, xvfb]) {
      stopChild(child)
      await waitExit(child).catch(() => {})
    }
  }
}

/** First paint and tree PSS of the host and of the trivial page, start by start. */
async function measureStarts() {
  const host = []
  const trivial = []
  console.log('')
  console.log(
    'start  host first paint ms  host tree PSS MiB  trivial first paint ms  trivial tree PSS MiB',
  )
  for (let index = 1; index <= STARTS; index += 1) {
    const harness = await Harness.create({ name: 'bench-start' })
    try {
      new Rig(harness).installCompanion()
      const hostStart = await measureHostStart(harness, { settleMs: SETTLE_AFTER_PAINT_MS })
      await harness.stopHost()
      const trivialStart = await measureTrivialPage(harness.display, {
        settleMs: SETTLE_AFTER_PAINT_MS,
      })
      host.push(hostStart)
      trivial.push(trivialStart)
      console.log(
        `${String(index).padStart(5)}  ${num(hostStart.firstPaintMs, 0, 19)}  ${num(hostStart.pssMiB, 0, 17)}  ` +
          `${num(trivialStart.firstPaintMs, 0, 22)}  ${num(trivialStart.pssMiB, 0, 20)}`,
      )
    } finally {
      await harness.close()
    }
  }
  const of = (list, key) => median(list.map((entry) => entry[key]))
  return {
    hostPaintMs: of(host, 'firstPaintMs'),
    trivialPaintMs: of(trivial, 'firstPaintMs'),
    hostPssMiB: of(host, 'pssMiB'),
    trivialPssMiB: of(trivial, 'pssMiB'),
  }
}

// ---------------------------------------------------------------------------
// Printing

const num = (value, digits, width = 0) =>
  value === undefined || !Number.isFinite(value)
    ? 'n/a'.padStart(width)
    : value.toFixed(digits).padStart(width)

function printWindowHeader() {
  console.log('')
  console.log(
    `${'window'.padEnd(46)}  CPU % of a core  Xvfb % of a core  reports/s/device  edge frames/s`,
  )
}

function printWindow(label, window) {
  console.log(
    `${label.padEnd(46)}  ${num(window.cpuPercent, 2, 15)}  ${num(window.xvfbPercent, 2, 16)}  ` +
      `${num(window.reportsPerDevice, 2, 16)}  ${num(window.edgeFrames, 2, 13)}`,
  )
}

function ratio(label, value, goal = '') {
  console.log(`${label.padEnd(58)} ${num(value, 2, 8)}   ${goal}`)
}

function printRatios(f, start, oneRequest) {
  const cpu = (key) => f[key]?.cpuPercent
  const per = (a, b) => (a === undefined || b === undefined ? undefined : a / b)
  const minute = (n) => f.captureHiddenMinutes[n - 1]
  const last = f.captureHiddenMinutes.length
  console.log('')
  console.log('ratios (each to its anchor in this run)')
  ratio(
    'hidden to the tray (dashboard): % of a core',
    cpu('dashboardHidden'),
    `goal < ${GOALS.trayCpuPercent}`,
  )
  ratio(
    'hidden to the tray / one GET a second in the trivial page',
    per(cpu('dashboardHidden'), oneRequest?.cpuPercent),
    `(that request alone: ${num(oneRequest?.cpuPercent, 2)} % of a core)`,
  )
  ratio(
    'dashboard shown / device page shown',
    per(cpu('dashboardShown'), cpu('devicePageShown')),
    `goal <= ${GOALS.dashboardPerDevicePage}`,
  )
  ratio('dashboard shown / dashboard hidden', per(cpu('dashboardShown'), cpu('dashboardHidden')))
  const streams = [
    ['capture tab, still screen', 'captureShown', 'captureHidden', true],
    ['capture tab, changing screen', 'captureChangingShown', 'captureChangingHidden', false],
    ['music tab, silence', 'musicSilentShown', 'musicSilentHidden', true],
    ['music tab, music playing', 'musicShown', 'musicHidden', false],
  ]
  for (const [label, shown, hidden, hasGoal] of streams) {
    ratio(`${label}: shown / device page shown`, per(cpu(shown), cpu('devicePageShown')))
    ratio(
      `${label}: shown / hidden`,
      per(cpu(shown), cpu(hidden)),
      hasGoal ? `goal <= ${GOALS.streamShownPerHidden}` : '(beside the goal)',
    )
  }
  const shownReports = median(
    [f.dashboardShown, f.devicePageShown, f.captureShown].map((w) => w.reportsPerDevice),
  )
  const shownEdges = f.captureShown.edgeFrames
  console.log(
    `shown: ${num(shownReports, 2)} hardware-data reports/s per device, ${num(shownEdges, 2)} edge frames/s`,
  )
  ratio(
    'reports hidden, window 1 / shown',
    per(minute(1).reportsPerDevice, shownReports),
    `goal >= ${GOALS.hiddenReportsPerShown}`,
  )
  ratio(
    `reports hidden, window ${last} / shown`,
    per(minute(last).reportsPerDevice, shownReports),
    `goal >= ${GOALS.hiddenReportsPerShown}`,
  )
  ratio(
    'edge frames hidden, window 1 / shown',
    per(minute(1).edgeFrames, shownEdges),
    'goal: the shown rate (1)',
  )
  ratio(
    `edge frames hidden, window ${last} / shown`,
    per(minute(last).edgeFrames, shownEdges),
    'goal: the shown rate (1)',
  )
  if (start) {
    ratio(
      `first paint / trivial page (${num(start.hostPaintMs, 0)} / ${num(start.trivialPaintMs, 0)} ms)`,
      per(start.hostPaintMs, start.trivialPaintMs),
      `goal <= ${GOALS.startPerTrivial}`,
    )
    ratio(
      `tree PSS / trivial page (${num(start.hostPssMiB, 0)} / ${num(start.trivialPssMiB, 0)} MiB)`,
      per(start.hostPssMiB, start.trivialPssMiB),
      `goal <= ${GOALS.startPerTrivial}`,
    )
  }
}

async function main() {
  console.log(`host: ${HOST_PATH}`)
  console.log(`trivial page: ${TRIVIAL_PAGE_PATH}`)
  console.log(
    `windows of ${WINDOW_S} s (each after ${SETTLE_S} s to settle), ${HIDDEN_MINUTES} hidden in a row; ` +
      `${STARTS} start(s) of each for the start figures; ${os.cpus().length} cores, load ${os.loadavg()[0].toFixed(1)}`,
  )
  let musicFile
  if (process.env.PULSE_SERVER) {
    musicFile = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'veltramonde-music-')), 'music.wav')
    writeMusic(musicFile)
  } else {
    console.log('no PULSE_SERVER (run under scripts/with-test-servers): no figures with music')
  }
  try {
    const figures = await measureRuntime(musicFile)
    const oneRequest = await measureOneRequestASecond()
    const start = await measureStarts()
    printRatios(figures, start, oneRequest)
  } finally {
    if (musicFile) fs.rmSync(path.dirname(musicFile), { recursive: true, force: true })
  }
}

main().catch((error) => {
  console.error(error)
  process.exitCode = 1
})
