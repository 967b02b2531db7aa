// The host as a desktop program under a real window manager (openbox): the
// zoom stays at 1, a minimised window comes back, a renderer that dies is
// replaced, the autostart switch writes the entry that starts the launcher,
// a signal ends the host through its exit, companion included, and the
// window opens with its title bar on the screen and comes back from the tray
// where it was, on a screen smaller than the window and on a large one.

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

// --- the window's place on the screen ------------------------------------------

const CLIENT = { width: 1450, height: 850 }

const numbers = (text) => (text.match(/-?\d+/g) ?? []).map(Number)

/** The window manager's work area: the part of the screen that windows may use. */
function workArea(display) {
  const [left, top, width, height] = numbers(
    xTool('xprop', ['-root', '_NET_WORKAREA'], display).split('=')[1] ?? '',
  )
  return { left, top, width, height }
}

/**
 * Where the client area and the frame around it are on the screen, read from
 * X: the client window's absolute position and size, and the frame's extents
 * that the window manager set on it.
 */
function placeOf(display, id) {
  const info = xTool('xwininfo', ['-id', String(id)], display)
  const field = (name) => Number(info.match(new RegExp(`${name}:\\s+(-?\\d+)`))?.[1])
  const extents = xTool('xprop', ['-id', String(id), '_NET_FRAME_EXTENTS'], display)
  const [left, right, top, bottom] = numbers(extents.split('=')[1] ?? '')
  const client = {
    x: field('Absolute upper-left X'),
    y: field('Absolute upper-left Y'),
    width: field('Width'),
    height: field('Height'),
  }
  return {
    viewable: /Map State: IsViewable/.test(info),
    client,
    margins: { left, right, top, bottom },
    frame: {
      x: client.x - left,
      y: client.y - top,
      width: client.width + left + right,
      height: client.height + top + bottom,
    },
  }
}

/** The place of the visible window once the window manager has framed it and it holds still. */
async function settledPlace(display, id, what) {
  let last
  return waitFor(
    async () => {
      const now = placeOf(display, id)
      const framed = now.viewable && Number.isFinite(now.margins.top) && now.margins.top > 0
      const still = framed && JSON.stringify(now) === JSON.stringify(last)
      last = now
      if (!still) await sleep(150)
      return still ? now : undefined
    },
    { what: `${what}: the window framed and still (last seen ${JSON.stringify(last)})` },
  )
}

const near = (actual, expected, slack) => Math.abs(actual - expected) <= slack

for (const screen of [
  { width: 1366, height: 768 },
  { width: 1920, height: 1080 },
]) {
  const fits = screen.width >= 1920
  describe(
    `the window on a ${screen.width} × ${screen.height} screen`,
    { timeout: 300_000 },
    () => {
      /** @type {Harness} */
      let own
      let display = ''
      let id = 0

      before(async () => {
        own = await Harness.create({
          name: 'window-place',
          interfaces: [NIXIE],
          windowManager: true,
          screen: `${screen.width}x${screen.height}`,
        })
        display = own.display
        await own.startHost()
        const ids = await waitFor(
          () =>
            xTool('xdotool', ['search', '--onlyvisible', '--name', '^VELTRAMONDE$'], display)
              .split('\n')
              .filter(Boolean)
              .map(Number),
          { what: 'the window VELTRAMONDE' },
        )
        assert.equal(ids.length, 1, `one visible window VELTRAMONDE, found ${ids}`)
        id = ids[0]
      })

      after(async () => {
        await own?.close()
      })

      test('opens at its size with the title bar on the screen, centred where it fits', async () => {
        const area = workArea(display)
        assert.deepEqual(
          area,
          { left: 0, top: 0, ...screen },
          'no panel takes a part of the screen',
        )
        const { client, frame, margins } = await settledPlace(display, id, 'at start')
        assert.deepEqual({ width: client.width, height: client.height }, CLIENT)
        const onEachAxis = [
          ['x', 'width', 'left', margins.left + margins.right],
          ['y', 'height', 'top', margins.top + margins.bottom],
        ]
        for (const [axis, length, start, frameMargins] of onEachAxis) {
          if (frame[length] > area[length]) {
            assert.equal(frame[axis], area[start], `${axis}: the frame starts at the work area`)
          } else {
            // Centred: the gaps before and after the frame are equal, to within
            // the frame's own margins (unknown until the window manager framed it).
            const before = frame[axis] - area[start]
            const after = area[start] + area[length] - (frame[axis] + frame[length])
            assert.ok(before >= 0 && after >= 0, `${axis}: the frame lies inside the work area`)
            assert.ok(
              Math.abs(before - after) <= frameMargins + 1,
              `${axis}: centred, gaps ${before} and ${after}`,
            )
          }
        }
        assert.equal(
          fits,
          frame.width <= area.width && frame.height <= area.height,
          'the frame fits the large screen only',
        )
        assert.ok(
          frame.y >= 0 && frame.y + margins.top <= area.height,
          'the title bar is on the screen',
        )
      })

      test('comes back from the tray where it was, round trip after round trip', async () => {
        if (fits) {
          // Moved by its title bar first: it comes back where the user put it.
          const { frame, margins } = await settledPlace(display, id, 'before the drag')
          const grip = { x: frame.x + 300, y: frame.y + Math.floor(margins.top / 2) }
          x11(display, 'mousemove', '--sync', grip.x, grip.y, 'mousedown', '1')
          for (let step = 1; step <= 10; step += 1) {
            x11(display, 'mousemove', '--sync', grip.x - 13 * step, grip.y + 7 * step)
            await sleep(30)
          }
          x11(display, 'mouseup', '1')
          const moved = await settledPlace(display, id, 'after the drag')
          assert.deepEqual(
            [moved.frame.x, moved.frame.y],
            [frame.x - 130, frame.y + 70],
            'the drag moved the window',
          )
        }
        for (let round = 1; round <= 4; round += 1) {
          const what = `round trip ${round}`
          const was = await settledPlace(display, id, `${what}, before`)
          const from = own.host.lines.length
          closeByHand(display, id, was)
          await own.waitHook('window main hidden', { from })
          await waitFor(() => !placeOf(display, id).viewable, { what: `${what}: hidden` })

          const shown = own.host.lines.length
          own.command('tray showWindows')
          assert.equal(
            await waitFor(() => own.host.lines.slice(shown).find((l) => shownHook.test(l)), {
              what: `${what}: the shown hook`,
            }),
            'hook: window main shown',
          )
          const back = await settledPlace(display, id, `${what}, after`)
          for (const part of ['client', 'frame']) {
            const moved = `${what}: the ${part} from ${JSON.stringify(was[part])} to ${JSON.stringify(back[part])}`
            assert.ok(
              near(back[part].x, was[part].x, 2) && near(back[part].y, was[part].y, 2),
              moved,
            )
            assert.deepEqual(
              [back[part].width, back[part].height],
              [was[part].width, was[part].height],
              moved,
            )
          }
        }
      })
    },
  )
}

/** xdotool on the display; numbers become arguments. */
function x11(display, ...args) {
  return xTool('xdotool', args.map(String), display)
}

/**
 * Closes the window as a user does: with the close button at the right end
 * of the title bar where that is on the screen, else (the window is wider
 * than the screen) with the window manager's Alt+F4 on the focused window.
 */
function closeByHand(display, id, { client, frame, margins }) {
  const button = {
    x: frame.x + frame.width - margins.right - Math.floor(margins.top / 2),
    y: frame.y + Math.floor(margins.top / 2),
  }
  const screenWidth = workArea(display).width
  if (button.x < screenWidth) {
    // The pointer comes from elsewhere, as a user's does: openbox takes no
    // click on a button of a frame that was mapped under a pointer standing still.
    x11(display, 'mousemove', '--sync', client.x + 400, client.y + 400)
    x11(display, 'mousemove', '--sync', button.x, button.y, 'click', '1')
  } else {
    x11(display, 'windowactivate', '--sync', id)
    x11(display, 'key', 'alt+F4')
  }
}
