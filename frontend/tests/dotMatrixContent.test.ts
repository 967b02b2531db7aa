import { describe, expect, it } from 'vitest'
import {
  cropSourceRect,
  dragBox,
  fitCropBox,
  fitInto,
  insideBox,
  resizeCropBox,
  type PictureRect,
} from '@/views/EquipmentList/dotMatrix/cropGeometry'
import {
  colorizeTextPixels,
  dataUrlPayload,
  nextScrollOffset,
  normalizeFrameDelays,
  textScrolls,
  uploadKindOf,
  type GifFrame,
} from '@/views/EquipmentList/dotMatrix/matrixContent'
import {
  autoFitCell,
  canvasSize,
  drawMatrix,
  type MatrixCanvas,
} from '@/views/EquipmentList/dotMatrix/previewDrawing'

const frame = (delay: number | undefined, index = 0): GifFrame =>
  ({ frame_index: index, delay_ms: delay, pixels: [] }) as unknown as GifFrame

describe('frame delays', () => {
  it.each([
    ['370 and 250 are kept', [370, 250], [370, 250], false],
    ['50 becomes 200 with the notice', [50, 370], [200, 370], true],
    ['0 becomes 200 without the notice', [0, 300], [200, 300], false],
    ['a missing delay becomes 200 without the notice', [undefined], [200], false],
    ['exactly 200 is no cut', [200], [200], false],
    ['no frames', [], [], false],
  ])('%s', (_, delays, expected, limited) => {
    const result = normalizeFrameDelays(delays.map((delay, i) => frame(delay, i)))
    expect(result.frames.map((f) => f.delay_ms)).toEqual(expected)
    expect(result.limited).toBe(limited)
  })
})

describe('text scroll', () => {
  it('five characters fit the 40 columns; six scroll', () => {
    expect(textScrolls('ABCDE')).toBe(false)
    expect(textScrolls('  ABCDE  ')).toBe(false)
    expect(textScrolls('ABCDEF')).toBe(true)
  })

  it('six characters run through offsets 1 to 8 and back to 0', () => {
    const offsets: number[] = []
    let offset = 0
    for (let step = 0; step < 11; step += 1) {
      offset = nextScrollOffset(offset, 'ABCDEF')
      offsets.push(offset)
    }
    expect(offsets).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 0, 1, 2])
  })
})

describe('text gradient of the preview', () => {
  const lit = [255, 255, 255]
  const allLit = Array.from({ length: 320 }, () => lit)
  const at = (pixels: readonly (readonly number[])[], x: number, y: number) => pixels[y * 40 + x]

  it('left to right: column 0 takes the first colour, column 39 the second', () => {
    const pixels = colorizeTextPixels(allLit, 0, ['#FF0000', '#0000FF'])
    expect(at(pixels, 0, 5)).toEqual([255, 0, 0])
    expect(at(pixels, 39, 0)).toEqual([0, 0, 255])
    expect(at(pixels, 13, 7)).toEqual([170, 0, 85]) // t = 1/3
  })

  it('top to bottom: row 0 the first colour, row 7 the second', () => {
    const pixels = colorizeTextPixels(allLit, 1, ['#000000', '#FFFFFF'])
    expect(at(pixels, 20, 0)).toEqual([0, 0, 0])
    expect(at(pixels, 20, 7)).toEqual([255, 255, 255])
    expect(at(pixels, 39, 2)).toEqual([73, 73, 73]) // t = 2/7
  })

  it('black stays black; missing and unparsable colours are white', () => {
    const pixels = colorizeTextPixels([[0, 0, 0], lit, [1, 0, 0]], 0, [undefined, 'nope'])
    expect(pixels).toEqual([[0, 0, 0], lit, lit])
  })
})

describe('uploads', () => {
  it.each([
    ['photo.PNG', 'picture'],
    ['photo.jpg', 'picture'],
    ['a.b.JPEG', 'picture'],
    ['anim.Gif', 'gif'],
    ['photo.bmp', undefined],
    ['png', undefined],
    ['photo.png.txt', undefined],
  ])('%s is %s', (name, kind) => {
    expect(uploadKindOf(name)).toBe(kind)
  })

  it('the payload of a data URL is the text after its first comma', () => {
    expect(dataUrlPayload('data:image/png;base64,iVBO,rest')).toBe('iVBO,rest')
    expect(dataUrlPayload('no comma')).toBe('')
  })
})

describe('crop box', () => {
  const picture = (width: number, height: number, offsetX = 0, offsetY = 0): PictureRect => ({
    width,
    height,
    offsetX,
    offsetY,
    naturalWidth: width * 2,
    naturalHeight: height * 2,
  })

  it.each([
    [
      '400 × 200: the full width',
      picture(400, 200, 40, 30),
      { x: 40, y: 90, width: 400, height: 80 },
      100,
    ],
    [
      '480 × 60: the height limits it',
      picture(480, 60),
      { x: 90, y: 0, width: 300, height: 60 },
      63,
    ],
  ])('fits %s', (_, rect, box, percent) => {
    expect(fitCropBox(rect)).toEqual({ box, percent })
  })

  it('the slider at 50 halves the box around the same centre', () => {
    const rect = picture(400, 200, 40, 30)
    const { box } = fitCropBox(rect)
    expect(resizeCropBox(box, rect, 50)).toEqual({
      box: { x: 140, y: 110, width: 200, height: 40 },
      percent: 50,
    })
  })

  it('the slider springs back when the height limits the box', () => {
    const rect = picture(480, 60)
    const { box } = fitCropBox(rect)
    expect(resizeCropBox(box, rect, 100)).toEqual({ box, percent: 63 })
  })

  it('a box grown near an edge stays inside the picture', () => {
    const rect = picture(400, 200)
    const small = { x: 0, y: 0, width: 40, height: 8 }
    expect(resizeCropBox(small, rect, 100)?.box).toEqual({ x: 0, y: 0, width: 400, height: 80 })
  })

  it('the box is never narrower than 8 px', () => {
    const rect = picture(50, 40)
    expect(resizeCropBox(fitCropBox(rect).box, rect, 10)).toMatchObject({
      box: { width: 8, height: 1.6 },
      percent: 16,
    })
  })

  it('is ignored while the picture has no size', () => {
    expect(resizeCropBox({ x: 0, y: 0, width: 0, height: 0 }, picture(0, 0), 50)).toBeUndefined()
  })

  it('a drag keeps the grab offset and stops at the picture edges', () => {
    const rect = picture(400, 200, 40, 30)
    const box = { x: 140, y: 110, width: 200, height: 40 }
    const grab = { x: 10, y: 5 }
    expect(dragBox(box, rect, { x: 160, y: 120 }, grab)).toEqual({ ...box, x: 150, y: 115 })
    expect(dragBox(box, rect, { x: 0, y: 0 }, grab)).toEqual({ ...box, x: 40, y: 30 })
    expect(dragBox(box, rect, { x: 999, y: 999 }, grab)).toEqual({ ...box, x: 240, y: 190 })
  })

  it('a box wider than the picture stays at its corner', () => {
    const rect = picture(100, 100, 10, 10)
    const wide = { x: 0, y: 0, width: 150, height: 30 }
    expect(dragBox(wide, rect, { x: 50, y: 50 }, { x: 0, y: 0 })).toMatchObject({ x: 10, y: 50 })
  })

  it('a press on the edge counts as inside', () => {
    const box = { x: 10, y: 10, width: 50, height: 10 }
    expect([insideBox(box, 10, 10), insideBox(box, 60, 20), insideBox(box, 60.5, 20)]).toEqual([
      true,
      true,
      false,
    ])
  })

  it('the cut-out is the box in the picture own pixels', () => {
    const rect: PictureRect = {
      ...picture(400, 200, 40, 30),
      naturalWidth: 1600,
      naturalHeight: 800,
    }
    expect(cropSourceRect({ x: 140, y: 110, width: 200, height: 40 }, rect)).toEqual({
      x: 400,
      y: 320,
      width: 800,
      height: 160,
    })
  })

  it.each([
    [1600, 800, 480, 260, { width: 480, height: 240 }],
    [100, 500, 480, 260, { width: 52, height: 260 }],
    [40, 8, 480, 260, { width: 480, height: 96 }],
    [0, 8, 480, 260, { width: 0, height: 0 }],
  ])('a %i × %i picture fits %i × %i as %o', (w, h, maxW, maxH, size) => {
    expect(fitInto(w, h, maxW, maxH)).toEqual(size)
  })
})

describe('preview drawing', () => {
  it.each([
    [
      { width: 40, height: 8, cell: 4, grid: true },
      { width: 201, height: 41 },
    ],
    [
      { width: 40, height: 8, cell: 4, grid: false },
      { width: 160, height: 32 },
    ],
    [
      { width: 2, height: 1, cell: 10, grid: true },
      { width: 23, height: 12 },
    ],
  ])('canvas of %o is %o', (geometry, size) => {
    expect(canvasSize(geometry)).toEqual(size)
  })

  it.each([
    ['a wide container: the height decides', 1000, 200, 21],
    ['a narrow container: the width decides', 300, 200, 5],
    ['a tiny container: never below the pixel size', 50, 20, 4],
  ])('%s', (_, containerWidth, containerHeight, cell) => {
    expect(
      autoFitCell(containerWidth, containerHeight, { width: 40, height: 8, grid: true }, 4),
    ).toBe(cell)
  })

  /** A context that records what is drawn with which style. */
  function recorder() {
    const calls: string[] = []
    const context = {
      fillStyle: '',
      strokeStyle: '',
      lineWidth: 0,
      clearRect: (...a: number[]) => calls.push(`clear ${a.join(' ')}`),
      fillRect(...a: number[]) {
        calls.push(`fill ${String(this.fillStyle)} ${a.join(' ')}`)
      },
      strokeRect(...a: number[]) {
        calls.push(`stroke ${String(this.strokeStyle)} ${a.join(' ')}`)
      },
    }
    return { context: context as unknown as MatrixCanvas, calls }
  }

  it('draws the background, every pixel in its cell and the grid around it', () => {
    const { context, calls } = recorder()
    drawMatrix(
      context,
      [
        [255, 0, 0],
        [0, 128, 255],
        [1, 2, 3],
      ],
      {
        width: 2,
        height: 2,
        cell: 10,
        grid: true,
      },
    )
    expect(calls).toEqual([
      'clear 0 0 23 23',
      'fill #1a1a1a 0 0 23 23',
      'fill rgb(255, 0, 0) 1 1 10 10',
      'stroke #333 0.5 0.5 11 11',
      'fill rgb(0, 128, 255) 12 1 10 10',
      'stroke #333 11.5 0.5 11 11',
      'fill rgb(1, 2, 3) 1 12 10 10',
      'stroke #333 0.5 11.5 11 11',
    ])
  })

  it('without the grid cells touch and nothing is stroked; extra pixels are ignored', () => {
    const { context, calls } = recorder()
    drawMatrix(
      context,
      [
        [9, 9, 9],
        [8, 8, 8],
        [7, 7, 7],
      ],
      {
        width: 2,
        height: 1,
        cell: 4,
        grid: false,
      },
    )
    expect(calls).toEqual([
      'clear 0 0 8 4',
      'fill #1a1a1a 0 0 8 4',
      'fill rgb(9, 9, 9) 0 0 4 4',
      'fill rgb(8, 8, 8) 4 0 4 4',
    ])
  })
})
