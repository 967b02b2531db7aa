// Page helpers the device journeys share: opening a device's page from its
// card, the reports an action causes, sliders, switches and the hue ring.

import assert from 'node:assert/strict'
import { byTestId, clickAt, clickTestId, sleep, textOf, visibleBox, waitFor } from './harness.mjs'

// --- reports ---------------------------------------------------------------

/**
 * Runs the action and answers the reports to `serial` it caused, once `count`
 * of them (those `mine` keeps) have arrived and `settleMs` has passed in which
 * more could come. Nothing may have reached another device. The harness
 * leaves out the monitor's own hardware-data reports (1, 1, ...) unless
 * `everyReport` is set.
 */
export async function reportsOf(
  harness,
  serial,
  action,
  { count = 0, settleMs = 350, limitMs, mine = () => true, everyReport = false } = {},
) {
  const mark = harness.reportMark()
  await action()
  const since = () => (everyReport ? harness.reports().slice(mark) : harness.reportsSince(mark))
  const theirs = () => since().filter((report) => report.serial === serial && mine(report))
  if (count > 0) {
    await waitFor(() => theirs().length >= count, {
      limitMs,
      what: `${count} report(s) to ${serial}; so far ${JSON.stringify(theirs().map((r) => r.data))}`,
    })
  }
  await sleep(settleMs)
  assert.deepEqual(
    since()
      .filter((report) => report.serial !== serial)
      .map((report) => [report.serial, report.data]),
    [],
    'reports went to another device',
  )
  return theirs()
}

/** Runs the action and checks the exact reports it sent to `serial`, in order. */
export async function expectReports(harness, serial, action, expected, options = {}) {
  const got = await reportsOf(harness, serial, action, { ...options, count: expected.length })
  assert.deepEqual(
    got.map((report) => report.data),
    expected,
  )
  return got
}

/** The dot-matrix lamp's reports of one frame: 57 colour bytes each, numbered and flagged. */
export function lampFrameReports(frameNumber, pixels) {
  const chunkBytes = 57
  const bytes = pixels.flat()
  const count = Math.ceil(bytes.length / chunkBytes)
  return Array.from({ length: count }, (_, chunk) => [
    170,
    36,
    frameNumber,
    chunk,
    count,
    chunk === count - 1 ? 1 : 0,
    ...bytes.slice(chunk * chunkBytes, (chunk + 1) * chunkBytes),
  ])
}

// --- the device list -------------------------------------------------------

/** Waits for the card of `serial` on the device list. */
export async function waitForCard(page, serial) {
  await waitFor(() => page.$(byTestId(`device-card-${serial}`)), {
    limitMs: 20_000,
    what: `the card of ${serial}`,
  })
}

/** Leaves an open device page, if any, and waits for the card of `serial`. */
export async function backToCard(page, serial) {
  if (await page.$(byTestId('equipment-back'))) await clickTestId(page, 'equipment-back')
  await waitForCard(page, serial)
}

/** Clicks the card of `serial` and waits for `shown` (a selector) on its page. */
export async function clickCard(page, serial, shown, what = `the page of ${serial}`) {
  await clickTestId(page, `device-card-${serial}`)
  await waitFor(() => page.$(shown), { what })
}

/** The selector of the generic device page of a product id. */
export const devicePage = (productId) =>
  `${byTestId('device-page')}[data-product-id="${productId}"]`

// --- controls --------------------------------------------------------------

export const sliderValue = (page, id) =>
  page.evaluate(
    (s) => Number(document.querySelector(s)?.getAttribute('aria-valuenow')),
    `${byTestId(id)} [role="slider"]`,
  )

/** Clicks the slider's track at a fraction of its width; answers the new value. */
export async function slide(page, id, fraction) {
  const before = await sliderValue(page, id)
  await clickAt(page, `${byTestId(id)} .el-slider__runway`, { at: { x: fraction, y: 0.5 } })
  return waitFor(
    async () => {
      const value = await sliderValue(page, id)
      return value !== before && value
    },
    { what: `a new value of ${id}` },
  )
}

export const isOn = (page, id) =>
  page.evaluate(
    (s) => document.querySelector(s)?.classList.contains('is-checked') ?? false,
    byTestId(id),
  )

/** Flips the switch and waits until it shows the change; answers the new state. */
export async function toggle(page, id) {
  const was = await isOn(page, id)
  await clickTestId(page, id)
  await waitFor(async () => (await isOn(page, id)) !== was, { what: `${id} to flip` })
  return !was
}

/** Drags around the hue ring for about `ms`, the way a person turns it. */
export async function dragHue(page, ms) {
  const ring = await visibleBox(page, byTestId('hue-ring'))
  const centre = { x: ring.x + ring.width / 2, y: ring.y + ring.height / 2 }
  const radius = (ring.width / 2) * 0.85 // inside the ring: 87.5 to 125 of 125
  const at = (degrees) => {
    const angle = (degrees * Math.PI) / 180
    return { x: centre.x + radius * Math.sin(angle), y: centre.y - radius * Math.cos(angle) }
  }
  const steps = Math.round(ms / 25)
  let point = at(30)
  await page.mouse.move(point.x, point.y)
  await page.mouse.down()
  for (let step = 1; step <= steps; step += 1) {
    point = at(30 + (step * 270) / steps)
    await page.mouse.move(point.x, point.y)
    await sleep(25)
  }
  await page.mouse.up()
}

/** The red, green and blue values the colour panel reads out. */
export const readout = async (page) =>
  (await textOf(page, byTestId('rgb-readout'))).match(/\d+/g).map(Number)
