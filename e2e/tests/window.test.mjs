// The host as a desktop program under a real window manager (openbox): the
// zoom stays at 1, a minimised window comes back, a renderer that dies is
// replaced, the autostart switch writes the entry that starts the launcher,
// and a signal ends the host through its exit, companion included.

import assert from 'node:assert/strict'
import fs from 'node:fs'
import path from 'node:path'
import { after, before, describe, test } from 'node:test'
import {
  HOST_PATH,
  Harness,
  clickAt,
  simulatedInterface,
  sleep,
  spawnTracked,
  waitExit,
  waitFor,
  xTool,
} from '../harness.mjs'

const NIXIE = simulatedInterface({
  vid: 12386,
  pid: 18178,
  serial: 'E2E-WINDOW-1',
  product: 'QV-RGB-NIXIE',
})

/** @type {Harness} */
let harness
/** @type {import('playwright-core').Page} */
let page

// --- processes, read from /proc ----------------------------------------------

function commandLine(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').filter(Boolean)
  } catch {
    return []
  }
}

function parentOf(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8')
    return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1])
  } catch {
    return 0
  }
}

const processIds = () =>
  fs
    .readdirSync('/proc')
    .filter((name) => /^\d+$/.test(name))
    .map(Number)

function descendsFrom(pid, ancestor) {
  for (let at = pid; at > 1; at = parentOf(at)) if (at === ancestor) return true
  return false
}

const isZygote = (pid) => commandLine(pid).includes('--type=zygote')

/**
 * The web engine's renderer processes below the host: without the sandbox a
 * renderer is a fork of the zygote and keeps the zygote's command line.
 */
function renderersOf(hostPid) {
  return processIds().filter(
    (pid) => isZygote(pid) && isZygote(parentOf(pid)) && descendsFrom(pid, hostPid),
  )
}

/** The processes running this journey's copy of the companion. */
const companions = () => processIds().filter((pid) => commandLine(pid)[0] === harness.companionPath)

// --- the window, read through X ----------------------------------------------

const x = (tool, ...args) => xTool(tool, args, harness.display)

function mainWindowId() {
  const ids = x('xdotool', 'search', '--onlyvisible', '--name', '^VELTRAMONDE$')
    .split('\n')
    .filter(Boolean)
    .map(Number)
  assert.equal(ids.length, 1, `one visible window VELTRAMONDE, found ${ids}`)
  return ids[0]
}

/** What the window manager and the X server say about the window. */
function windowState(id) {
  return {
    state: x('xprop', '-id', String(id), 'WM_STATE').match(/window state: (\w+)/)?.[1],
    map: x('xwininfo', '-id', String(id)).match(/Map State: (\w+)/)?.[1],
    active:
      Number(x('xprop', '-root', '_NET_ACTIVE_WINDOW').match(/window id # (0x[0-9a-f]+)/)?.[1]) ===
      id,
  }
}

const shownHook = /^hook: window main (shown|not shown)$/

describe('the host under a window manager', { timeout: 300_000 }, () => {
  /** @type {import('node:child_process').ChildProcess} */
  let leftover

  before(async () => {
    harness = await Harness.create({
      name: 'window',
      interfaces: [NIXIE],
      windowManager: true,
      companion: true,
    })
    // A companion that an earlier run left behind: the start leaves it alone,
    // the exit ends it with the companion of this run.
    leftover = spawnTracked(harness.companionPath, [], {
      env: harness.environment(),
      stdio: 'ignore',
    })
    await waitFor(() => companions().includes(leftover.pid), { what: 'the leftover companion' })
    ;({ page } = await harness.startHost())
  })

  after(async () => {
    await harness?.close()
  })

  test('Ctrl + wheel and Ctrl with +, - or 0 leave the zoom at 1', async () => {
    const zoom = () => page.evaluate(() => [window.innerWidth, window.devicePixelRatio])
    assert.deepEqual(await zoom(), [1450, 1])
    await page.evaluate(() => {
      window.__e2eWheels = 0
      window.addEventListener('wheel', (event) => {
        if (event.ctrlKey) window.__e2eWheels += 1
      })
    })

    // Through the remote debugging's input, then as real X events. The engine
    // may merge wheel steps that come quickly, so each way is only asked to
    // reach the page at all.
    const wheels = () => page.evaluate(() => window.__e2eWheels)
    await page.mouse.move(700, 400)
    await page.keyboard.down('Control')
    for (let step = 0; step < 5; step += 1) {
      await page.mouse.wheel(0, -120)
      await sleep(50)
    }
    for (const key of ['Equal', 'Shift+Equal', 'NumpadAdd', 'Minus', 'Digit0']) {
      await page.keyboard.press(key)
    }
    await page.keyboard.up('Control')
    const byDebugging = await waitFor(wheels, { what: 'Ctrl + wheel through remote debugging' })

    const id = mainWindowId()
    x('xdotool', 'mousemove', '--window', String(id), '700', '400')
    x('xdotool', 'keydown', 'ctrl', 'click', '--repeat', '5', '--delay', '50', '4', 'keyup', 'ctrl')
    x('xdotool', 'windowfocus', '--sync', String(id), 'key', 'ctrl+plus', 'ctrl+equal', 'ctrl+0')
    await waitFor(async () => (await wheels()) > byDebugging, {
      what: 'Ctrl + wheel as X events',
    })
    await sleep(500) // a zoom would have reached the page's layout by now
    assert.deepEqual(await zoom(), [1450, 1])
  })

  test('a minimised window comes back, shown and focused, by a second start and by Show Window', async () => {
    const id = mainWindowId()
    for (const restore of ['second start', 'Show Window']) {
      x('xdotool', 'windowminimize', '--sync', String(id))
      await waitFor(() => windowState(id).state === 'Iconic', { what: `${restore}: iconic` })
      assert.notEqual(windowState(id).map, 'IsViewable')

      const from = harness.host.lines.length
      if (restore === 'second start') {
        const second = await harness.secondStart()
        assert.equal(second.code, 0, second.output.join('\n'))
      } else {
        harness.command('tray showWindows')
      }
      const hook = await waitFor(
        () => harness.host.lines.slice(from).find((l) => shownHook.test(l)),
        {
          what: `${restore}: the shown hook`,
        },
      )
      assert.equal(hook, 'hook: window main shown', restore)
      await waitFor(() => windowState(id).active, {
        what: `${restore}: the window to get the focus`,
      })
      assert.deepEqual(
        windowState(id),
        { state: 'Normal', map: 'IsViewable', active: true },
        restore,
      )
    }
  })

  test('a renderer that dies is logged and the page comes back', async () => {
    await page.evaluate(() => {
      window.__e2eMark = 'the old document'
    })
    const renderers = renderersOf(harness.host.process.pid)
    assert.equal(renderers.length, 1, `one renderer below the host: ${renderers}`)
    const from = harness.host.lines.length
    process.kill(renderers[0], 'SIGKILL')
    await harness.waitHook('renderer ended main', { from })

    page = await harness.reconnect()
    assert.equal(await page.evaluate(() => window.__e2eMark), undefined, 'a new document')
    assert.equal(await page.evaluate(() => window.__native.invoke('plugin:app|version')), '2.4.9')
    assert.equal(renderersOf(harness.host.process.pid).length, 1)
    const log = fs.readFileSync(
      path.join(harness.root, 'resources', 'resources', 'logs', 'app.log'),
      'utf8',
    )
    assert.match(log, /\[ERROR\] \[qorv_client_lib\] 窗口 main 的页面渲染进程已结束/)
  })

  test('the autostart switch writes an entry that starts the launcher, and removes it', async () => {
    const entry = path.join(harness.root, 'config', 'autostart', 'VELTRAMONDE.desktop')
    const autostartSwitch = '[data-row="startup"] .el-switch'
    const isOn = () =>
      page.evaluate(
        (s) => document.querySelector(s)?.classList.contains('is-checked'),
        autostartSwitch,
      )
    await clickAt(page, '.sidebar-item[data-index="4"]')
    await waitFor(() => page.$(autostartSwitch), { what: 'the settings page' })
    assert.equal(await isOn(), false)

    await clickAt(page, autostartSwitch)
    await waitFor(() => fs.existsSync(entry), { what: 'the autostart entry' })
    await waitFor(isOn, { what: 'the switch to show on' })
    const exec = fs.readFileSync(entry, 'utf8').match(/^Exec=(.*)$/m)?.[1]
    assert.equal(exec, `"${fs.realpathSync(HOST_PATH)}"`)
    assert.equal(path.basename(fs.realpathSync(HOST_PATH)), 'veltramonde', 'the launcher')

    await clickAt(page, autostartSwitch)
    await waitFor(() => !fs.existsSync(entry), { what: 'the entry to go' })
    await waitFor(async () => !(await isOn()), { what: 'the switch to show off' })
  })

  test('SIGTERM, SIGINT and SIGHUP end the host through its exit, with every companion', async () => {
    assert.ok(companions().includes(leftover.pid), 'the start killed nothing')
    for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) {
      if (!harness.host) ({ page } = await harness.startHost())
      const run = harness.host
      await waitFor(() => companions().length > 0, { what: `${signal}: a companion` })
      process.kill(run.process.pid, signal)
      assert.equal(await waitExit(run.process), 0, `${signal}: the exit code`)
      assert.ok(run.lines.includes('hook: exit-requested 0'), `${signal}: the exit request`)
      assert.deepEqual(companions(), [], `${signal}: no companion left`)
      await harness.forgetHost()
    }
  })
})
