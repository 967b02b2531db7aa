// The front-end shell in the real host: routes, navigation, languages, the
// settings page, the key blocker, the content security policy, the bridge,
// close-to-tray with a second start, and Exit from the tray.

import assert from 'node:assert/strict'
import { once } from 'node:events'
import http from 'node:http'
import { after, before, describe, test } from 'node:test'
import {
  Harness,
  ORIGIN,
  byTestId,
  clickAt,
  freePort,
  screenshot,
  simulatedInterface,
  sleep,
  textOf,
  waitFor,
} from '../harness.mjs'

const NIXIE = simulatedInterface({
  vid: 12386,
  pid: 18178,
  serial: 'E2E-NIXIE-1',
  product: 'QV-RGB-NIXIE',
})
const NAV = { dashboard: 1, devices: 2, settings: 4 }

/** @type {Harness} */
let harness
/** @type {import('playwright-core').Page} */
let page

const path = () => page.evaluate(() => location.pathname)
const navigationHooks = () =>
  harness.host.lines.filter((line) => line.startsWith('hook: navigation'))

async function openNav(index) {
  await clickAt(page, `.sidebar-item[data-index="${index}"]`)
}

/** Marks the document, so that a reload (which would drop the mark) is seen. */
async function markDocument() {
  await page.evaluate(() => {
    window.__e2eMark = 'still the same document'
  })
}

async function assertSameDocument() {
  assert.equal(
    await page.evaluate(() => window.__e2eMark),
    'still the same document',
    'the page was reloaded',
  )
}

/** Opens the language list and picks the option with this label (options carry no test id). */
async function chooseLanguage(label) {
  await clickAt(page, '.language-select')
  await waitFor(
    () =>
      page.evaluate((text) => {
        const option = [...document.querySelectorAll('.el-select-dropdown__item')].find(
          (item) => item.textContent?.trim() === text,
        )
        option?.setAttribute('data-e2e-option', text)
        return option !== undefined
      }, label),
    { what: `the language option ${label}` },
  )
  await clickAt(page, `.el-select-dropdown__item[data-e2e-option="${label}"]`)
}

describe('the host shell', { timeout: 240_000 }, () => {
  before(async () => {
    harness = await Harness.create({ name: 'shell', interfaces: [NIXIE] })
    ;({ page } = await harness.startHost())
  })

  after(async () => {
    await harness?.close()
  })

  test('the dashboard route loads', async () => {
    await waitFor(async () => (await path()) === '/hardwareMonitor', {
      what: 'the dashboard route',
    })
    assert.equal(await page.title(), '泰思沃客户端')
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'light')
    assert.ok(
      await page.evaluate(
        (i) =>
          document.querySelector(`.sidebar-item[data-index="${i}"]`)?.classList.contains('active'),
        NAV.dashboard,
      ),
      'the dashboard item is active',
    )
    await screenshot(page, 'shell-dashboard')
    const pageErrors = harness.host.console.filter((line) => line.startsWith('pageerror'))
    assert.deepEqual(pageErrors, [])
  })

  test('navigation changes the page and its labels without a reload', async () => {
    await markDocument()
    const hooksBefore = navigationHooks().length

    await openNav(NAV.devices)
    await waitFor(
      async () => (await textOf(page, byTestId('breadcrumb-root'))) === 'My Equipment',
      {
        what: 'the device list',
      },
    )
    assert.equal(await path(), '/EquipmentList')
    await waitFor(() => page.$(byTestId('device-card-E2E-NIXIE-1')), {
      what: 'the card of the device',
    })
    await screenshot(page, 'shell-device-list')

    await openNav(NAV.settings)
    await waitFor(async () => (await textOf(page, '.setting-title')) === 'System settings', {
      what: 'the settings page',
    })
    assert.equal(await path(), '/setting')

    await openNav(NAV.dashboard)
    await waitFor(async () => (await path()) === '/hardwareMonitor', {
      what: 'the dashboard again',
    })

    await assertSameDocument()
    assert.equal(navigationHooks().length, hooksBefore, 'no navigation reached the host')
  })

  test('the settings page shows the version 2.4.9', async () => {
    await openNav(NAV.settings)
    const version = await waitFor(
      async () => {
        const text = await textOf(page, '.setting-version')
        return text?.endsWith('2.4.9') && text
      },
      { what: 'the version line' },
    )
    assert.equal(version, 'Version: 2.4.9')
    await screenshot(page, 'shell-settings-en')
  })

  test('the language switch relabels the pages without a reload', async () => {
    await markDocument()
    await chooseLanguage('Simplified Chinese')
    await waitFor(async () => (await textOf(page, '.setting-title')) === '系统设置', {
      what: 'the Chinese settings heading',
    })
    assert.equal(await textOf(page, '.setting-version'), '版本: 2.4.9')
    assert.equal(
      await page.evaluate(() => JSON.parse(localStorage.getItem('settings') ?? '{}').language),
      'zh-Hans',
      'the choice is stored',
    )
    await sleep(300) // the list fades out
    await screenshot(page, 'shell-settings-zh-Hans')

    await openNav(NAV.devices)
    await waitFor(async () => (await textOf(page, byTestId('breadcrumb-root'))) === '我的设备', {
      what: 'the Chinese device list',
    })
    await assertSameDocument()

    await openNav(NAV.settings)
    await chooseLanguage('英语')
    await waitFor(async () => (await textOf(page, '.setting-title')) === 'System settings', {
      what: 'the English settings heading again',
    })
    await assertSameDocument()
  })

  test('F5 and Ctrl+R do not reload the page', async () => {
    await markDocument()
    const hooksBefore = navigationHooks().length
    await page.evaluate(() => {
      window.__e2eKeys = []
      window.addEventListener('keydown', (event) => {
        window.__e2eKeys.push(
          `${event.ctrlKey ? 'Ctrl+' : ''}${event.key}:${event.defaultPrevented}`,
        )
      })
    })
    for (const key of ['F5', 'Control+F5', 'Control+r']) await page.keyboard.press(key)
    await sleep(1000) // a reload, had one started, would have replaced the document by now
    await assertSameDocument()
    assert.equal(navigationHooks().length, hooksBefore)
    const keys = await page.evaluate(() =>
      window.__e2eKeys.filter((key) => !key.startsWith('Ctrl+Control')),
    )
    assert.deepEqual(
      keys,
      ['F5:true', 'Ctrl+F5:true', 'Ctrl+r:true'],
      'each key reached the page and was blocked',
    )
  })

  test('the content security policy allows 127.0.0.1:7117 and refuses another port', async () => {
    const companion = await listen(7117, (request, response) => {
      const origin = request.headers.origin
      if (origin === ORIGIN) response.setHeader('Access-Control-Allow-Origin', origin)
      response.setHeader('Content-Type', 'application/json')
      response.end(JSON.stringify({ origin: origin ?? null }))
    })
    // e2e/run gives the journeys a network namespace of their own: the port is free there.
    assert.ok(companion, 'port 7117 is free for the stand-in companion')
    const otherRequests = []
    const otherPort = await freePort()
    const other = await listen(otherPort, (request, response) => {
      otherRequests.push(request.url)
      response.setHeader('Access-Control-Allow-Origin', '*')
      response.end('{}')
    })
    try {
      const allowed = await page.evaluate(() =>
        fetch('http://127.0.0.1:7117/metrics').then((response) => response.json()),
      )
      assert.deepEqual(allowed, { origin: ORIGIN })

      const refused = await page.evaluate(
        (url) =>
          new Promise((resolve) => {
            const result = { violation: null, fetch: null }
            document.addEventListener(
              'securitypolicyviolation',
              (event) => {
                result.violation = {
                  blockedURI: event.blockedURI,
                  directive: event.effectiveDirective,
                }
              },
              { once: true },
            )
            fetch(url)
              .then(() => (result.fetch = 'resolved'))
              .catch(() => (result.fetch = 'rejected'))
              .finally(() => setTimeout(() => resolve(result), 200))
          }),
        `http://127.0.0.1:${otherPort}/metrics`,
      )
      assert.deepEqual(refused, {
        violation: {
          blockedURI: `http://127.0.0.1:${otherPort}/metrics`,
          directive: 'connect-src',
        },
        fetch: 'rejected',
      })
      assert.deepEqual(otherRequests, [], 'the refused request never left the page')
    } finally {
      companion.close()
      other?.close()
    }
  })

  test('the bridge: concurrent calls settle their own promises, errors carry the dispatcher texts', async () => {
    // The slow call: a read that waits out its time-out, once the device is connected.
    await waitFor(
      () =>
        page.evaluate(() =>
          window.__native
            .invoke('read_from_hid_device_by_serial', {
              serialNumber: 'E2E-NIXIE-1',
              bufSize: 64,
              timeoutMs: 1,
            })
            .then(
              () => true,
              () => false,
            ),
        ),
      { what: 'the device to be connected' },
    )
    // Device calls serialise on the device map's lock by design; the others
    // must not wait for the slow read.
    const calls = [
      {
        name: 'read_from_hid_device_by_serial',
        args: { serialNumber: 'E2E-NIXIE-1', bufSize: 64, timeoutMs: 600 },
        answer: { ok: [] },
      },
      { name: 'plugin:app|version', args: {}, answer: { ok: '2.4.9' }, quick: true },
      {
        name: 'no_such_command',
        args: {},
        answer: { error: 'Command no_such_command not found' },
        quick: true,
      },
      {
        name: 'write_to_hid_device_by_serial',
        args: { serialNumber: 'E2E-NIXIE-1', data: [1, 19, 256] },
        answer: {
          error:
            'invalid args `data` for command `write_to_hid_device_by_serial`: invalid value: integer `256`, expected u8',
        },
        quick: true,
      },
      {
        name: 'write_to_hid_device_by_serial',
        args: { data: [1] },
        answer: {
          error:
            'invalid args `serialNumber` for command `write_to_hid_device_by_serial`: command write_to_hid_device_by_serial missing required key serialNumber',
        },
        quick: true,
      },
      {
        name: 'log_from_frontend',
        args: { level: 'info', message: 'e2e bridge' },
        answer: { ok: null },
        quick: true,
      },
      {
        name: 'write_to_hid_device_by_serial',
        args: { serialNumber: 'E2E-NIXIE-1', data: [170, 1, 2] },
        answer: { ok: 65 },
      },
      { name: 'plugin:app|version', args: {}, answer: { ok: '2.4.9' }, quick: true },
      {
        name: 'write_to_hid_device_by_serial',
        args: { serialNumber: 'NOT-CONNECTED', data: [1] },
        answer: { error: '设备未连接: NOT-CONNECTED' },
      },
    ]
    const results = await page.evaluate(async (list) => {
      const settled = []
      const outcomes = await Promise.all(
        list.map(({ name, args }, index) =>
          window.__native.invoke(name, args).then(
            (value) => (settled.push(index), { ok: value }),
            (error) => (settled.push(index), { error }),
          ),
        ),
      )
      return { outcomes, settled }
    }, calls)
    assert.deepEqual(
      results.outcomes,
      calls.map((call) => call.answer),
    )
    const afterRead = results.settled.slice(results.settled.indexOf(0) + 1)
    assert.deepEqual(
      afterRead.filter((index) => calls[index].quick),
      [],
      `calls that touch no device settled after the slow read (order ${results.settled})`,
    )
    const written = harness
      .reports()
      .filter((report) => report.serial === 'E2E-NIXIE-1' && report.data[0] === 170)
    assert.deepEqual(
      written.map((report) => report.data),
      [[170, 1, 2]],
      'a refused report sends nothing',
    )
  })

  test('close hides the window to the tray and a second start shows it again', async () => {
    const from = harness.host.lines.length
    harness.command('close main')
    await harness.waitHook('window main hidden', { from })
    harness.command('state main')
    assert.equal(
      await harness.waitHook('window main visible=', { from }),
      'hook: window main visible=0 taskbar=0',
    )
    assert.equal(
      await page.evaluate(() => window.__native.invoke('plugin:app|version')),
      '2.4.9',
      'the page lives on',
    )

    const second = await harness.secondStart()
    assert.equal(second.code, 0, second.output.join('\n'))
    await harness.waitHook('window main shown', { from })
    const shownFrom = harness.host.lines.length
    harness.command('state main')
    assert.equal(
      await harness.waitHook('window main visible=', { from: shownFrom }),
      'hook: window main visible=1 taskbar=1',
    )
    assert.equal(await path(), '/setting', 'the page kept its route while hidden')
  })

  test('Exit in the tray ends the process with 0', async () => {
    const run = harness.host
    const code = await harness.stopHost()
    assert.ok(
      run.lines.includes('hook: exit-requested 0'),
      'the exit went through the exit request',
    )
    assert.equal(code, 0)
  })
})

/** An HTTP server on 127.0.0.1:port, or undefined when the port is taken. */
async function listen(port, handler) {
  const server = http.createServer(handler)
  server.listen(port, '127.0.0.1')
  try {
    await Promise.race([
      once(server, 'listening'),
      once(server, 'error').then(([error]) => Promise.reject(error)),
    ])
  } catch {
    return undefined
  }
  return server
}
