// Path builders for the icon drawings. Every shape is a closed outline that is
// meant to be filled, so an icon takes the colour of its surroundings. Rings
// and frames are two outlines in one path and rely on the even-odd rule.

export type Point = readonly [number, number]

const round = (value: number): number => Math.round(value * 100) / 100

function polygonPath(points: readonly Point[]): string {
  const [first, ...rest] = points.map(([x, y]) => `${round(x)} ${round(y)}`)
  return `M${first ?? '0 0'}${rest.map((p) => `L${p}`).join('')}Z`
}

export function polygon(...points: Point[]): string {
  return polygonPath(points)
}

export function rect(x: number, y: number, width: number, height: number): string {
  return polygonPath([
    [x, y],
    [x + width, y],
    [x + width, y + height],
    [x, y + height],
  ])
}

export function roundRect(x: number, y: number, w: number, h: number, r: number): string {
  const radius = Math.min(r, w / 2, h / 2)
  const arc = (dx: number, dy: number): string => `a${radius} ${radius} 0 0 1 ${dx} ${dy}`
  return (
    `M${round(x + radius)} ${round(y)}h${round(w - 2 * radius)}${arc(radius, radius)}` +
    `v${round(h - 2 * radius)}${arc(-radius, radius)}h${round(2 * radius - w)}` +
    `${arc(-radius, -radius)}v${round(2 * radius - h)}${arc(radius, -radius)}Z`
  )
}

/** Outline of a rounded rectangle, `thickness` wide, drawn inside its box. */
export function frame(
  x: number,
  y: number,
  w: number,
  h: number,
  r: number,
  thickness = 2,
): string {
  const t = thickness
  return (
    roundRect(x, y, w, h, r) + roundRect(x + t, y + t, w - 2 * t, h - 2 * t, Math.max(r - t, 0))
  )
}

export function circle(cx: number, cy: number, r: number): string {
  return `M${round(cx - r)} ${round(cy)}a${r} ${r} 0 1 0 ${round(2 * r)} 0a${r} ${r} 0 1 0 ${round(-2 * r)} 0Z`
}

/** Outline of a circle of radius `r`, `thickness` wide, drawn inside it. */
export function ring(cx: number, cy: number, r: number, thickness = 2): string {
  return circle(cx, cy, r) + circle(cx, cy, r - thickness)
}

function pointOnCircle(cx: number, cy: number, r: number, degrees: number): Point {
  const radians = ((degrees - 90) * Math.PI) / 180
  return [cx + r * Math.cos(radians), cy + r * Math.sin(radians)]
}

/** A thick arc, clockwise from `from` to `to` degrees (0 = top). */
export function arc(
  cx: number,
  cy: number,
  r: number,
  from: number,
  to: number,
  thickness = 2,
): string {
  const inner = r - thickness
  const large = to - from > 180 ? 1 : 0
  const [ox1, oy1] = pointOnCircle(cx, cy, r, from)
  const [ox2, oy2] = pointOnCircle(cx, cy, r, to)
  const [ix2, iy2] = pointOnCircle(cx, cy, inner, to)
  const [ix1, iy1] = pointOnCircle(cx, cy, inner, from)
  return (
    `M${round(ox1)} ${round(oy1)}A${r} ${r} 0 ${large} 1 ${round(ox2)} ${round(oy2)}` +
    `L${round(ix2)} ${round(iy2)}A${inner} ${inner} 0 ${large} 0 ${round(ix1)} ${round(iy1)}Z`
  )
}

/** A filled pie slice, clockwise from `from` to `to` degrees (0 = top). */
export function sector(cx: number, cy: number, r: number, from: number, to: number): string {
  const large = to - from > 180 ? 1 : 0
  const [x1, y1] = pointOnCircle(cx, cy, r, from)
  const [x2, y2] = pointOnCircle(cx, cy, r, to)
  return `M${cx} ${cy}L${round(x1)} ${round(y1)}A${r} ${r} 0 ${large} 1 ${round(x2)} ${round(y2)}Z`
}

/** A straight bar of the given width from one point to another. */
export function line(x1: number, y1: number, x2: number, y2: number, width = 2): string {
  const length = Math.hypot(x2 - x1, y2 - y1) || 1
  const nx = (-(y2 - y1) / length) * (width / 2)
  const ny = ((x2 - x1) / length) * (width / 2)
  return polygonPath([
    [x1 + nx, y1 + ny],
    [x2 + nx, y2 + ny],
    [x2 - nx, y2 - ny],
    [x1 - nx, y1 - ny],
  ])
}

/** Bars through the points, with round joints so corners stay closed. */
export function polyline(points: readonly Point[], width = 2): string[] {
  const parts: string[] = []
  points.forEach((point, index) => {
    const next = points[index + 1]
    if (next) parts.push(line(point[0], point[1], next[0], next[1], width))
    if (index > 0 && next) parts.push(circle(point[0], point[1], width / 2))
  })
  return parts
}

/** A point rotated about a centre by the given degrees. */
export function rotate([x, y]: Point, [cx, cy]: Point, degrees: number): Point {
  const radians = (degrees * Math.PI) / 180
  const cos = Math.cos(radians)
  const sin = Math.sin(radians)
  return [cx + (x - cx) * cos - (y - cy) * sin, cy + (x - cx) * sin + (y - cy) * cos]
}

// Seven-segment digits: a top, b upper right, c lower right, d bottom,
// e lower left, f upper left, g middle.
const SEGMENTS_OF_DIGIT = [
  'abcdef',
  'bc',
  'abdeg',
  'abcdg',
  'bcfg',
  'acdfg',
  'acdefg',
  'abc',
  'abcdefg',
  'abcdfg',
] as const

/** A seven-segment digit in the box (x, y, w, h) with bars `t` wide. */
export function digit(value: number, x: number, y: number, w: number, h: number, t = 2): string[] {
  const segments = SEGMENTS_OF_DIGIT[value] ?? ''
  const half = (h - t) / 2
  const shapes: Record<string, string> = {
    a: rect(x, y, w, t),
    b: rect(x + w - t, y, t, half + t),
    c: rect(x + w - t, y + half, t, half + t),
    d: rect(x, y + h - t, w, t),
    e: rect(x, y + half, t, half + t),
    f: rect(x, y, t, half + t),
    g: rect(x, y + half, w, t),
  }
  return [...segments].map((segment) => shapes[segment] ?? '')
}
