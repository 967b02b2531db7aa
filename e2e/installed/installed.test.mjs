// The installed copy: `cmake --install` into a temp prefix (scripts/test
// makes it and names it in VELTRAMONDE_INSTALL_PREFIX; VELTRAMONDE_HOST is its
// bin/veltramonde). Started through its command, it takes its resource folder
// from its own folder: it starts the companion from resources/, finds the
// built-in animations in images/ and the installer's language file beside
// itself, writes its log to resources/logs/ or, where its folder cannot be
// written, to the user's data folder, and a second start of the command, of
// the menu entry or of the autostart entry hands over to the running instance.

import assert from 'node:assert/strict'
import { spawnSync } from 'node:child_process'
import fs from 'node:fs'
import path from 'node:path'
import { after, before, describe, test } from 'node:test'
import { HOST_PATH, Harness, byTestId, clickAt, clickTestId, waitFor } from '../harness.mjs'
import { clickCard, lampFrameReports, reportsOf, waitForCard } from '../pages.mjs'

const PREFIX = process.env.VELTRAMONDE_INSTALL_PREFIX ?? path.resolve(HOST_PATH, '../..')
const APP_DIR = path.join(PREFIX, 'lib/veltramonde')
const OWN_LOG = path.join(APP_DIR, 'resources/logs/app.log')
const LAMP = 'SIMF0010012'
const LANGUAGE_FILE = path.join(APP_DIR, 'install_lang.txt')

/** @type {Harness} */
let harness
/** @type {import('playwright-core').Page} */
let page

const nativeCall = (name, args = {}) =>
  page.evaluate(({ name, args }) => window.__native.invoke(name, args), { name, args })

/** The log file where the application folder cannot be written (the user's data folder). */
const fallbackLog = () => path.join(harness.root, 'data', 'Tessivo Client', 'logs', 'app.log')

const readIfThere = (file) => (fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : undefined)

/** The executables of this user's running processes. */
function runningExecutables() {
  return fs
    .readdirSync('/proc')
    .filter((entry) => /^\d+$/.test(entry))
    .map((pid) => {
      try {
        return fs.readlinkSync(`/proc/${pid}/exe`)
      } catch {
        return undefined
      }
    })
    .filter(Boolean)
}

const companionRuns = () =>
  runningExecutables().includes(path.join(APP_DIR, 'resources/RirerozoRezoduvAduriva'))

/**
 * A command prefix that runs what follows in a mount namespace of its own in
 * which the application folder is mounted read-only: permission bits do not
 * stop root (or a user namespace's root, as in e2e/run without root), a
 * read-only mount stops everyone. Without the right to mount, an unprivileged
 * user gets a user namespace of its own that keeps its user id.
 */
function readOnlyAppFolder() {
  const remount = ['sh', '-c', 'mount --bind -o ro "$0" "$0" && exec "$@"', APP_DIR]
  const canMount = spawnSync('unshare', ['-m', 'true']).status === 0
  return [...(canMount ? ['unshare', '-m'] : ['unshare', '-m', '-c']), ...remount]
}

/** The command an XDG desktop entry starts, for an Exec of one quoted argument. */
function execProgram(entryText) {
  const value = entryText.match(/^Exec=(.*)$/m)?.[1]
  assert.ok(value, `an Exec key in\n${entryText}`)
  const unescaped = value.replaceAll('\\\\', '\\').replaceAll('%%', '%')
  const quoted = unescaped.match(/^"((?:[^"\\]|\\.)*)"$/)
  assert.ok(quoted, `one quoted argument: ${value}`)
  return quoted[1].replace(/\\(.)/g, '$1')
}

/** A warning of the page reaches `file`. */
async function logsTo(file, marker) {
  assert.equal(await nativeCall('log_from_frontend', { level: 'warn', message: marker }), null)
  await waitFor(() => readIfThere(file)?.includes(`[WARN] [frontend] ${marker}\n`), {
    what: `"${marker}" in ${file}`,
  })
}

/** A second start of `program` ends at once and shows the hidden window of the instance. */
async function handsOver(program) {
  const from = harness.host.lines.length
  harness.command('close main')
  await harness.waitHook('window main hidden', { from })
  const second = await harness.secondStart([], { program })
  assert.equal(second.code, 0, `${program}: ${second.output.join('\n')}`)
  await harness.waitHook('window main shown', { from })
}

/**
 * The number of images in a GIF, read from its blocks (header, logical
 * screen, colour table, then extension and image blocks up to the trailer).
 */
function gifImageCount(bytes) {
  const skipSubBlocks = (at) => {
    while (bytes[at] !== 0) at += bytes[at] + 1
    return at + 1
  }
  const colourTable = (flags) => (flags & 0x80 ? 3 * 2 ** ((flags & 7) + 1) : 0)
  let at = 13 + colourTable(bytes[10])
  let images = 0
  for (;;) {
    const block = bytes[at]
    if (block === 0x3b || block === undefined) return images
    if (block === 0x21) {
      at = skipSubBlocks(at + 2)
    } else if (block === 0x2c) {
      images += 1
      at = skipSubBlocks(at + 10 + colourTable(bytes[at + 9]) + 1)
    } else {
      throw new Error(`unexpected GIF block ${block} at ${at}`)
    }
  }
}

describe('the installed copy', { timeout: 240_000 }, () => {
  before(async () => {
    assert.ok(fs.existsSync(path.join(APP_DIR, 'veltramonde-host')), `an installation in ${PREFIX}`)
    // What the Windows installer writes; this journey plays the installer.
    fs.writeFileSync(LANGUAGE_FILE, 'fr-Fr\n')
    harness = await Harness.create({ name: 'installed', ownResourceFolder: true })
    page = (await harness.startHost()).page
  })

  after(async () => {
    await harness?.close()
    fs.rmSync(LANGUAGE_FILE, { force: true })
    fs.rmSync(path.dirname(OWN_LOG), { recursive: true, force: true })
  })

  test('the command starts the host of the application folder, which starts its companion', async () => {
    assert.equal(
      fs.readlinkSync(`/proc/${harness.host.process.pid}/exe`),
      path.join(APP_DIR, 'veltramonde-host'),
      'bin/veltramonde became the host beside the launcher',
    )
    await waitFor(companionRuns, { what: 'the companion from resources/' })
    const metrics = await waitFor(
      async () => {
        const answer = await fetch('http://127.0.0.1:7117/metrics')
        return answer.ok && (await answer.json())
      },
      { what: "the companion's /metrics" },
    )
    assert.ok(Array.isArray(metrics.data?.cpu), JSON.stringify(metrics).slice(0, 200))
  })

  test('its log is resources/logs/app.log in the application folder', async () => {
    await logsTo(OWN_LOG, 'the first start')
    assert.equal(readIfThere(fallbackLog()), undefined, 'nothing in the fallback place')
  })

  test('the language file beside the executable sets the first language', async () => {
    assert.equal(await nativeCall('read_install_lang'), 'fr-Fr\n')
    const stored = await waitFor(() =>
      page.evaluate(() => JSON.parse(localStorage.getItem('settings') ?? '{}').language),
    )
    assert.equal(stored, 'fr-Fr')
  })

  test('a built-in animation from images/ goes to the lamp', async () => {
    const installed = fs.readFileSync(path.join(APP_DIR, 'images/2.gif'))
    const frames = gifImageCount(installed)
    assert.ok(frames >= 2, `an animation, ${frames} frame(s)`)

    await clickAt(page, '.sidebar-item[data-index="2"]')
    await waitForCard(page, LAMP)
    await reportsOf(harness, LAMP, () => clickCard(page, LAMP, byTestId('dot-matrix-page')), {
      count: 1,
    })
    await clickTestId(page, 'matrix-tab-theme')
    await clickTestId(page, 'matrix-gif-2')
    await waitFor(() => page.$(`${byTestId('matrix-gif-2')}.is-selected`), { what: 'tile 2' })
    await waitFor(
      () =>
        page.evaluate(
          (s) => document.querySelector(s)?.disabled === false,
          byTestId('matrix-send'),
        ),
      { what: 'an enabled send button' },
    )
    // The same file's frames, decoded from its bytes without the folder lookup.
    const decoded = await nativeCall('parse_gif_from_base64', {
      base64Data: installed.toString('base64'),
      width: 40,
      height: 8,
    })
    assert.equal(decoded.length, frames)
    const expected = decoded.flatMap((frame, index) => lampFrameReports(index, frame.pixels))
    const sent = await reportsOf(harness, LAMP, () => clickTestId(page, 'matrix-send'), {
      count: expected.length,
      limitMs: 30_000,
    })
    assert.deepEqual(
      sent.map((report) => report.data),
      expected,
    )
  })

  test('a second start of the command, the menu entry and the autostart entry hands over', async () => {
    await handsOver(HOST_PATH)

    const menuEntry = fs.readFileSync(
      path.join(PREFIX, 'share/applications/veltramonde.desktop'),
      'utf8',
    )
    assert.equal(execProgram(menuEntry), path.join(PREFIX, 'bin/veltramonde'))
    await handsOver(execProgram(menuEntry))

    assert.equal(await nativeCall('enable_autostart'), '开机自启（管理员）已启用')
    const autostart = fs.readFileSync(
      path.join(harness.root, 'config/autostart/VELTRAMONDE.desktop'),
      'utf8',
    )
    assert.equal(execProgram(autostart), path.join(APP_DIR, 'veltramonde'))
    await handsOver(execProgram(autostart))
    assert.equal(await nativeCall('disable_autostart'), '开机自启已禁用')
  })

  test('with its folder read-only it logs to the user data folder and still hands over', async () => {
    const ownLogBefore = readIfThere(OWN_LOG)
    assert.equal(await harness.stopHost(), 0)
    await waitFor(() => !companionRuns(), { what: 'the companion to end with the host' })

    const readOnly = readOnlyAppFolder()
    const probe = spawnSync(readOnly[0], [
      ...readOnly.slice(1),
      'sh',
      '-c',
      'mkdir -p "$0/resources/logs" && : >"$0/resources/logs/probe"',
      APP_DIR,
    ])
    assert.notEqual(probe.status, 0, 'the folder can be written after all')

    page = (await harness.startHost({ via: readOnly })).page
    await logsTo(fallbackLog(), 'the read-only start')
    assert.equal(readIfThere(OWN_LOG), ownLogBefore, 'the read-only log was left alone')
    await waitFor(companionRuns, { what: 'the companion from the read-only folder' })
    await handsOver(HOST_PATH)
    assert.equal(await harness.stopHost(), 0)
  })
})
