// The dashboard in the real host: a stand-in companion on 127.0.0.1:7117
// answers a fixed reading; the dashboard shows it, and every simulated device
// of the digit family receives its hardware-data report once a second, also
// after a fan is chosen on the dashboard, while the companion is down, while
// it accepts connections and never answers, and while the port sends an
// answer that inflates without bound.

import assert from 'node:assert/strict'
import { once } from 'node:events'
import fs from 'node:fs'
import http from 'node:http'
import net from 'node:net'
import path from 'node:path'
import { after, before, describe, test } from 'node:test'
import zlib from 'node:zlib'
import {
  Harness,
  ORIGIN,
  byTestId,
  clickTestId,
  defaultInterfaces,
  screenshot,
  textOf,
  waitFor,
} from '../harness.mjs'
import { processTree, startMemorySampler, treeMemory } from '../../native/bench/measure.mjs'

const METRICS_PORT = 7117

const sensor = (sensorName, value) => ({ sensorName, value })

/** The companion's answer: CPU at `cpuTemperature` °C, the rest fixed. */
function reading(cpuTemperature) {
  return {
    timestamp: Math.floor(Date.now() / 1000),
    data: {
      motherboard: [
        {
          hardwareName: 'E2E Board',
          fans: [sensor('CPU Fan', 900.4), sensor('Pump', 1500.6), sensor('Chassis', 0)],
        },
      ],
      gpu: [
        {
          hardwareName: 'E2E Graphics',
          temperature: { value: 61.2 },
          loads: [sensor('GPU Core', 40), sensor('D3D 3D', 72.5)],
          fans: [sensor('GPU Fan', 1234.6)],
        },
      ],
      memory: [{ load: [{ sensorName: 'Memory', total: 31.9, used: 10.04, free: 21.86 }] }],
      cpu: [
        {
          name: 'E2E Processor 3000',
          temperatures: [sensor('CPU Package', cpuTemperature)],
          logicalProcessors: [sensor('CPU Total', 37.6), sensor('CPU Core #1', 80)],
          powers: [sensor('CPU Package', 65.99)],
          clocks: [sensor('CPU Core #1', 4321), sensor('CPU Core #2', 4100)],
        },
      ],
    },
  }
}

// Serial numbers of the repository's simulated set, by product id.
const SERIAL = Object.fromEntries(
  defaultInterfaces().map((device) => [device.product_id, device.serial_number]),
)

/**
 * The report each model expects for the reading above: CPU 45 °C at 38 % and
 * 65 W, GPU 61 °C at 73 %, mainboard fans up to 1501 rpm, GPU fan 1235 rpm, and
 * `fan` the speed of the chosen fan source as two bytes.
 */
function expectedReports(cpuTemperature, fan) {
  const t = cpuTemperature
  return {
    18178: [1, 1, t, 38, ...fan],
    18181: [1, 1, t, 38, ...fan],
    18179: [1, 1, t, 38, 65],
    18180: [1, 1, t, 38, 65],
    18184: [1, 1, t, 38, 65],
    18182: [1, 1, t, 38, 61, 73, ...fan],
    18183: [1, 1, t, 38, 61, 73],
    18185: [1, 1, t, ...fan],
    18192: [1, 1, t, ...fan],
    18187: [1, 1, t],
    18188: [1, 1, t, 61, ...fan],
    18189: [1, 1, t, 61, 5, 221, 4, 211],
  }
}
const GPU_FAN = [4, 210] // 1234 rpm: the GPU's maximum, rounded down
const PUMP = [5, 221] // 1501 rpm: the pump, rounded
const WITHOUT_REPORT = [18177, 18186, 65281, 61441]

/** @type {Harness} */
let harness
/** @type {import('playwright-core').Page} */
let page
const companion = {
  answer: reading(45),
  /** @type {Buffer | undefined} gzipped bytes sent in place of the answer */
  bomb: undefined,
  bombsSent: [],
  requests: [],
  server: undefined,
}

/** `inflatedBytes` of zeros, gzipped: 1 GiB is about 1 MiB on the wire. */
async function gzipBomb(inflatedBytes) {
  const gzip = zlib.createGzip()
  const parts = []
  gzip.on('data', (part) => parts.push(part))
  const zeros = Buffer.alloc(1024 * 1024)
  for (let written = 0; written < inflatedBytes; written += zeros.length) {
    if (!gzip.write(zeros)) await once(gzip, 'drain')
  }
  gzip.end()
  await once(gzip, 'end')
  return Buffer.concat(parts)
}

/** The stand-in companion: GET /metrics with CORS for the page's origin alone. */
async function startCompanion() {
  const server = http.createServer((request, response) => {
    companion.requests.push({
      method: request.method,
      url: request.url,
      origin: request.headers.origin,
    })
    if (request.headers.origin === ORIGIN) {
      response.setHeader('Access-Control-Allow-Origin', ORIGIN)
      response.setHeader('Vary', 'Origin')
    }
    if (request.method !== 'GET' || request.url !== '/metrics') {
      response.statusCode = 404
      response.end()
      return
    }
    response.setHeader('Content-Type', 'application/json')
    if (companion.bomb) {
      companion.bombsSent.push({ acceptEncoding: request.headers['accept-encoding'] ?? '' })
      response.setHeader('Content-Encoding', 'gzip')
      response.setHeader('Content-Length', companion.bomb.length)
      // The page gives up early and closes the connection; the rest is dropped.
      response.on('error', () => {})
      response.end(companion.bomb)
      return
    }
    response.end(JSON.stringify(companion.answer))
  })
  server.listen(METRICS_PORT, '127.0.0.1')
  await Promise.race([
    once(server, 'listening'),
    once(server, 'error').then(([error]) => {
      throw new Error(
        `the stand-in companion cannot listen on 127.0.0.1:${METRICS_PORT}: ${error.message}`,
      )
    }),
  ])
  companion.server = server
}

async function stopCompanion() {
  const server = companion.server
  companion.server = undefined
  if (!server) return
  server.closeAllConnections()
  server.close()
  await once(server, 'close')
}

/** Hardware-data reports (1, 1, ...) after `mark`, by serial number, as written. */
function hardwareReports(mark, on = harness) {
  const bySerial = {}
  for (const report of on.reports().slice(mark)) {
    if (report.data[0] !== 1 || report.data[1] !== 1) continue
    ;(bySerial[report.serial] ??= []).push(report)
  }
  return bySerial
}

/** The written bytes without the zeros the simulator pads a short report with. */
const unpadded = (data, length) =>
  data.slice(length).every((byte) => byte === 0) ? data.slice(0, length) : data

/**
 * Waits until every digit model has received `count` reports with its expected
 * bytes after `mark`; answers the reports by serial number.
 */
async function waitForReports(mark, expected, count = 2, on = harness) {
  return waitFor(
    () => {
      const reports = hardwareReports(mark, on)
      const done = Object.entries(expected).every(([pid, bytes]) => {
        const matching = (reports[SERIAL[pid]] ?? []).filter(
          (report) => JSON.stringify(unpadded(report.data, bytes.length)) === JSON.stringify(bytes),
        )
        return matching.length >= count
      })
      return done && reports
    },
    { limitMs: 20_000, what: `${count} reports of each model with ${JSON.stringify(expected)}` },
  )
}

function logFile() {
  return path.join(harness.root, 'resources', 'resources', 'logs', 'app.log')
}

describe('the dashboard', { timeout: 240_000 }, () => {
  before(async () => {
    harness = await Harness.create({ name: 'dashboard' })
    await startCompanion()
    ;({ page } = await harness.startHost())
  })

  after(async () => {
    await stopCompanion().catch(() => {})
    await harness?.close()
  })

  test("shows the companion's readings on its five cards", async () => {
    const expected = {
      'mainboard-model': 'E2E Board',
      'cpu-name': 'E2E Processor 3000',
      'cpu-temperature': '45°C',
      'cpu-usage': '38%',
      'cpu-power': '65W',
      'cpu-clock': '4.32 GHz',
      'gpu-name': 'E2E Graphics',
      'gpu-temperature': '61°C',
      'gpu-usage': '73%',
      'fan-speed': '1235 RPM',
      'fan-percentage': '25%',
      'memory-used': /10GB$/,
      'memory-free': /21.9GB$/,
    }
    const shown = await waitFor(
      async () => {
        const texts = {}
        for (const id of Object.keys(expected)) texts[id] = await textOf(page, byTestId(id))
        const all = Object.entries(expected).every(([id, want]) =>
          want instanceof RegExp ? want.test(texts[id] ?? '') : texts[id] === want,
        )
        return all && texts
      },
      { limitMs: 20_000, what: 'the dashboard to show the reading' },
    ).catch(async (error) => {
      await screenshot(page, 'dashboard-failed')
      throw error
    })
    assert.equal(shown['cpu-temperature'], '45°C')
    assert.equal(await page.evaluate(() => location.pathname), '/hardwareMonitor')
    assert.ok(
      companion.requests.every((request) => request.origin === ORIGIN && request.method === 'GET'),
      `requests came from the page: ${JSON.stringify(companion.requests.slice(0, 3))}`,
    )
    assert.equal(
      await page.evaluate(
        () => document.querySelectorAll('[data-testid^="card-"] canvas').length > 0,
      ),
      true,
      'the charts are drawn',
    )
    await screenshot(page, 'dashboard')
  })

  test('sends each digit model its report once a second and the other models none', async () => {
    const reports = await waitForReports(0, expectedReports(45, GPU_FAN), 3)
    for (const pid of WITHOUT_REPORT) {
      assert.equal(
        reports[SERIAL[pid]],
        undefined,
        `product id ${pid} received a hardware-data report`,
      )
    }
    // The first ticks overlap while they connect the sixteen devices (500 ms
    // each) and send their reports in a burst at the end; later ones settle.
    const settled = await waitForReports(harness.reportMark(), expectedReports(45, GPU_FAN), 2)
    const lastGaps = Object.values(settled)
      .map((list) => list.at(-1).timestamp_ms - list.at(-2).timestamp_ms)
      .sort((a, b) => a - b)
    console.log(
      `# gap between hardware-data reports (ms): median ${lastGaps[Math.floor(lastGaps.length / 2)]}, max ${lastGaps.at(-1)}`,
    )
  })

  test('a mainboard fan chosen in the fan dialog is the speed the devices receive', async () => {
    await clickTestId(page, 'fan-source-mainboard')
    await waitFor(() => textOf(page, byTestId('fan-speed-1')), { what: 'the fan dialog' })
    assert.deepEqual(
      [await textOf(page, byTestId('fan-name-0')), await textOf(page, byTestId('fan-name-1'))],
      ['CPU Fan', 'Pump'],
    )
    assert.equal(
      await textOf(page, byTestId('fan-name-2')),
      undefined,
      'a fan at 0 rpm is left out',
    )
    await clickTestId(page, 'fan-speed-1')
    await waitFor(async () => (await textOf(page, byTestId('fan-speed'))) === '1501 RPM', {
      what: 'the card to show the pump',
    })
    const mark = harness.reportMark()
    await waitForReports(mark, expectedReports(45, PUMP))
  })

  test('while the companion is down the dashboard and the devices keep the last readings', async () => {
    await stopCompanion()
    const mark = harness.reportMark()
    await waitForReports(mark, expectedReports(45, PUMP), 3)
    assert.equal(await textOf(page, byTestId('cpu-temperature')), '45°C')
    const warning = await waitFor(
      () =>
        fs.existsSync(logFile()) &&
        fs
          .readFileSync(logFile(), 'utf8')
          .split('\n')
          .find((line) => line.includes('[WARN] [fetchHardware]')),
      { what: 'the failed fetch in the log' },
    )
    assert.doesNotMatch(warning, /127\.0\.0\.1|7117/, 'the logged failure hides the address')

    companion.answer = reading(50)
    await startCompanion()
    await waitFor(async () => (await textOf(page, byTestId('cpu-temperature'))) === '50°C', {
      what: 'the dashboard to take the new reading',
    })
    await waitForReports(harness.reportMark(), expectedReports(50, PUMP))
  })

  test('a companion that accepts and never answers holds back neither reports nor a new device', async () => {
    const nixie = { 18178: expectedReports(50, PUMP)[18178] }
    harness.writeSimulator(defaultInterfaces().filter((device) => device.product_id !== 18187))
    await waitFor(
      async () => {
        const mark = harness.reportMark()
        await waitForReports(mark, nixie, 2)
        return hardwareReports(mark)[SERIAL[18187]] === undefined
      },
      { limitMs: 30_000, what: 'the unplugged display to receive no more reports' },
    )

    await stopCompanion()
    const connections = { open: 0, most: 0, total: 0 }
    const held = new Set()
    const hung = net.createServer((socket) => {
      held.add(socket)
      connections.total += 1
      connections.open += 1
      connections.most = Math.max(connections.most, connections.open)
      socket.on('close', () => {
        connections.open -= 1
        held.delete(socket)
      })
    })
    hung.listen(METRICS_PORT, '127.0.0.1')
    await once(hung, 'listening')
    try {
      await waitForReports(harness.reportMark(), nixie, 3)
      assert.ok(connections.total > 0, 'the page has connected to the hung companion')

      // Plugged in while the request hangs: connected, and sent the last readings.
      harness.writeSimulator(defaultInterfaces())
      await waitForReports(harness.reportMark(), expectedReports(50, PUMP), 2)
      assert.ok(connections.most <= 2, `requests at once: ${connections.most}`)
    } finally {
      for (const socket of held) socket.destroy()
      hung.close()
    }
  })

  test('an answer that inflates to 1 GiB is given up; the readings stay until a good answer comes', async () => {
    const bomb = await gzipBomb(1024 ** 3)
    const nixie = { 18178: expectedReports(50, PUMP)[18178] }
    const hostTree = () => processTree(harness.host?.process.pid)
    const MiB = (KiB) => (KiB / 1024).toFixed(0)
    const gaveUp = () =>
      fs
        .readFileSync(logFile(), 'utf8')
        .split('\n')
        .filter((line) => line.includes('[WARN] [fetchHardware] answer larger than 4194304 bytes'))
    await startCompanion()
    try {
      await waitForReports(harness.reportMark(), nixie, 2)
      const resting = treeMemory(hostTree())
      const warnedBefore = gaveUp().length

      companion.bomb = bomb
      const sampler = startMemorySampler(hostTree)
      try {
        const mark = harness.reportMark()
        await waitFor(
          () => companion.bombsSent.length >= 5 && gaveUp().length >= warnedBefore + 5,
          {
            limitMs: 30_000,
            what: 'five answers given up as too large',
          },
        )
        // Meanwhile the devices kept their reports with the last good readings.
        await waitForReports(mark, expectedReports(50, PUMP), 3)
        assert.equal(await textOf(page, byTestId('cpu-temperature')), '50°C')
      } finally {
        sampler.stop()
        companion.bomb = undefined
        console.log(
          `# host's processes while the port sent ${companion.bombsSent.length} answers of ` +
            `${(bomb.length / 1024).toFixed(0)} KiB that inflate to 1 GiB: peak PSS ` +
            `${MiB(sampler.peak.pss)} MiB, RSS ${MiB(sampler.peak.rss)} MiB ` +
            `(before: PSS ${MiB(resting.pss)} MiB, RSS ${MiB(resting.rss)} MiB)`,
        )
      }
      assert.ok(
        companion.bombsSent.every(({ acceptEncoding }) => /\bgzip\b/.test(acceptEncoding)),
        `the page asked for gzip: ${JSON.stringify(companion.bombsSent.slice(0, 2))}`,
      )

      companion.answer = reading(55)
      await waitFor(async () => (await textOf(page, byTestId('cpu-temperature'))) === '55°C', {
        what: 'the dashboard to take the good answer after the large ones',
      })
      await waitForReports(harness.reportMark(), expectedReports(55, PUMP), 2)
    } finally {
      await stopCompanion()
    }
  })

  test('every start of the host reads the companion from its first seconds on', async () => {
    // A fault of the web profile's set-up once left every request of a start
    // aborted, in about one start of five: a few starts in a row, each with a
    // profile of its own, show it.
    await startCompanion()
    for (let start = 1; start <= 5; start += 1) {
      companion.answer = reading(60 + start)
      const own = await Harness.create({ name: 'dashboard-start' })
      try {
        await own.startHost()
        await waitForReports(0, { 18178: expectedReports(60 + start, GPU_FAN)[18178] }, 1, own)
      } finally {
        await own.close()
      }
    }
  })
})
