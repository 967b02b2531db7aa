// The real companion, started by the host, while 200 clients hold connections
// to it from the moment it listens, each sending its request head one byte
// every 0.5 s and opening a new connection whenever the companion closes one:
// the page's poll is still answered, and the dashboard shows the companion's
// first readings within 3 s of the page's start; the host's exit ends it.

import assert from 'node:assert/strict'
import net from 'node:net'
import path from 'node:path'
import { after, before, describe, test } from 'node:test'
import { Harness, REPO_ROOT, byTestId, screenshot, textOf, waitFor } from '../harness.mjs'

const METRICS_PORT = 7117
const SLOW_CLIENTS = 200
const FIRST_READINGS_LIMIT_MS = 3000
const SENSOR_ROOT = path.join(REPO_ROOT, 'native/companion/tests/fixtures/desktop')

/** Whether something accepts connections on the companion's port. */
function listening() {
  return new Promise((resolve) => {
    const probe = net.connect({ host: '127.0.0.1', port: METRICS_PORT })
    probe.once('connect', () => {
      probe.destroy()
      resolve(true)
    })
    probe.once('error', () => resolve(false))
  })
}

/** The slow clients; `stop()` ends them. */
function besiege() {
  const head = 'GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: '
  const sockets = new Set()
  let stopped = false
  let reopened = 0
  const open = () => {
    if (stopped) return
    const socket = net.connect({ host: '127.0.0.1', port: METRICS_PORT })
    let sent = 0
    const dribble = setInterval(() => {
      socket.write(sent < head.length ? head[sent] : 'x')
      sent += 1
    }, 500)
    sockets.add(socket)
    socket.on('error', () => {})
    socket.on('close', () => {
      clearInterval(dribble)
      sockets.delete(socket)
      if (!stopped) reopened += 1
      open()
    })
  }
  for (let i = 0; i < SLOW_CLIENTS; i++) open()
  return {
    get reopened() {
      return reopened
    },
    get open() {
      return sockets.size
    },
    stop() {
      stopped = true
      for (const socket of sockets) socket.destroy()
    },
  }
}

describe('the dashboard while slow clients hold the companion', { timeout: 120_000 }, () => {
  /** @type {Harness} */
  let harness
  /** @type {import('playwright-core').Page} */
  let page
  /** @type {ReturnType<typeof besiege> | undefined} */
  let siege

  before(async () => {
    harness = await Harness.create({
      name: 'companion-siege',
      companion: true,
      sensorRoot: SENSOR_ROOT,
    })
  })

  after(async () => {
    siege?.stop()
    // Through the host's exit, which ends the companion: the journeys after
    // this one need the port.
    if (harness?.host) await harness.stopHost().catch(() => {})
    await harness?.close()
  })

  test('shows the first readings within 3 s of the page', async () => {
    const started = harness.startHost()
    // The host starts the companion before it loads the page.
    await waitFor(listening, { limitMs: 30_000, everyMs: 20, what: 'the companion to listen' })
    siege = besiege()
    ;({ page } = await started)
    const pageReady = Date.now()
    const expected = { 'cpu-name': 'Example Core X5 4000', 'mainboard-model': 'EXAMPLE B650M' }
    await waitFor(
      async () => {
        for (const [id, want] of Object.entries(expected)) {
          if ((await textOf(page, byTestId(id))) !== want) return false
        }
        return true
      },
      { limitMs: FIRST_READINGS_LIMIT_MS, everyMs: 50, what: "the companion's first readings" },
    ).catch(async (error) => {
      await screenshot(page, 'companion-siege-failed')
      throw error
    })
    const shownAfter = Date.now() - pageReady
    console.log(
      `# first readings ${shownAfter} ms after the page; ${siege.open} slow clients open, ${siege.reopened} reopened`,
    )
    assert.ok(siege.open > SLOW_CLIENTS / 2, `only ${siege.open} slow clients held a connection`)
    assert.equal(await textOf(page, byTestId('cpu-temperature')), '52°C')
  })

  test("the host's exit ends the companion it started, slow clients and all", async () => {
    siege?.stop()
    assert.equal(await harness.stopHost(), 0)
    await waitFor(async () => !(await listening()), {
      limitMs: 10_000,
      what: 'port 7117 to be free once the host has exited',
    })
  })
})
