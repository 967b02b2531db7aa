// The device list in the real host with the simulated device set: cards and
// their names, renaming across a restart, unplugging the selected device, a
// device plugged in again under a new path, a device that cannot be opened,
// the empty box, and a device whose writes keep failing while its page is open.

import assert from 'node:assert/strict'
import fs from 'node:fs'
import path from 'node:path'
import { after, before, describe, test } from 'node:test'
import {
  Harness,
  byTestId,
  chooseOption,
  clickAt,
  clickTestId,
  notices,
  screenshot,
  simulatedInterface,
  sleep,
  textOf,
  waitFor,
} from '../harness.mjs'

const NIXIE_A = simulatedInterface({
  vid: 12386,
  pid: 18178,
  serial: 'E2E-NIXIE-A',
  product: 'QV-RGB-NIXIE',
})
const NIXIE_B = simulatedInterface({
  vid: 12386,
  pid: 18178,
  serial: 'E2E-NIXIE-B',
  product: 'QV-RGB-NIXIE',
})
const LIGHT = simulatedInterface({
  vid: 63384,
  pid: 18177,
  serial: 'E2E-LIGHT',
  product: 'QV-COLOR-LIGHT',
})
const BROKEN = simulatedInterface({
  vid: 63385,
  pid: 18187,
  serial: 'E2E-BROKEN',
  product: 'QV-Doubledigit',
  errors: { open: 'the simulated device refuses to open' },
})

/** @type {Harness} */
let harness
/** @type {import('playwright-core').Page} */
let page

const cardOrder = () =>
  page.evaluate(() =>
    [...document.querySelectorAll('[data-testid^="device-card-"]')].map((card) =>
      card.getAttribute('data-testid').slice('device-card-'.length),
    ),
  )
const title = (serial) => textOf(page, byTestId(`device-title-${serial}`))

async function openDeviceList() {
  await clickAt(page, '.sidebar-item[data-index="2"]')
  await waitFor(async () => (await page.evaluate(() => location.pathname)) === '/EquipmentList', {
    what: 'the device list route',
  })
}

async function waitForCards(serials) {
  await waitFor(async () => JSON.stringify(await cardOrder()) === JSON.stringify(serials), {
    what: `the cards ${serials}`,
  })
}

describe('the device list', { timeout: 240_000 }, () => {
  before(async () => {
    harness = await Harness.create({ name: 'devices', interfaces: [NIXIE_A, NIXIE_B, LIGHT] })
  })

  after(async () => {
    await harness?.close()
  })

  test('devices appear as cards soon after the start, two of a model numbered', async () => {
    ;({ page } = await harness.startHost())
    await openDeviceList()
    // When each card first showed, measured in the page from the front end's
    // first contentful paint (the shell is mounted by then).
    const firstSeen = await page.evaluate(
      (serials) =>
        new Promise((resolve) => {
          const seen = {}
          const look = () => {
            for (const serial of serials) {
              if (
                seen[serial] === undefined &&
                document.querySelector(`[data-testid="device-card-${serial}"]`)
              ) {
                seen[serial] = performance.now()
              }
            }
            if (Object.keys(seen).length === serials.length) {
              const paint =
                performance.getEntriesByName('first-contentful-paint')[0]?.startTime ?? 0
              resolve(
                Object.fromEntries(
                  Object.entries(seen).map(([serial, at]) => [serial, Math.round(at - paint)]),
                ),
              )
            } else {
              setTimeout(look, 10)
            }
          }
          look()
        }),
      ['E2E-NIXIE-A', 'E2E-NIXIE-B', 'E2E-LIGHT'],
    )
    console.log(`# cards shown after the first paint (ms): ${JSON.stringify(firstSeen)}`)
    // One second to the first scan, 500 ms connect delay per new device: the
    // first card at about 1.5 s. The bound leaves room for a busy machine.
    assert.ok(
      firstSeen['E2E-NIXIE-A'] <= 3000,
      `the first card took ${firstSeen['E2E-NIXIE-A']} ms`,
    )

    await waitForCards(['E2E-NIXIE-A', 'E2E-NIXIE-B', 'E2E-LIGHT'])
    assert.deepEqual(
      [await title('E2E-NIXIE-A'), await title('E2E-NIXIE-B'), await title('E2E-LIGHT')],
      ['QV-RGB-NIXIE 1', 'QV-RGB-NIXIE 2', 'QV-COLOR-LIGHT'],
    )
    assert.equal(
      await textOf(page, `${byTestId('device-card-E2E-LIGHT')} .information:last-of-type`),
      'SN:\u00a0\u00a0E2E-LIGHT',
    )
    // One "Connected" notice per connection: the two devices of one model
    // share a text, so their notices are one toast counting to 2.
    const connected = (await notices(page)).filter((n) => n.text.endsWith('Connected'))
    assert.deepEqual(
      connected.map((n) => [n.text, n.repeats]).sort(),
      [
        ['QV-COLOR-LIGHTConnected', 1],
        ['QV-RGB-NIXIEConnected', 2],
      ],
      JSON.stringify(connected),
    )
    await sleep(2200) // the connect notices fade out before the picture
    await screenshot(page, 'devices-card-grid')
  })

  test('a name of the user replaces the model name and survives a restart', async () => {
    const input = `${byTestId('device-name-input-E2E-NIXIE-A')}`
    await clickTestId(page, 'device-name-edit-E2E-NIXIE-A')
    await waitFor(
      () =>
        page.evaluate(
          (s) =>
            (document.activeElement?.tagName === 'INPUT' &&
              document.activeElement.closest(s) !== null) ||
            document.activeElement?.matches(s),
          input,
        ),
      { what: 'the focused name editor' },
    )
    assert.equal(
      await page.evaluate(() => document.activeElement?.value),
      'QV-RGB-NIXIE 1',
      'the editor starts with the shown name',
    )

    // A refused name keeps the editor open.
    await page.keyboard.press('Control+a')
    await page.keyboard.type('lamp#1')
    await page.keyboard.press('Enter')
    await waitFor(
      async () =>
        (await notices(page)).some(
          (n) => n.type === 'warning' && n.text === 'Input contains illegal characters',
        ),
      { what: 'the illegal-characters notice' },
    )
    assert.ok(await page.$(input), 'the editor stays open')

    await page.keyboard.press('Control+a')
    await page.keyboard.type('  Desk <lamp>  ')
    await screenshot(page, 'devices-name-editor')
    await page.keyboard.press('Enter')
    await waitFor(async () => (await title('E2E-NIXIE-A')) === 'Desk lamp', {
      what: 'the new name on the card',
    })
    assert.equal(await title('E2E-NIXIE-B'), 'QV-RGB-NIXIE 2', 'the other device keeps its number')
    assert.ok(
      (await notices(page)).some((n) => n.type === 'success' && n.text === 'operation Success'),
    )

    ;({ page } = await harness.restartHost())
    await openDeviceList()
    await waitForCards(['E2E-NIXIE-A', 'E2E-NIXIE-B', 'E2E-LIGHT'])
    assert.equal(await title('E2E-NIXIE-A'), 'Desk lamp')
    assert.equal(await title('E2E-NIXIE-B'), 'QV-RGB-NIXIE 2')
  })

  test('unplugging the selected device returns to the list with the disconnect notice', async () => {
    await clickTestId(page, 'device-card-E2E-NIXIE-B')
    await waitFor(() => page.$(`${byTestId('device-page')}[data-product-id="18178"]`), {
      what: 'the device page',
    })
    assert.equal(await textOf(page, byTestId('breadcrumb-device')), 'QV-RGB-NIXIE 2')

    harness.writeSimulator([NIXIE_A, LIGHT])
    await waitFor(() => page.$(byTestId('device-list')), { what: 'the list after the unplug' })
    assert.equal(await page.$(byTestId('device-page')), null)
    assert.equal(await page.$(byTestId('equipment-back')), null)
    await waitForCards(['E2E-NIXIE-A', 'E2E-LIGHT'])
    assert.ok(
      (await notices(page)).some(
        (n) => n.type === 'warning' && n.text === 'QV-RGB-NIXIEDisconnect',
      ),
      JSON.stringify(await notices(page)),
    )
    await screenshot(page, 'devices-after-unplug')
  })

  test('a device plugged in again under a new path within one scan is reopened', async () => {
    const replugged = { ...NIXIE_A, path: `${NIXIE_A.path}-again` }
    await waitForCards(['E2E-NIXIE-A', 'E2E-LIGHT'])
    await sleep(1100) // a tick after the last change: the rewrite falls between two ticks
    const mark = harness.reportMark()
    const rewritten = Date.now()
    harness.writeSimulator([replugged, LIGHT])
    const onNewPath = () =>
      harness
        .reports()
        .slice(mark)
        .filter((r) => r.serial === 'E2E-NIXIE-A' && r.path === replugged.path)
    const hardwareData = await waitFor(
      () => onNewPath().find((r) => r.data[0] === 1 && r.data[1] === 1),
      { limitMs: 5000, what: 'a hardware-data report on the new path' },
    )
    const resumedMs = hardwareData.timestamp_ms - rewritten
    console.log(`# hardware-data reports resumed ${resumedMs} ms after the re-plug`)
    assert.ok(resumedMs <= 2000, `the reports resumed after ${resumedMs} ms`)
    assert.equal(hardwareData.length, 65, 'the report reaches the device padded to 65 bytes')

    await clickTestId(page, 'device-card-E2E-NIXIE-A')
    await waitFor(() => page.$(`${byTestId('device-page')}[data-product-id="18178"]`), {
      what: 'the page of the re-plugged device',
    })
    await clickTestId(page, 'base-color-1')
    const colour = await waitFor(
      () => onNewPath().find((r) => r.data[0] === 1 && r.data[1] === 19),
      { what: 'the colour report on the new path' },
    )
    assert.deepEqual(colour.data, [1, 19, 0, 255, 0])
    console.log(
      `# a page action reached it ${colour.timestamp_ms - rewritten} ms after the re-plug`,
    )
    await clickTestId(page, 'equipment-back')
  })

  test('a device that cannot be opened shows the error notice on every tick', async () => {
    await page.evaluate(() => {
      // Counts each showing of the notice: a new toast, or a repeat of a grouped one.
      window.__e2eFailures = 0
      const counted = new WeakMap()
      window.__e2eWatch = setInterval(() => {
        for (const element of document.querySelectorAll('.el-message--error')) {
          const text = element.querySelector('.el-message__content')?.textContent?.trim()
          if (text !== 'Cannot Connect (Serial: E2E-BROKEN)') continue
          const repeats = Number(element.querySelector('.el-badge__content')?.textContent ?? 1)
          const before = counted.get(element) ?? 0
          if (repeats > before) {
            window.__e2eFailures += repeats - before
            counted.set(element, repeats)
          }
        }
      }, 20)
    })
    harness.writeSimulator([NIXIE_A, LIGHT, BROKEN])
    await sleep(4600)
    const failures = await page.evaluate(
      () => (clearInterval(window.__e2eWatch), window.__e2eFailures),
    )
    await screenshot(page, 'devices-connect-failure')
    // A tick a second, each with its own 500 ms wait and failed connect.
    assert.ok(
      failures >= 3 && failures <= 5,
      `the error notice was shown ${failures} times in 4.6 s`,
    )
    assert.equal(await page.$(byTestId('device-card-E2E-BROKEN')), null, 'no card for it')
  })

  test('the empty box when no device is left', async () => {
    harness.writeSimulator([])
    await waitFor(() => page.$(byTestId('equipment-empty')), { what: 'the empty box' })
    assert.deepEqual(
      [
        await textOf(page, `${byTestId('equipment-empty')} .f-title`),
        await textOf(page, `${byTestId('equipment-empty')} .explanatory`),
      ],
      ['noEquipment', 'Please check the device connection'],
    )
    await sleep(2200)
    await screenshot(page, 'devices-empty-box')
    assert.equal(await harness.stopHost(), 0)
  })
})

// A device whose writes fail keeps its card and its open page: its handle is
// renewed behind the scenes, at most once per wait of 2 s doubling up to 30 s.
const FAILING = simulatedInterface({
  vid: 63385,
  pid: 18179,
  serial: 'E2E-FAILING',
  product: 'QV-NIXIE-3DIGITW',
})
const STEADY = simulatedInterface({
  vid: 12386,
  pid: 18178,
  serial: 'E2E-STEADY',
  product: 'QV-RGB-NIXIE',
})
const FAILING_PAGE = `${byTestId('device-page')}[data-product-id="18179"]`
const NO_WRITES = 'the simulated device takes no writes'

/**
 * Counts in the page, from now on, each showing of a "Connected",
 * "Disconnect" or "Cannot Connect" notice (a new toast, or a repeat of a
 * grouped one) and each closing of the failing device's page.
 */
async function watchFlaps() {
  await page.evaluate((pageSelector) => {
    const flaps = { connected: 0, disconnect: 0, cannotConnect: 0, pageClosed: 0 }
    const kindOf = (text) =>
      text.endsWith('Connected')
        ? 'connected'
        : text.endsWith('Disconnect')
          ? 'disconnect'
          : text.startsWith('Cannot Connect')
            ? 'cannotConnect'
            : undefined
    const counted = new WeakMap()
    let open = document.querySelector(pageSelector) !== null
    window.__e2eFlaps = flaps
    window.__e2eFlapWatch = setInterval(() => {
      for (const element of document.querySelectorAll('.el-message')) {
        const kind = kindOf(element.querySelector('.el-message__content')?.textContent?.trim())
        if (!kind) continue
        const repeats = Number(element.querySelector('.el-badge__content')?.textContent ?? 1)
        const before = counted.get(element) ?? 0
        if (repeats > before) {
          flaps[kind] += repeats - before
          counted.set(element, repeats)
        }
      }
      const nowOpen = document.querySelector(pageSelector) !== null
      if (open && !nowOpen) flaps.pageClosed += 1
      open = nowOpen
    }, 20)
  }, FAILING_PAGE)
}

/** The counts since `watchFlaps`, which go on counting. */
const flapsSoFar = () => page.evaluate(() => ({ ...window.__e2eFlaps }))

const NO_FLAPS = { connected: 0, disconnect: 0, cannotConnect: 0, pageClosed: 0 }

/** Waits for the first hardware-data report (1, 1, ...) to the failing device after `mark`. */
function hardwareDataAfter(mark, limitMs) {
  return waitFor(
    () =>
      harness
        .reports()
        .slice(mark)
        .find((r) => r.serial === FAILING.serial_number && r.data[0] === 1 && r.data[1] === 1),
    { limitMs, what: 'a hardware-data report to the failing device' },
  )
}

describe('a device whose writes keep failing', { timeout: 240_000 }, () => {
  before(async () => {
    harness = await Harness.create({ name: 'failing-writes', interfaces: [FAILING, STEADY] })
    ;({ page } = await harness.startHost())
    await openDeviceList()
    await waitForCards(['E2E-FAILING', 'E2E-STEADY'])
    await clickTestId(page, 'device-card-E2E-FAILING')
    await waitFor(() => page.$(FAILING_PAGE), { what: 'the page of the failing device' })
    await sleep(2200) // the connect notices fade out
    await watchFlaps()
  })

  after(async () => {
    await harness?.close()
  })

  test('15 s of failing writes leave the page open without a notice; reports resume', async () => {
    const mark = harness.reportMark()
    harness.writeSimulator([{ ...FAILING, errors: { write: NO_WRITES } }, STEADY])

    // A page action still tells the user that it failed.
    await chooseOption(page, 'control-mode', 5)
    await clickTestId(page, 'control-confirm')
    await waitFor(
      async () =>
        (await notices(page)).some((n) => n.type === 'error' && n.text === 'operation Failed'),
      { what: 'the failure notice of the action' },
    )
    await sleep(15_000)
    const flaps = await flapsSoFar()
    console.log(`# in 15 s of failing writes: ${JSON.stringify(flaps)}`)
    assert.deepEqual(flaps, NO_FLAPS)
    assert.ok(await page.$(FAILING_PAGE), 'the page is still open')
    assert.equal(await textOf(page, byTestId('breadcrumb-device')), 'QV-NIXIE-3DIGITW')
    const steady = harness
      .reports()
      .slice(mark)
      .filter((r) => r.serial === STEADY.serial_number && r.data[0] === 1 && r.data[1] === 1)
    assert.ok(steady.length >= 5, `the other device received ${steady.length} reports`)
    const log = fs.readFileSync(
      path.join(harness.root, 'resources', 'resources', 'logs', 'app.log'),
      'utf8',
    )
    assert.ok(
      log.includes(`[HID] 写入数据失败: 写入数据失败: hidapi error: ${NO_WRITES}`),
      'the failed writes are in the log',
    )

    const accepted = harness.reportMark()
    const acceptedAt = Date.now()
    harness.writeSimulator([FAILING, STEADY])
    const report = await hardwareDataAfter(accepted, 35_000)
    console.log(`# hardware-data reports resumed ${report.timestamp_ms - acceptedAt} ms later`)
    assert.ok(report.timestamp_ms - acceptedAt <= 3000)
    assert.deepEqual(await flapsSoFar(), NO_FLAPS)
  })

  test('a stalled device keeps its page open without a notice', async () => {
    harness.writeSimulator([{ ...FAILING, write_delay_ms: 1500 }, STEADY])
    await sleep(8000)
    const flaps = await flapsSoFar()
    console.log(`# in 8 s of stalled writes: ${JSON.stringify(flaps)}`)
    assert.deepEqual(flaps, NO_FLAPS)
    assert.ok(await page.$(FAILING_PAGE), 'the page is still open')

    const mark = harness.reportMark()
    harness.writeSimulator([FAILING, STEADY])
    await hardwareDataAfter(mark, 35_000)
  })

  test('a dead handle at an unchanged path is renewed under the open page', async () => {
    // Unplugged and plugged in again between two scans: only a new handle takes writes.
    const mark = harness.reportMark()
    const replugAt = Date.now()
    harness.writeSimulator([{ ...FAILING, plug_count: 1 }, STEADY])
    const report = await hardwareDataAfter(mark, 20_000)
    const resumedMs = report.timestamp_ms - replugAt
    console.log(`# hardware-data reports resumed ${resumedMs} ms after the re-plug`)
    // Three failed reports a second apart, the renewal, the next tick: about 4 s.
    assert.ok(resumedMs <= 7000, `the reports resumed after ${resumedMs} ms`)
    assert.deepEqual(await flapsSoFar(), NO_FLAPS)
    assert.ok(await page.$(FAILING_PAGE), 'the page is still open')

    await chooseOption(page, 'control-mode', 3)
    const modeReport = await waitFor(
      () =>
        harness
          .reports()
          .slice(mark)
          .find((r) => r.serial === FAILING.serial_number && r.data[1] === 20),
      { what: 'the mode report through the new handle' },
    )
    assert.deepEqual(modeReport.data, [1, 20, 3])
  })

  test('a failing device that leaves the scan is disconnected with its notice', async () => {
    harness.writeSimulator([{ ...FAILING, plug_count: 1, errors: { write: NO_WRITES } }, STEADY])
    await sleep(4500) // three failures and a renewal
    harness.writeSimulator([STEADY])
    await waitFor(() => page.$(byTestId('device-list')), { what: 'the list after the unplug' })
    await waitForCards(['E2E-STEADY'])
    await waitFor(async () => (await flapsSoFar()).disconnect === 1, {
      what: 'the disconnect notice',
    })
    assert.deepEqual(await flapsSoFar(), { ...NO_FLAPS, disconnect: 1, pageClosed: 1 })
    assert.ok(
      (await notices(page)).some(
        (n) => n.type === 'warning' && n.text === 'QV-NIXIE-3DIGITWDisconnect',
      ),
    )
    assert.equal(await harness.stopHost(), 0)
  })
})
