import { enableAutoUnmount, flushPromises, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  BUSY,
  openAnsweringWorld,
  openPageOf,
  serialOfPid,
  warmUp,
  WARM_UP_TIMEOUT_MS,
  type DeviceWorld,
} from './deviceWorld'
import { NativeError, type Answer } from './helpers'

vi.mock('element-plus', async (importOriginal) => {
  const original = await importOriginal<typeof import('element-plus')>()
  return { ...original, ElMessage: vi.fn() }
})

enableAutoUnmount(afterEach)
vi.setConfig({ testTimeout: 20_000 })
beforeAll(warmUp, WARM_UP_TIMEOUT_MS)

const realSetTimeout = globalThis.setTimeout
const LAMP_PID = 61441
const LAMP = serialOfPid(LAMP_PID)
const COLOUR_LIGHT_PID = 18177
const COLOUR_LIGHT = serialOfPid(COLOUR_LIGHT_PID)
const range = (n: number): number[] => Array.from({ length: n }, (_, i) => i)

type Pixel = number[]
/** A 40 × 8 grid of one colour. */
const flat = (value: number): Pixel[] => range(320).map(() => [value, value, value])

/** Frames with these delays; frame k is filled with the value k + 1. */
const gifFrames = (delays: number[]) =>
  delays.map((delay_ms, k) => ({ frame_index: k, delay_ms, pixels: flat(k + 1) }))

/** What the fake text renderer answers: row 0 lit where a glyph column lies after the offset. */
const textGrid = (text: string, offset: number): Pixel[] =>
  range(320).map((i) => (i < 40 && i + offset < text.length * 8 ? [255, 255, 255] : [0, 0, 0]))

/** A command answer that arrives only when the test lets it. */
function deferred<T = unknown>() {
  let resolve: (value: T) => void = () => undefined
  const promise = new Promise<T>((yes) => {
    resolve = yes
  })
  return { promise, resolve }
}

async function openWorld(answers: Record<string, Answer> = {}) {
  const table: Record<string, Answer> = {
    parse_gif: gifFrames([300, 500]),
    parse_gif_from_base64: gifFrames([250, 250, 250]),
    parse_image: flat(7),
    render_text: (args: Record<string, unknown>) =>
      textGrid(String(args.text), Number(args.scrollOffset)),
    ...answers,
  }
  const world = await openAnsweringWorld(table)
  world.notices.mockClear()
  return world
}

type World = Awaited<ReturnType<typeof openWorld>>

async function openLamp(answers: Record<string, Answer> = {}): Promise<World> {
  const world = await openWorld(answers)
  await openPageOf(world, LAMP_PID)
  await flushPromises()
  return world
}

/** The lamp page on its theme tab, with the reports of opening it forgotten. */
async function openTheme(answers: Record<string, Answer> = {}): Promise<World> {
  const world = await openLamp(answers)
  await click(world.wrapper, 'matrix-tab-theme')
  world.takeReports()
  world.forget()
  return world
}

const find = (testid: string) => document.body.querySelector(`[data-testid="${testid}"]`)

async function click(_wrapper: VueWrapper, testid: string): Promise<void> {
  const element = find(testid)
  if (!(element instanceof HTMLElement)) throw new Error(`no ${testid}`)
  element.click()
  await flushPromises()
}

function componentByTestId(wrapper: VueWrapper, name: string, testid: string) {
  const found = wrapper
    .findAllComponents({ name })
    .find((candidate) => candidate.attributes('data-testid') === testid)
  if (!found) throw new Error(`no ${name} ${testid}`)
  return found
}

/** A colour picker puts its attributes on its trigger, not on its root. */
function colourPicker(wrapper: VueWrapper, testid: string) {
  const found = wrapper
    .findAllComponents({ name: 'ElColorPicker' })
    .find((candidate) => candidate.find(`[data-testid="${testid}"]`).exists())
  if (!found) throw new Error(`no colour picker ${testid}`)
  return found
}

async function release(wrapper: VueWrapper, testid: string, value: number): Promise<void> {
  const slider = componentByTestId(wrapper, 'ElSlider', testid)
  slider.vm.$emit('update:modelValue', value)
  slider.vm.$emit('change', value)
  await flushPromises()
}

async function pick(wrapper: VueWrapper, name: string, testid: string, value: unknown) {
  const control =
    name === 'ElColorPicker'
      ? colourPicker(wrapper, testid)
      : componentByTestId(wrapper, name, testid)
  control.vm.$emit('update:modelValue', value)
  control.vm.$emit('change', value)
  await flushPromises()
}

async function typeText(world: DeviceWorld, text: string): Promise<void> {
  await world.wrapper.get('input[data-testid="matrix-text"]').setValue(text)
  await flushPromises()
}

/** The pixels the preview shows, or nothing while the placeholder is shown. */
function preview(world: DeviceWorld): Pixel[] | undefined {
  const found = world.wrapper.findComponent({ name: 'MatrixPreview' })
  return found.exists() ? (found.props('pixels') as Pixel[]) : undefined
}

const cropDialogOpen = (world: DeviceWorld): boolean =>
  world.wrapper.findComponent({ name: 'ElDialog' }).props('modelValue') === true

const sendDisabled = (): boolean => (find('matrix-send') as HTMLButtonElement).disabled

async function advance(ms: number): Promise<void> {
  await vi.advanceTimersByTimeAsync(ms)
  await flushPromises()
}

/** Chooses a file in the upload control. */
async function upload(world: DeviceWorld, name: string, bytes = [1, 2, 3]): Promise<void> {
  const input = world.wrapper.get('[data-testid="matrix-upload"] input[type="file"]')
  const file = new File([new Uint8Array(bytes)], name)
  Object.defineProperty(input.element, 'files', { value: [file], configurable: true })
  await input.trigger('change')
  // The file reader runs on the real clock: wait, without moving the fake one.
  for (let tries = 0; find('matrix-select')?.classList.contains('is-loading'); tries += 1) {
    if (tries > 200) throw new Error('the upload did not end')
    await new Promise((resolve) => realSetTimeout(resolve, 5))
  }
  await flushPromises()
}

interface Notice {
  type?: string
  message?: unknown
  [option: string]: unknown
}

/** The options of every notice shown since the world was opened. */
const noticeOf = (world: DeviceWorld): Notice[] =>
  world.notices.mock.calls.map(([options]) => (options ?? {}) as Notice)

beforeEach(() => {
  localStorage.clear()
  vi.spyOn(console, 'log').mockImplementation(() => undefined)
  vi.spyOn(console, 'error').mockImplementation(() => undefined)
  vi.spyOn(console, 'warn').mockImplementation(() => undefined)
  vi.useFakeTimers({
    toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'],
  })
  vi.setSystemTime(new Date('2026-01-05T08:07:09'))
  vi.stubGlobal(
    'createImageBitmap',
    vi.fn(async () => ({ width: 400, height: 200, close: vi.fn() })),
  )
})

afterEach(() => {
  vi.useRealTimers()
  delete window.__native
  document.body.replaceChildren()
})

describe('opening the page', () => {
  it('sets the lamp clock and opens on the custom-light tab', async () => {
    const world = await openLamp()
    expect(world.writes.map((w) => [w.serialNumber, w.data])).toEqual([
      [LAMP, [170, 35, 26, 1, 5, 8, 7, 9]],
    ])
    expect(find('matrix-region-tab')).not.toBeNull()
    expect(find('matrix-tab-color')?.classList).toContain('is-active')
    expect(find('mode-grid')?.getAttribute('data-columns')).toBe('6')
    expect(find('mode-card-16')?.textContent?.trim()).toBe('date')
  })
})

describe('custom-light tab', () => {
  const steps: [string, (world: World) => Promise<void>, number[][]][] = [
    ['a light mode', (w) => click(w.wrapper, 'mode-card-3'), [[170, 20, 3]]],
    ['the time mode', (w) => click(w.wrapper, 'mode-card-15'), [[170, 20, 15]]],
    ['the date mode', (w) => click(w.wrapper, 'mode-card-16'), [[170, 20, 16]]],
    ['brightness', (w) => release(w.wrapper, 'control-brightness', 55), [[170, 17, 55]]],
    ['speed', (w) => release(w.wrapper, 'control-speed', 3), [[170, 18, 3]]],
    ['line order', (w) => pick(w.wrapper, 'ElSelect', 'control-line-order', 5), [[170, 21, 5]]],
    ['a custom colour', (w) => click(w.wrapper, 'custom-color-1'), [[170, 19, 255, 140, 130]]],
    ['a base colour', (w) => click(w.wrapper, 'base-color-2'), [[170, 19, 0, 0, 255]]],
  ]

  it('each control sends its report with id 170', async () => {
    const world = await openLamp()
    world.takeReports()
    for (const [what, action, expected] of steps) {
      await action(world)
      await advance(250) // past the colour throttle
      expect(world.takeReports(), what).toEqual(expected)
    }
    expect(find('mode-card-16')?.classList).toContain('is-selected')
  })

  it('three colours within 200 ms: the first at once, the last at the end', async () => {
    const world = await openLamp()
    world.takeReports()
    for (const index of [0, 1, 2]) await click(world.wrapper, `base-color-${index}`)
    expect(world.takeReports()).toEqual([[170, 19, 255, 0, 0]])
    await advance(199)
    expect(world.takeReports()).toEqual([])
    await advance(1)
    expect(world.takeReports()).toEqual([[170, 19, 0, 0, 255]])
  })

  it('a selected custom colour shares the throttle with a picked one', async () => {
    const world = await openLamp()
    world.takeReports()
    await click(world.wrapper, 'custom-color-0')
    await click(world.wrapper, 'base-color-3')
    expect(world.takeReports()).toEqual([[170, 19, 0xb1, 0x8c, 0xfe]])
    await advance(200)
    expect(world.takeReports()).toEqual([[170, 19, 255, 255, 0]])
  })
})

describe('built-in animations', () => {
  it('a tile shows its frames, each for its own delay', async () => {
    const world = await openTheme()
    await click(world.wrapper, 'matrix-gif-2')
    expect(world.callsOf('parse_gif')).toEqual([{ gifPath: '2.gif', width: 40, height: 8 }])
    expect(find('matrix-gif-2')?.classList).toContain('is-selected')
    expect(preview(world)).toEqual(flat(1))
    await advance(299)
    expect(preview(world)).toEqual(flat(1))
    await advance(1)
    expect(preview(world)).toEqual(flat(2))
    await advance(499)
    expect(preview(world)).toEqual(flat(2))
    await advance(1)
    expect(preview(world)).toEqual(flat(1))
    expect(world.takeReports()).toEqual([])
  })

  it.each([
    ['a delay below 200 ms is raised, with one notice', [50, 30], [200, 200], 1],
    ['a delay of 0 becomes 200 ms without a notice', [0, 370], [200, 370], 0],
  ])('%s', async (_, delays, shown, notices) => {
    const world = await openTheme({ parse_gif: gifFrames(delays) })
    await click(world.wrapper, 'matrix-gif-1')
    const [first = 0, second = 0] = shown
    await advance(first - 1)
    expect(preview(world)).toEqual(flat(1))
    await advance(1)
    expect(preview(world)).toEqual(flat(2))
    await advance(second)
    expect(preview(world)).toEqual(flat(1))
    const fps = noticeOf(world).filter((n) => n.message === '已处理为最大5FPS')
    expect(fps).toHaveLength(notices)
    if (notices) {
      expect(fps[0]).toMatchObject({
        type: 'info',
        duration: 2000,
        grouping: true,
        showClose: false,
      })
    }
  })

  it('a single frame is shown still, without a timer', async () => {
    const world = await openTheme({ parse_gif: gifFrames([100]) })
    await click(world.wrapper, 'matrix-gif-4')
    expect(preview(world)).toEqual(flat(1))
    expect(vi.getTimerCount()).toBe(0)
  })

  it('a failed decoding shows the error and keeps the preview', async () => {
    const world = await openTheme({ parse_gif: new NativeError('找不到GIF文件: 3.gif') })
    await click(world.wrapper, 'matrix-gif-3')
    expect(console.error).toHaveBeenCalledWith('解析GIF失败:', '找不到GIF文件: 3.gif')
    expect(noticeOf(world)).toContainEqual(
      expect.objectContaining({ type: 'error', message: '解析失败' }),
    )
    expect(find('matrix-preview-placeholder')).not.toBeNull()
    expect(sendDisabled()).toBe(true)
  })

  it('sends every frame, one report each 10 ms, with the progress shown', async () => {
    const world = await openTheme()
    await click(world.wrapper, 'matrix-gif-1')
    const clicked = Date.now()
    await click(world.wrapper, 'matrix-send')
    expect(find('matrix-sending')).not.toBeNull()
    expect(sendDisabled()).toBe(true)
    await advance(10)
    expect(world.writes).toHaveLength(1)
    expect(find('matrix-sending')?.textContent).toContain('3%') // 1 of 34
    await advance(400)
    const sent = world.writes.splice(0)
    expect(sent.map((w) => w.serialNumber)).toEqual(range(34).map(() => LAMP))
    expect(sent.map((w) => w.data.slice(0, 6))).toEqual(
      range(2).flatMap((f) => range(17).map((c) => [170, 36, f, c, 17, c === 16 ? 1 : 0])),
    )
    expect(sent.map((w) => w.at - clicked)).toEqual(range(34).map((i) => (i + 1) * 10))
    expect(sent[0]?.data.slice(6, 9)).toEqual([1, 1, 1])
    expect(sent[17]?.data.slice(6, 9)).toEqual([2, 2, 2])
    expect(find('matrix-sending')).toBeNull()
    expect(sendDisabled()).toBe(false)
  })

  it('a write that fails does not stop the transfer, which then ends with one error notice', async () => {
    const world = await openTheme()
    await click(world.wrapper, 'matrix-gif-1')
    world.failing.add(LAMP)
    await click(world.wrapper, 'matrix-send')
    await advance(400)
    expect(world.takeReports()).toHaveLength(34)
    expect(noticeOf(world).filter((n) => n.type === 'error')).toEqual([
      expect.objectContaining({ message: '发送数据失败' }),
    ])
    expect(console.error).toHaveBeenCalledWith('发送数据失败:', expect.anything())
    expect(find('matrix-sending')).toBeNull()
  })

  it('a report answered busy is not sent again: the transfer goes on and ends with the error notice', async () => {
    let writes = 0
    const world = await openTheme({
      write_to_hid_device_by_serial: (args: Record<string, unknown>) => {
        writes += 1
        return writes === 5 ? new NativeError(BUSY) : (args.data as number[]).length
      },
    })
    await click(world.wrapper, 'matrix-gif-1')
    await click(world.wrapper, 'matrix-send')
    await advance(5000)
    const sent = world.callsOf('write_to_hid_device_by_serial').map((args) => args.data as number[])
    expect(sent.map((data) => data.slice(2, 4))).toEqual(
      range(2).flatMap((f) => range(17).map((c) => [f, c])),
    )
    expect(noticeOf(world).filter((n) => n.type === 'error')).toEqual([
      expect.objectContaining({ message: '发送数据失败' }),
    ])
  })

  it('a GIF of more than 256 frames sends every report and ends with the error notice', async () => {
    const frames = range(257).map((i) => ({
      frame_index: i,
      delay_ms: 250,
      pixels: range(320).map(() => [i % 256, 0, 0]),
    }))
    const world = await openTheme({ parse_gif: frames })
    await click(world.wrapper, 'matrix-gif-2')
    await click(world.wrapper, 'matrix-send')
    await advance(257 * 17 * 10 + 100)
    const sent = world.takeReports()
    expect(sent).toHaveLength(256 * 17)
    expect(sent.at(-1)?.slice(0, 6)).toEqual([170, 36, 255, 16, 17, 1])
    expect(noticeOf(world).filter((n) => n.type === 'error')).toEqual([
      expect.objectContaining({ message: '发送数据失败' }),
    ])
  })
})

describe('text', () => {
  it('a short text is rendered once, in the gradient colours, without scrolling', async () => {
    const world = await openTheme()
    world.state.matrixGradientColors = ['#ff0000', '#0000ff']
    await typeText(world, ' AB ')
    expect(world.callsOf('render_text')).toEqual([
      { text: 'AB', width: 40, height: 8, scrollOffset: 0 },
    ])
    const shown = preview(world) ?? []
    expect(shown[0]).toEqual([255, 0, 0])
    expect(shown[15]).toEqual([157, 0, 98]) // column 15 of 39
    expect(shown[16]).toEqual([0, 0, 0])
    await advance(1000)
    expect(world.callsOf('render_text')).toHaveLength(1)
  })

  it('six characters scroll through offsets 1 to 8 and back, one step each 200 ms', async () => {
    const world = await openTheme()
    await typeText(world, 'ABCDEF')
    await advance(200 * 9)
    expect(world.callsOf('render_text').map((a) => a.scrollOffset)).toEqual([
      0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 1,
    ])
    expect(preview(world)?.slice(0, 40)).toEqual(textGrid('ABCDEF', 1).slice(0, 40))
  })

  it('typing after a GIF takes over the preview and the send button', async () => {
    const world = await openTheme()
    await click(world.wrapper, 'matrix-gif-1')
    await typeText(world, 'AB°')
    expect(find('matrix-gif-1')?.classList).not.toContain('is-selected')
    await advance(1000)
    expect(preview(world)?.slice(0, 40)).toEqual(textGrid('AB°', 0).slice(0, 40))
    await click(world.wrapper, 'matrix-send')
    await advance(20)
    expect(world.takeReports()).toEqual([[170, 37, 3, 65, 66, 32]])
  })

  it('clearing the text empties the preview and disables the send button', async () => {
    const world = await openTheme()
    await click(world.wrapper, 'matrix-gif-1')
    await typeText(world, 'AB')
    await typeText(world, '')
    expect(find('matrix-preview-placeholder')).not.toBeNull()
    expect(sendDisabled()).toBe(true)
    await click(world.wrapper, 'matrix-send')
    await advance(100)
    expect(world.takeReports()).toEqual([])
  })

  it('a late answer of an earlier choice never replaces the text', async () => {
    const gif = deferred()
    const world = await openTheme({ parse_gif: () => gif.promise })
    await click(world.wrapper, 'matrix-gif-1')
    await typeText(world, 'AB')
    gif.resolve(gifFrames([300, 300]))
    await advance(1000)
    expect(preview(world)?.slice(0, 40)).toEqual(textGrid('AB', 0).slice(0, 40))
    expect(find('matrix-gif-1')?.classList).not.toContain('is-selected')
  })

  it('a text cleared before its answer arrives stays cleared', async () => {
    const text = deferred()
    const world = await openTheme({ render_text: () => text.promise })
    await typeText(world, 'AB')
    await typeText(world, '')
    text.resolve(textGrid('AB', 0))
    await flushPromises()
    expect(find('matrix-preview-placeholder')).not.toBeNull()
  })

  it('a failed rendering shows the error', async () => {
    const world = await openTheme({ render_text: new NativeError('boom') })
    await typeText(world, 'AB')
    expect(console.error).toHaveBeenCalledWith('渲染文字失败:', 'boom')
    expect(noticeOf(world)).toContainEqual(
      expect.objectContaining({ type: 'error', message: '渲染文字失败' }),
    )
  })

  it('a space typed in the text box reaches it (the tooltip does not take it)', async () => {
    const world = await openTheme()
    const input = world.wrapper.get('input[data-testid="matrix-text"]')
    const event = new KeyboardEvent('keydown', {
      key: ' ',
      code: 'Space',
      cancelable: true,
      bubbles: true,
    })
    input.element.dispatchEvent(event)
    expect(event.defaultPrevented).toBe(false)
  })

  it.each([
    [
      'the style select',
      (w: World) => pick(w.wrapper, 'ElSelect', 'matrix-text-style', 1),
      [170, 38, 2, 255, 255, 255, 255, 255, 255],
    ],
    [
      'a gradient colour',
      (w: World) => pick(w.wrapper, 'ElColorPicker', 'matrix-gradient-1', '#00FF00'),
      [170, 38, 1, 255, 255, 255, 0, 255, 0],
    ],
    [
      'a cleared gradient colour counts as white',
      (w: World) => pick(w.wrapper, 'ElColorPicker', 'matrix-gradient-0', null),
      [170, 38, 1, 255, 255, 255, 255, 255, 255],
    ],
  ])('%s sends the text style and recolours the text', async (_, action, report) => {
    const world = await openTheme()
    await typeText(world, 'AB')
    world.forget()
    await action(world)
    expect(world.takeReports()).toEqual([report])
    expect(world.state.matrixGradientColors.every((c) => /^#[0-9a-f]{6}$/i.test(c))).toBe(true)
    expect(world.callsOf('render_text')).toEqual([
      { text: 'AB', width: 40, height: 8, scrollOffset: 0 },
    ])
  })

  it('the brightness slider of the theme tab sends command 17', async () => {
    const world = await openTheme()
    await release(world.wrapper, 'matrix-brightness', 64)
    expect(world.takeReports()).toEqual([[170, 17, 64]])
  })
})

describe('uploads and the crop dialog', () => {
  it('refuses a file that is no png, jpg, jpeg or gif', async () => {
    const world = await openTheme()
    await upload(world, 'photo.bmp')
    expect(noticeOf(world)).toContainEqual(
      expect.objectContaining({ type: 'warning', message: '仅支持 png / jpg / jpeg / gif 格式' }),
    )
    expect(world.callsOf('parse_gif_from_base64')).toEqual([])
    expect(cropDialogOpen(world)).toBe(false)
  })

  it('an uploaded GIF is decoded from its base64 and animated', async () => {
    const world = await openTheme()
    await upload(world, 'anim.GIF', [71, 73, 70])
    expect(world.callsOf('parse_gif_from_base64')).toEqual([
      { base64Data: 'R0lG', width: 40, height: 8 },
    ])
    expect(preview(world)).toEqual(flat(1))
    await advance(250)
    expect(preview(world)).toEqual(flat(2))
  })

  it('a GIF without frames is refused and the preview keeps what it showed', async () => {
    const world = await openTheme({ parse_gif_from_base64: [] })
    await click(world.wrapper, 'matrix-gif-1')
    await upload(world, 'empty.gif')
    expect(noticeOf(world)).toContainEqual(
      expect.objectContaining({
        type: 'error',
        message: '解析图片失败，请确保选择了有效的图片文件',
      }),
    )
    expect(preview(world)).toEqual(flat(1))
  })

  it('a picture opens the crop dialog; confirming sends its cut-out as one frame', async () => {
    const world = await openTheme()
    await upload(world, 'photo.PNG', [137, 80, 78])
    expect(cropDialogOpen(world)).toBe(true)
    expect(find('matrix-preview-placeholder')).not.toBeNull()
    expect(sendDisabled()).toBe(true)
    // Without a displayed picture (no layout here) the uncut upload is decoded.
    await click(world.wrapper, 'matrix-crop-confirm')
    expect(world.callsOf('parse_image')).toEqual([{ imagePath: 'iVBO', width: 40, height: 8 }])
    expect(cropDialogOpen(world)).toBe(false)
    expect(preview(world)).toEqual(flat(7))
    await click(world.wrapper, 'matrix-send')
    await advance(200)
    const reports = world.takeReports()
    expect(reports.map((r) => r.slice(0, 6))).toEqual(
      range(17).map((c) => [170, 36, 0, c, 17, c === 16 ? 1 : 0]),
    )
  })

  it('a failed crop keeps the dialog open', async () => {
    const world = await openTheme({ parse_image: new NativeError('从内存加载图片失败: bad') })
    await upload(world, 'photo.jpg')
    await click(world.wrapper, 'matrix-crop-confirm')
    expect(console.error).toHaveBeenCalledWith('裁剪或解析图片失败:', '从内存加载图片失败: bad')
    expect(noticeOf(world)).toContainEqual(
      expect.objectContaining({ type: 'error', message: '裁剪失败，请重试' }),
    )
    expect(cropDialogOpen(world)).toBe(true)
  })

  it('cancelling leaves an empty preview and the send button disabled', async () => {
    const world = await openTheme()
    await click(world.wrapper, 'matrix-gif-1')
    await upload(world, 'photo.jpeg')
    await click(world.wrapper, 'matrix-crop-cancel')
    expect(cropDialogOpen(world)).toBe(false)
    expect(find('matrix-preview-placeholder')).not.toBeNull()
    expect(sendDisabled()).toBe(true)
    expect(world.callsOf('parse_image')).toEqual([])
  })

  describe('with a laid-out picture', () => {
    /** The picture drawn at 400 × 200 (or the size given), centred in the 480 × 260 container. */
    function layOut(width = 400, height = 200) {
      const rect = (left: number, top: number, width: number, height: number) =>
        ({
          left,
          top,
          width,
          height,
          x: left,
          y: top,
          right: left + width,
          bottom: top + height,
        }) as DOMRect
      vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (
        this: HTMLElement,
      ) {
        const testid = this.getAttribute('data-testid')
        if (testid === 'matrix-crop-picture') {
          return rect(100 + (480 - width) / 2, 100 + (260 - height) / 2, width, height)
        }
        if (testid === 'matrix-crop-area') return rect(100, 100, 480, 260)
        return rect(0, 0, 0, 0)
      })
      const drawn: number[][] = []
      const context = {
        clearRect: vi.fn(),
        fillRect: vi.fn(),
        strokeRect: vi.fn(),
        drawImage: (...args: unknown[]) => drawn.push(args.slice(1) as number[]),
      }
      vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(
        context as unknown as CanvasRenderingContext2D,
      )
      vi.spyOn(HTMLCanvasElement.prototype, 'toDataURL').mockReturnValue(
        'data:image/png;base64,CUT',
      )
      return drawn
    }

    const box = () => {
      const style = (find('matrix-crop-box') as HTMLElement).style
      return [style.left, style.top, style.width, style.height].map((v) => parseFloat(v))
    }

    const mouse = (type: string, clientX: number, clientY: number) =>
      find('matrix-crop-area')?.dispatchEvent(
        new MouseEvent(type, { clientX, clientY, bubbles: true, cancelable: true }),
      )

    it('fits the widest 5:1 box, drags it inside the picture and cuts it out', async () => {
      const drawn = layOut()
      const world = await openTheme()
      await upload(world, 'photo.png')
      expect(box()).toEqual([40, 90, 400, 80])
      const region = componentByTestId(world.wrapper, 'ElSlider', 'matrix-crop-region')
      expect(region.props('modelValue')).toBe(100)

      region.vm.$emit('input', 50)
      await flushPromises()
      expect(box()).toEqual([140, 110, 200, 40])

      mouse('mousedown', 100 + 150, 100 + 120) // 10, 10 inside the box
      mouse('mousemove', 100 + 900, 100 + 900)
      await flushPromises()
      expect(box()).toEqual([240, 190, 200, 40])
      mouse('mouseup', 0, 0)
      mouse('mousemove', 100 + 150, 100 + 120)
      await flushPromises()
      expect(box()).toEqual([240, 190, 200, 40])

      await click(world.wrapper, 'matrix-crop-confirm')
      // The picture is 400 × 200 itself: the box's place in it, scaled into 40 × 8.
      expect(drawn.at(-1)).toEqual([200, 160, 200, 40, 0, 0, 40, 8])
      expect(world.callsOf('parse_image')).toEqual([{ imagePath: 'CUT', width: 40, height: 8 }])
    })

    it('End on a slider that the picture height limits shows the limit, as the box has it', async () => {
      layOut(480, 60)
      const world = await openTheme()
      await upload(world, 'photo.png')
      expect(box()).toEqual([90, 100, 300, 60])
      const knob = find('matrix-crop-region')?.querySelector('[role="slider"]')
      if (!(knob instanceof HTMLElement)) throw new Error('no slider knob')
      expect(knob.getAttribute('aria-valuenow')).toBe('63') // round(300 / 480 × 100)
      knob.focus()
      for (const key of ['End', 'ArrowLeft', 'End']) {
        knob.dispatchEvent(new KeyboardEvent('keydown', { key, code: key, bubbles: true }))
        await flushPromises()
      }
      expect(knob.getAttribute('aria-valuenow')).toBe('63')
      expect(box()).toEqual([90, 100, 300, 60])
      knob.dispatchEvent(new KeyboardEvent('keydown', { key: 'Home', code: 'Home', bubbles: true }))
      await flushPromises()
      // 10 % of 480 is 48 wide, around the same centre.
      expect(knob.getAttribute('aria-valuenow')).toBe('10')
      expect(box()).toEqual([216, 125.2, 48, 9.6])
    })

    it('a press outside the box does not drag it', async () => {
      layOut()
      const world = await openTheme()
      await upload(world, 'photo.png')
      mouse('mousedown', 100 + 20, 100 + 20)
      mouse('mousemove', 100 + 200, 100 + 200)
      await flushPromises()
      expect(box()).toEqual([40, 90, 400, 80])
    })
  })
})

describe('leaving the page', () => {
  it('the custom-light tab stops the scroll; the theme tab resumes it', async () => {
    const world = await openTheme()
    await typeText(world, 'ABCDEFG')
    await advance(400)
    await click(world.wrapper, 'matrix-tab-color')
    world.forget()
    await advance(1000)
    expect(world.callsOf('render_text')).toEqual([])
    await click(world.wrapper, 'matrix-tab-theme')
    expect(world.callsOf('render_text').map((a) => a.scrollOffset)).toEqual([4])
  })

  it.each([
    ['the animation', (w: World) => click(w.wrapper, 'matrix-gif-1')],
    ['the text scroll', (w: World) => typeText(w, 'ABCDEFGHIJ')],
  ])('Return stops %s: no timer is left', async (_, start) => {
    const world = await openTheme()
    await start(world)
    await advance(450)
    await click(world.wrapper, 'equipment-back')
    world.forget()
    await advance(1000)
    expect(vi.getTimerCount()).toBe(0)
    expect(world.callsOf('render_text')).toEqual([])
  })

  it('an answer that arrives after Return starts nothing', async () => {
    const gif = deferred()
    const world = await openTheme({ parse_gif: () => gif.promise })
    await click(world.wrapper, 'matrix-gif-1')
    await click(world.wrapper, 'equipment-back')
    gif.resolve(gifFrames([300, 300]))
    await advance(1000)
    expect(vi.getTimerCount()).toBe(0)
  })

  it('a pending colour report still goes to the lamp, never to the next device', async () => {
    const world = await openLamp()
    world.takeReports()
    await click(world.wrapper, 'base-color-0')
    await click(world.wrapper, 'base-color-1')
    await click(world.wrapper, 'equipment-back')
    await openPageOf(world, COLOUR_LIGHT_PID)
    await advance(300)
    expect(world.writes.map((w) => [w.serialNumber, w.data])).toEqual([
      [LAMP, [170, 19, 255, 0, 0]],
      [LAMP, [170, 19, 0, 255, 0]],
    ])
    expect(world.writes.some((w) => w.serialNumber === COLOUR_LIGHT)).toBe(false)
  })
})
