// One slow or hung device in the real host with the simulated device set: a
// strip whose writes stall while its capture tab streams, a digit display
// whose opens hang, and the same two through the bridge at the rates a page
// can reach. Every other device goes on being served at its own rate. A
// stalled device's failures reach the log about once a second, and a slow
// colour light still takes the last colour the user clicked.

import assert from 'node:assert/strict'
import fs from 'node:fs'
import { after, before, describe, test } from 'node:test'
import {
  Harness,
  byTestId,
  centreOf,
  clickAt,
  clickTestId,
  defaultInterfaces,
  sleep,
  waitFor,
} from '../harness.mjs'
import { backToCard, clickCard, devicePage, waitForCard } from '../pages.mjs'

const STRIP = 'SIMFF010010'
const NIXIE = 'SIM47030002' // a hardware-data report a second
const SPARE = 'SIM47040003'
const LIGHT = 'SIM47010011' // the colour light
const SERIALS = [STRIP, NIXIE, SPARE, LIGHT]
const EDGE_COMMANDS = [23, 24, 25, 32]
const WRITE_FAILURE_LINE = '[HID] 写入数据失败:'

/** The three devices of the default set, each changed by `changes[serial]`. */
function devices(changes = {}) {
  return defaultInterfaces()
    .filter((device) => SERIALS.includes(device.serial_number))
    .map((device) => ({ ...device, ...changes[device.serial_number] }))
}

/** @type {Harness} */
let harness
/** @type {import('playwright-core').Page} */
let page

const isHardwareData = (report) => report.data[0] === 1 && report.data[1] === 1

function hardwareDataSince(mark, serial) {
  return harness
    .reports()
    .slice(mark)
    .filter((report) => report.serial === serial && isHardwareData(report))
}

function edgeReportsSince(mark) {
  return harness
    .reportsSince(mark, STRIP)
    .filter((report) => report.data[0] === 170 && EDGE_COMMANDS.includes(report.data[1]))
}

/** The longest gap between the reports, and from `from` to the first and from the last to `to`. */
function longestGap(reports, from, to) {
  const times = [from, ...reports.map((report) => report.timestamp_ms), to]
  return Math.max(...times.slice(1).map((time, k) => time - times[k]))
}

function perSecond(reports, ms) {
  return Math.round((reports.length / ms) * 10_000) / 10
}

async function openStripCapture() {
  await backToCard(page, STRIP)
  await clickCard(page, STRIP, byTestId('screen-light-page'), 'the screen-light page')
  await clickTestId(page, 'screen-tab-capture')
  await waitFor(() => page.$(byTestId('capture-tab')), { what: 'the capture tab' })
  const mark = harness.reportMark()
  await waitFor(() => edgeReportsSince(mark).length >= 8, { what: 'the edge reports streaming' })
}

/**
 * Runs in the page: calls `name` with each of `calls` (args) at its start time
 * (ms from now) without waiting for earlier answers; resolves with each call's
 * answer and when it came, in ms from the start.
 * @param {{ name: string, calls: { at: number, args: object }[] }[]} streams
 */
function throughTheBridge(streams) {
  return page.evaluate(
    (streams) =>
      new Promise((resolve) => {
        const start = performance.now()
        const pending = []
        for (const stream of streams) {
          for (const { at, args } of stream.calls) {
            pending.push(
              new Promise((done) =>
                setTimeout(() => {
                  const asked = performance.now() - start
                  const settle = (ok, value) =>
                    done({
                      name: stream.name,
                      asked,
                      answered: performance.now() - start,
                      ok,
                      value,
                    })
                  window.__native.invoke(stream.name, args).then(
                    (value) => settle(true, value),
                    (error) => settle(false, String(error)),
                  )
                }, at),
              ),
            )
          }
        }
        Promise.all(pending).then(resolve)
      }),
    streams,
  )
}

/** The size of the host's log now, for `logLinesSince`. */
function logMark() {
  return fs.existsSync(harness.logFile) ? fs.statSync(harness.logFile).size : 0
}

/** The lines of the host's log written after `mark` (all of them when it emptied itself since). */
function logLinesSince(mark) {
  const bytes = fs.readFileSync(harness.logFile)
  const text = bytes.subarray(bytes.length >= mark ? mark : 0).toString('utf8')
  return text.split('\n').filter((line) => line !== '')
}

/** The colour reports (1, 19, r, g, b) the light received after `mark`. */
function colourReportsSince(mark) {
  return harness
    .reportsSince(mark, LIGHT)
    .filter((report) => report.data[0] === 1 && report.data[1] === 19)
}

const waited = (answer) => answer.answered - answer.asked
const slowest = (answers) => Math.round(Math.max(...answers.map(waited)))

describe('one slow or hung device holds up no other', { timeout: 300_000 }, () => {
  before(async () => {
    harness = await Harness.create({ name: 'slow-device', interfaces: devices() })
    ;({ page } = await harness.startHost())
    await clickAt(page, '.sidebar-item[data-index="2"]')
    for (const serial of SERIALS) await waitForCard(page, serial)
  })

  after(async () => {
    await harness?.close()
  })

  test('while the strip stalls under its capture stream, the digit display gets a report a second', async () => {
    await openStripCapture()
    harness.writeSimulator(devices({ [STRIP]: { write_delay_ms: 900 } }))
    await sleep(1000) // the file is read again at the next call
    const mark = harness.reportMark()
    const from = Date.now()
    await sleep(12_000)
    const to = Date.now()
    const nixie = hardwareDataSince(mark, NIXIE)
    const edges = edgeReportsSince(mark)
    console.log(
      `# in 12 s of a stalled strip: ${nixie.length} hardware-data reports to the digit display ` +
        `(longest gap ${longestGap(nixie, from, to)} ms); ${perSecond(edges, to - from)} edge reports a second to the strip`,
    )
    assert.ok(nixie.length >= 10, `the digit display got ${nixie.length} reports in 12 s`)
    assert.ok(longestGap(nixie, from, to) <= 2000, 'no gap above 2 s')
    assert.ok(edges.length >= 6, 'the strip still takes its reports, late')

    harness.writeSimulator(devices())
    const resumed = harness.reportMark()
    await waitFor(() => edgeReportsSince(resumed).length >= 40, {
      limitMs: 15_000,
      what: 'the stream at its rate again',
    })
  })

  test('while the strip stalls under its capture stream, its failures reach the log about once a second', async () => {
    harness.writeSimulator(devices({ [STRIP]: { write_delay_ms: 900 } }))
    await sleep(1000)
    // The stream sends one frame at a time and so no longer fills the strip's
    // line on its own: writes from elsewhere, 10 a second, keep it full, and
    // the stream's reports are answered busy, about 40 a second.
    const flood = throughTheBridge([
      {
        name: 'write_to_hid_device_by_serial',
        calls: Array.from({ length: 120 }, (_, k) => ({
          at: k * 100,
          args: { serialNumber: STRIP, data: [170, 17, k % 100] },
        })),
      },
    ])
    await sleep(1000)
    const mark = logMark()
    await sleep(10_000)
    const failures = logLinesSince(mark).filter((line) => line.includes(WRITE_FAILURE_LINE))
    await flood
    console.log(
      `# in 10 s of a stalled strip under its capture stream, its line kept full: ` +
        `${failures.length} write failure lines in app.log; the last: ${failures.at(-1)}`,
    )
    assert.ok(failures.length >= 1, 'the failures are in the log')
    // A line a second, and the first at once.
    assert.ok(failures.length <= 12, `${failures.length} lines in 10 s`)
    // The busy answers come in bursts: while one of the stream's reports has a
    // place in the line the stream waits for it and sends nothing, and a
    // quiet second opens the gate again. Each burst is a line at once and
    // one with the count of the rest.
    for (const line of failures) {
      assert.match(line, /Device busy: 4 calls already waiting( \(同样失败 \d+ 次\))?$/)
    }
    assert.ok(
      failures.some((line) => /\(同样失败 \d+ 次\)$/.test(line)),
      'the failures held back are counted in one line',
    )

    harness.writeSimulator(devices())
    const resumed = harness.reportMark()
    await waitFor(() => edgeReportsSince(resumed).length >= 40, {
      limitMs: 15_000,
      what: 'the stream at its rate again',
    })
  })

  test('while the digit display’s opens hang, the strip’s page streams at its rate', async () => {
    let mark = harness.reportMark()
    let from = Date.now()
    await sleep(4000)
    const before = perSecond(edgeReportsSince(mark), Date.now() - from)

    // Unplugged and plugged in again: three failed reports, then a renewal
    // whose open hangs for 15 s.
    harness.writeSimulator(devices({ [NIXIE]: { plug_count: 1, open_delay_ms: 15_000 } }))
    await sleep(5000)
    mark = harness.reportMark()
    from = Date.now()
    await sleep(8000)
    const to = Date.now()
    const edges = edgeReportsSince(mark)
    const during = perSecond(edges, to - from)
    console.log(
      `# edge reports a second: ${before} before, ${during} while the digit display's open hangs ` +
        `(longest gap ${longestGap(edges, from, to)} ms)`,
    )
    assert.ok(during >= before * 0.7, `${during} a second against ${before} before`)
    assert.ok(longestGap(edges, from, to) <= 1000, 'no gap above 1 s')

    // The open answers after its hang, and the renewed handle takes the reports.
    harness.writeSimulator(devices({ [NIXIE]: { plug_count: 1 } }))
    const afterHang = harness.reportMark()
    await waitFor(() => hardwareDataSince(afterHang, NIXIE).length > 0, {
      limitMs: 45_000,
      what: 'hardware-data reports through the renewed handle',
    })
    await backToCard(page, STRIP)
  })

  test('a colour light that takes 0.9 s a write gets the last of eight colours clicked 200 ms apart', async () => {
    await backToCard(page, LIGHT)
    await clickCard(page, LIGHT, devicePage(18177), 'the colour light page')
    // Red, green, blue, white, black, red, green, then yellow, the only yellow.
    const swatches = [0, 1, 2, 4, 5, 0, 1, 3]
    const YELLOW = [1, 19, 255, 255, 0]
    const centres = []
    for (const swatch of swatches) {
      centres.push(await centreOf(page, byTestId(`base-color-${swatch}`)))
    }
    harness.writeSimulator(devices({ [LIGHT]: { write_delay_ms: 900 } }))
    await sleep(1500) // read again at the next scan

    const mark = harness.reportMark()
    const start = Date.now()
    const clickedAt = []
    for (const [k, centre] of centres.entries()) {
      await sleep(start + 200 * k - Date.now())
      await page.mouse.click(centre.x, centre.y)
      clickedAt.push(Date.now())
    }
    const lastClick = clickedAt.at(-1)
    // Until the light has taken nothing for 3 s (more than three writes).
    await waitFor(
      () =>
        Date.now() - Math.max(lastClick, ...colourReportsSince(mark).map((r) => r.timestamp_ms)) >
        3000,
      { limitMs: 30_000, what: 'the colour reports to end' },
    )
    const colours = colourReportsSince(mark)
    const last = colours.at(-1)
    console.log(
      `# clicks at ${clickedAt.map((at) => at - start).join(', ')} ms; the light took ` +
        colours.map((r) => `[${r.data.slice(2, 5)}] at ${r.timestamp_ms - start} ms`).join(', ') +
        `; the last ${last ? last.timestamp_ms - lastClick : '-'} ms after the last click`,
    )
    assert.deepEqual(last?.data, YELLOW, 'the last colour report is the last colour clicked')
    assert.equal(colours.filter((r) => r.data.join() === YELLOW.join()).length, 1)
    assert.ok(last.timestamp_ms - lastClick <= 4000, 'within a few writes of the last click')

    harness.writeSimulator(devices())
    await backToCard(page, STRIP)
  })

  test('through the bridge: 10 writes a second to a stalled device, and another device in its time', async () => {
    harness.writeSimulator(devices({ [STRIP]: { write_delay_ms: 900 } }))
    await sleep(1000)
    const stream = Array.from({ length: 100 }, (_, k) => ({
      at: k * 100,
      args: { serialNumber: STRIP, data: [170, 17, k % 100] },
    }))
    const other = Array.from({ length: 40 }, (_, k) => ({
      at: k * 150,
      args: { serialNumber: SPARE, data: [1, 19, k, 0, 0] },
    }))
    const answers = await throughTheBridge([
      { name: 'write_to_hid_device_by_serial', calls: stream },
      { name: 'write_to_hid_device_by_serial', calls: other },
    ])
    const toStrip = answers.slice(0, stream.length)
    const toSpare = answers.slice(stream.length)
    const streamEnded = Math.max(...toStrip.map((answer) => answer.asked))
    const lastAnswer = Math.max(...toStrip.map((answer) => answer.answered)) - streamEnded
    const busy = toStrip.filter((answer) => !answer.ok)
    console.log(
      `# the other device's 40 writes: slowest answer ${slowest(toSpare)} ms; ` +
        `the stalled device: ${toStrip.length - busy.length} written, ${busy.length} answered busy, ` +
        `its last answer ${Math.round(lastAnswer)} ms after the stream stopped`,
    )
    assert.ok(toSpare.every((answer) => answer.ok && answer.value === 65))
    assert.ok(slowest(toSpare) <= 1000, `an answer took ${slowest(toSpare)} ms`)
    assert.ok(lastAnswer <= 6000, `the stalled device answered its last call ${lastAnswer} ms late`)
    for (const answer of busy) {
      assert.equal(answer.value, '写入数据失败: Device busy: 4 calls already waiting')
    }
    harness.writeSimulator(devices())
  })

  test('through the bridge: a disconnect asked during a 3 s open of the same device leaves it closed', async () => {
    harness.writeSimulator(devices({ [SPARE]: { open_delay_ms: 3000 } }))
    await sleep(1000)
    const [open, disconnect] = await throughTheBridge([
      { name: 'connect_hid_device_by_serial', calls: [{ at: 0, args: { serialNumber: SPARE } }] },
      {
        name: 'disconnect_hid_device_by_serial',
        calls: [{ at: 500, args: { serialNumber: SPARE } }],
      },
    ])
    const [write] = await throughTheBridge([
      {
        name: 'write_to_hid_device_by_serial',
        calls: [{ at: 0, args: { serialNumber: SPARE, data: [1, 19, 1, 0, 0] } }],
      },
    ])
    console.log(
      `# the open answered after ${Math.round(open.answered)} ms, the disconnect asked at ` +
        `${Math.round(disconnect.asked)} ms after ${Math.round(disconnect.answered)} ms; ` +
        `a write then: ${write.value}`,
    )
    assert.deepEqual([open.ok, open.value], [true, SPARE])
    assert.deepEqual([disconnect.ok, disconnect.value], [true, null])
    assert.ok(disconnect.answered >= open.answered, 'the disconnect took effect after the open')
    assert.deepEqual([write.ok, write.value], [false, `设备未连接: ${SPARE}`])
    harness.writeSimulator(devices())
  })

  test('through the bridge: 30 opens and 5 scans of a hanging device, and another device in its time', async () => {
    harness.writeSimulator(devices({ [SPARE]: { open_delay_ms: 15_000 } }))
    await sleep(1000)
    const opens = Array.from({ length: 30 }, () => ({ at: 0, args: { serialNumber: SPARE } }))
    const scans = Array.from({ length: 5 }, () => ({ at: 0, args: {} }))
    const writes = Array.from({ length: 40 }, (_, k) => ({
      at: 100 + k * 150,
      args: { serialNumber: NIXIE, data: [1, 19, k, 0, 0] },
    }))
    const answers = await throughTheBridge([
      { name: 'connect_hid_device_by_serial', calls: opens },
      { name: 'scan_hid_devices', calls: scans },
      { name: 'write_to_hid_device_by_serial', calls: writes },
    ])
    const opened = answers.filter((answer) => answer.name === 'connect_hid_device_by_serial')
    const scanned = answers.filter((answer) => answer.name === 'scan_hid_devices')
    const written = answers.filter((answer) => answer.name === 'write_to_hid_device_by_serial')
    console.log(
      `# the other device's 40 writes: slowest answer ${slowest(written)} ms; ` +
        `30 opens answered by ${slowest(opened)} ms, 5 scans by ${slowest(scanned)} ms`,
    )
    assert.ok(written.every((answer) => answer.ok && answer.value === 65))
    assert.ok(slowest(written) <= 1000, `a write took ${slowest(written)} ms`)
    assert.ok(opened.every((answer) => answer.ok && answer.value === SPARE))
    assert.ok(scanned.every((answer) => answer.ok && answer.value.length === SERIALS.length))
    assert.ok(slowest([...opened, ...scanned]) < 27_000)

    harness.writeSimulator(devices())
    await sleep(1000)
    const [write] = await throughTheBridge([
      {
        name: 'write_to_hid_device_by_serial',
        calls: [{ at: 0, args: { serialNumber: SPARE, data: [1, 19, 1, 0, 0] } }],
      },
    ])
    assert.deepEqual([write.ok, write.value], [true, 65], 'the device takes writes again')
    assert.equal(await harness.stopHost(), 0)
  })
})
