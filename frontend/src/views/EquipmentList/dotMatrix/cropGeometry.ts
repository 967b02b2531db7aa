// The crop box of the picture dialog, always five times as wide as high (the
// lamp's 40 × 8), in pixels of the dialog's picture container.

/** The displayed picture inside the container and the picture's own size. */
export interface PictureRect {
  width: number
  height: number
  offsetX: number
  offsetY: number
  naturalWidth: number
  naturalHeight: number
}

export interface Box {
  x: number
  y: number
  width: number
  height: number
}

export const CROP_RATIO = 5
export const CROP_MIN_WIDTH = 8
export const EMPTY_RECT: Readonly<PictureRect> = {
  width: 0,
  height: 0,
  offsetX: 0,
  offsetY: 0,
  naturalWidth: 0,
  naturalHeight: 0,
}
export const EMPTY_BOX: Readonly<Box> = { x: 0, y: 0, width: 0, height: 0 }

const clamp = (value: number, low: number, high: number): number =>
  Math.min(Math.max(value, low), high)

/** The slider position that a box of this width stands for. */
export const regionPercentOf = (box: Box, picture: PictureRect): number =>
  Math.round((box.width / picture.width) * 100)

/** The size of a picture scaled to fit a `maxWidth` × `maxHeight` area, keeping its shape. */
export function fitInto(
  naturalWidth: number,
  naturalHeight: number,
  maxWidth: number,
  maxHeight: number,
): { width: number; height: number } {
  if (naturalWidth <= 0 || naturalHeight <= 0) return { width: 0, height: 0 }
  const scale = Math.min(maxWidth / naturalWidth, maxHeight / naturalHeight)
  return { width: naturalWidth * scale, height: naturalHeight * scale }
}

/** The box moved to (x, y) and kept inside the picture (or at its corner when wider). */
export function clampBox(box: Box, picture: PictureRect): Box {
  const maxX = Math.max(picture.offsetX + picture.width - box.width, picture.offsetX)
  const maxY = Math.max(picture.offsetY + picture.height - box.height, picture.offsetY)
  return {
    ...box,
    x: clamp(box.x, picture.offsetX, maxX),
    y: clamp(box.y, picture.offsetY, maxY),
  }
}

/** The widest box the picture allows, centred on it. */
export function fitCropBox(picture: PictureRect): { box: Box; percent: number } {
  const width = Math.min(picture.width, CROP_RATIO * picture.height)
  const height = width / CROP_RATIO
  const box = {
    x: picture.offsetX + (picture.width - width) / 2,
    y: picture.offsetY + (picture.height - height) / 2,
    width,
    height,
  }
  return { box, percent: regionPercentOf(box, picture) }
}

/** Whether a point (container pixels) lies in the box, edges included. */
export function insideBox(box: Box, x: number, y: number): boolean {
  return x >= box.x && x <= box.x + box.width && y >= box.y && y <= box.y + box.height
}

/** The box of a drag: its corner keeps the grab offset to the pointer. */
export function dragBox(
  box: Box,
  picture: PictureRect,
  pointer: { x: number; y: number },
  grab: { x: number; y: number },
): Box {
  return clampBox({ ...box, x: pointer.x - grab.x, y: pointer.y - grab.y }, picture)
}

/**
 * The box for the slider at `percent` of the picture's width, around the same
 * centre; the picture's height may limit it, and the percent answered is that
 * of the box it got. Nothing while the picture has no size.
 */
export function resizeCropBox(
  box: Box,
  picture: PictureRect,
  percent: number,
): { box: Box; percent: number } | undefined {
  if (picture.width <= 0 || picture.height <= 0) return undefined
  const wanted = clamp((picture.width * percent) / 100, CROP_MIN_WIDTH, picture.width)
  const width = Math.min(wanted, CROP_RATIO * picture.height)
  const height = width / CROP_RATIO
  const centreX = box.x + box.width / 2
  const centreY = box.y + box.height / 2
  const next = clampBox({ x: centreX - width / 2, y: centreY - height / 2, width, height }, picture)
  return { box: next, percent: regionPercentOf(next, picture) }
}

/** The box in the picture's own pixels: the part of the picture that is cut out. */
export function cropSourceRect(box: Box, picture: PictureRect): Box {
  const sx = picture.naturalWidth / picture.width
  const sy = picture.naturalHeight / picture.height
  return {
    x: (box.x - picture.offsetX) * sx,
    y: (box.y - picture.offsetY) * sy,
    width: box.width * sx,
    height: box.height * sy,
  }
}
