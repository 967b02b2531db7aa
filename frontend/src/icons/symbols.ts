import {
  arc,
  circle,
  digit,
  frame,
  line,
  polygon,
  polyline,
  rect,
  ring,
  rotate,
  roundRect,
  sector,
  type Point,
} from './shapes'

export interface IconSymbol {
  viewBox: string
  paths: string[]
}

const VIEW_32 = '0 0 32 32'

function icon(...parts: (string | string[])[]): IconSymbol {
  return { viewBox: VIEW_32, paths: parts.flat() }
}

/** A number in a rounded frame: one digit wide, two digits narrow. */
function numberIcon(value: number): IconSymbol {
  const digits = [...String(value)].map(Number)
  const shapes =
    digits.length === 1
      ? digit(digits[0] ?? 0, 11, 8, 10, 16, 2)
      : [...digit(digits[0] ?? 0, 7, 9, 8, 14, 2), ...digit(digits[1] ?? 0, 17, 9, 8, 14, 2)]
  return icon(frame(3, 3, 26, 26, 6, 2), shapes)
}

function arrowHead(tip: Point, direction: number, size = 5): string {
  const base: Point[] = [
    [tip[0], tip[1]],
    [tip[0] - size, tip[1] + size],
    [tip[0] + size, tip[1] + size],
  ]
  const [a, b, c] = base.map((p) => rotate(p, tip, direction))
  return polygon(a ?? tip, b ?? tip, c ?? tip)
}

/** A thick arc that ends in an arrow head pointing along its clockwise direction. */
function arcArrow(cx: number, cy: number, r: number, from: number, to: number, t = 2.5): string[] {
  const middle = r - t / 2
  const radians = ((to + 8 - 90) * Math.PI) / 180
  const tip: Point = [cx + middle * Math.cos(radians), cy + middle * Math.sin(radians)]
  return [arc(cx, cy, r, from, to, t), arrowHead(tip, to + 8 + 90, 4.5)]
}

function gearTeeth(cx: number, cy: number, r: number, count: number): string[] {
  const teeth: string[] = []
  for (let i = 0; i < count; i += 1) {
    const angle = (360 / count) * i
    const corners: Point[] = [
      [cx - 2.5, cy - r - 3],
      [cx + 2.5, cy - r - 3],
      [cx + 2.5, cy - r + 1],
      [cx - 2.5, cy - r + 1],
    ]
    const [a, b, c, d] = corners.map((p) => rotate(p, [cx, cy], angle))
    teeth.push(polygon(a ?? [cx, cy], b ?? [cx, cy], c ?? [cx, cy], d ?? [cx, cy]))
  }
  return teeth
}

function fanBlades(cx: number, cy: number, length: number, count: number): string[] {
  const blades: string[] = []
  for (let i = 0; i < count; i += 1) {
    const angle = (360 / count) * i
    const outline: Point[] = [
      [cx, cy - 2],
      [cx + 4, cy - length + 2],
      [cx, cy - length],
      [cx - 2, cy - length + 3],
    ]
    const [a, b, c, d] = outline.map((p) => rotate(p, [cx, cy], angle))
    blades.push(polygon(a ?? [cx, cy], b ?? [cx, cy], c ?? [cx, cy], d ?? [cx, cy]))
  }
  return blades
}

function rays(cx: number, cy: number, from: number, to: number, count: number): string[] {
  const parts: string[] = []
  for (let i = 0; i < count; i += 1) {
    const angle = (360 / count) * i
    const [x1, y1] = rotate([cx, cy - from], [cx, cy], angle)
    const [x2, y2] = rotate([cx, cy - to], [cx, cy], angle)
    parts.push(line(x1, y1, x2, y2, 2))
  }
  return parts
}

function monitor(): string[] {
  return [frame(3, 5, 26, 18, 3, 2), rect(15, 23, 2, 4), rect(9, 26, 14, 2)]
}

function cornerBrackets(x: number, y: number, size: number, arm = 6): string[] {
  const far = x + size
  const low = y + size
  return [
    ...polyline([
      [x, y + arm],
      [x, y],
      [x + arm, y],
    ]),
    ...polyline([
      [far - arm, y],
      [far, y],
      [far, y + arm],
    ]),
    ...polyline([
      [far, low - arm],
      [far, low],
      [far - arm, low],
    ]),
    ...polyline([
      [x + arm, low],
      [x, low],
      [x, low - arm],
    ]),
  ]
}

function wavePoints(x0: number, x1: number, y: number, amplitude: number, steps = 16): Point[] {
  const points: Point[] = []
  for (let i = 0; i <= steps; i += 1) {
    const x = x0 + ((x1 - x0) * i) / steps
    points.push([x, y - amplitude * Math.sin((i / steps) * Math.PI * 2)])
  }
  return points
}

const numberSymbols = Object.fromEntries(
  Array.from({ length: 17 }, (_, value) => [`${value}-icon`, numberIcon(value)]),
)

/** The program's icons, by name; the sprite gives each the id "icon-" + name. */
export const ICON_SYMBOLS: Record<string, IconSymbol> = {
  ...numberSymbols,
  addressing: icon(
    circle(5, 20, 2),
    circle(11, 20, 2),
    circle(16, 20, 3.5),
    circle(21, 20, 2),
    circle(27, 20, 2),
    arrowHead([16, 8], 180, 4),
    rect(15, 4, 2, 5),
  ),
  baseColor: icon(ring(16, 16, 13, 2), circle(16, 16, 6)),
  clock: icon(ring(16, 16, 13, 2), rect(15, 8, 2, 9), line(16, 16, 21, 20, 2)),
  closebusiness: icon(arc(16, 17, 12, 35, 325, 2.5), rect(14.75, 3, 2.5, 12)),
  color: icon(ring(16, 16, 13, 2), circle(11, 11, 2.5), circle(20, 10, 2.5), circle(22, 18, 2.5)),
  cpu: icon(
    frame(7, 7, 18, 18, 2, 2),
    rect(12, 12, 8, 8),
    [10, 15, 20].flatMap((p) => [
      rect(p, 2, 2, 4),
      rect(p, 26, 2, 4),
      rect(2, p, 4, 2),
      rect(26, p, 4, 2),
    ]),
  ),
  curtain: icon(
    rect(3, 3, 26, 3),
    [6, 11, 16, 21, 26].map((x) => rect(x - 1, 6, 2, 22)),
  ),
  customlight: icon(ring(16, 13, 9, 2), rect(12, 23, 8, 2), rect(13, 27, 6, 2), rect(15, 9, 2, 6)),
  cycle: icon(arcArrow(16, 16, 12, 20, 150), arcArrow(16, 16, 12, 200, 330)),
  data: icon(rect(7, 16, 4, 10), rect(14, 9, 4, 17), rect(21, 13, 4, 13), rect(4, 27, 24, 2)),
  devies: icon(monitor(), frame(23, 12, 7, 14, 2, 1.5)),
  direction: icon(ring(16, 16, 13, 2), polygon([16, 7], [20, 18], [16, 15.5], [12, 18])),
  disco: icon(
    ring(16, 17, 11, 2),
    rect(6, 13, 20, 1.5),
    rect(6, 20, 20, 1.5),
    rect(12, 7, 1.5, 20),
    rect(18.5, 7, 1.5, 20),
    rect(15, 1, 2, 5),
  ),
  editText: icon(
    line(9, 23, 23, 9, 4),
    polygon([6, 26], [7, 21], [11, 25]),
    rect(4, 28, 24, 2),
    line(21, 7, 25, 11, 4),
  ),
  fan: icon(ring(16, 16, 14, 2), circle(16, 16, 3), fanBlades(16, 16, 11, 3)),
  flatten: icon(
    frame(3, 6, 26, 20, 3, 2),
    rect(7, 11, 18, 2),
    rect(7, 15, 18, 2),
    rect(7, 19, 18, 2),
  ),
  font: icon(line(8, 27, 16, 5, 3), line(16, 5, 24, 27, 3), rect(11, 18, 10, 2.5)),
  fourcornerfilling: icon(
    frame(3, 3, 26, 26, 2, 2),
    polygon([5, 5], [13, 5], [5, 13]),
    polygon([27, 5], [27, 13], [19, 5]),
    polygon([27, 27], [19, 27], [27, 19]),
    polygon([5, 27], [5, 19], [13, 27]),
  ),
  GPU: icon(
    frame(2, 7, 28, 16, 2, 2),
    ring(12, 15, 5, 2),
    ring(22, 15, 3, 1.5),
    rect(7, 23, 2, 4),
    rect(11, 23, 2, 4),
    rect(15, 23, 2, 4),
  ),
  gradualextinction: icon(
    rect(3, 6, 5, 20),
    rect(11, 9, 4, 14),
    rect(18, 12, 3, 8),
    rect(24, 14, 2, 4),
  ),
  height: icon(
    rect(6, 3, 20, 2),
    rect(6, 27, 20, 2),
    rect(15, 8, 2, 16),
    arrowHead([16, 6], 0, 4),
    arrowHead([16, 26], 180, 4),
  ),
  Incomingdirection: icon(
    polyline([
      [14, 4],
      [28, 4],
      [28, 28],
      [14, 28],
    ]),
    rect(3, 15, 16, 2),
    arrowHead([22, 16], 90, 5),
  ),
  increase: icon(ring(16, 16, 13, 2), rect(15, 9, 2, 14), rect(9, 15, 14, 2)),
  lightning: icon(polygon([18, 2], [7, 18], [15, 18], [13, 30], [25, 13], [17, 13])),
  list: icon(
    circle(6, 8, 2),
    circle(6, 16, 2),
    circle(6, 24, 2),
    rect(11, 7, 17, 2),
    rect(11, 15, 17, 2),
    rect(11, 23, 17, 2),
  ),
  memory: icon(
    frame(2, 9, 28, 13, 2, 2),
    rect(6, 12, 4, 6),
    rect(14, 12, 4, 6),
    rect(22, 12, 4, 6),
    [5, 9, 13, 17, 21, 25].map((x) => rect(x, 22, 2, 3)),
  ),
  motherboard: icon(
    frame(3, 3, 26, 26, 2, 2),
    frame(7, 7, 9, 9, 1, 2),
    rect(19, 7, 6, 2),
    rect(19, 11, 6, 2),
    rect(7, 20, 18, 2),
    rect(7, 24, 12, 2),
  ),
  music: icon(
    rect(11, 6, 2, 18),
    rect(23, 4, 2, 17),
    polygon([11, 6], [25, 3], [25, 7], [11, 10]),
    circle(9, 24, 4),
    circle(21, 21, 4),
  ),
  pattern: icon([6, 14, 22].flatMap((y) => [6, 14, 22].map((x) => roundRect(x, y, 5, 5, 1)))),
  place: icon(ring(16, 12, 9, 2), circle(16, 12, 3), polygon([9, 17], [23, 17], [16, 29])),
  plus: icon(rect(15, 5, 2.5, 22), rect(5, 14.75, 22, 2.5)),
  random: icon(
    polyline([
      [3, 9],
      [10, 9],
      [20, 23],
      [26, 23],
    ]),
    polyline([
      [3, 23],
      [10, 23],
      [20, 9],
      [26, 9],
    ]),
    arrowHead([29, 9], 90, 4),
    arrowHead([29, 23], 90, 4),
  ),
  reduce: icon(ring(16, 16, 13, 2), rect(9, 15, 14, 2)),
  region: icon(cornerBrackets(4, 4, 24, 7), rect(12, 12, 8, 8)),
  rotate: icon(arcArrow(16, 16, 12, 60, 350)),
  scan: icon(cornerBrackets(4, 4, 24, 7), rect(4, 15, 24, 2)),
  screen: icon(monitor()),
  screenscraping: icon(monitor(), rect(8, 9, 8, 6), rect(17, 13, 7, 6)),
  sequence: icon(
    rect(5, 5, 2, 6),
    digit(2, 4, 13, 4, 7, 1.5),
    digit(3, 4, 22, 4, 7, 1.5),
    rect(12, 7, 16, 2),
    rect(12, 16, 16, 2),
    rect(12, 25, 16, 2),
  ),
  setting: icon(ring(16, 16, 10, 2.5), ring(16, 16, 4, 2), gearTeeth(16, 16, 10, 8)),
  signal: icon(rect(4, 22, 4, 6), rect(11, 17, 4, 11), rect(18, 11, 4, 17), rect(25, 5, 4, 23)),
  Singlecycle: icon(arcArrow(16, 16, 12, 20, 320), rect(15, 11, 2.5, 10), rect(13, 11, 3, 2)),
  Specifications: icon(
    frame(2, 10, 28, 12, 2, 2),
    [7, 12, 17, 22].map((x, i) => rect(x, 12, 1.5, i % 2 === 0 ? 6 : 4)),
  ),
  speed: icon(arc(16, 20, 13, 270, 450, 2.5), line(16, 20, 23, 11, 2.5), circle(16, 20, 2.5)),
  sunny: icon(circle(16, 16, 6), rays(16, 16, 9, 13, 8)),
  switch: icon(frame(2, 9, 28, 14, 7, 2), circle(23, 16, 4)),
  temperature: icon(
    frame(13, 3, 6, 19, 3, 1.5),
    ring(16, 24, 5, 1.5),
    circle(16, 24, 2.5),
    rect(15.25, 12, 1.5, 10),
    rect(21, 7, 5, 1.5),
    rect(21, 11, 4, 1.5),
    rect(21, 15, 5, 1.5),
  ),
  theme: icon(ring(16, 16, 13, 2), sector(16, 16, 11, 0, 180)),
  trash: icon(
    rect(5, 7, 22, 2.5),
    rect(12, 3, 8, 2.5),
    frame(8, 9, 16, 20, 2, 2),
    rect(13, 13, 2, 12),
    rect(17, 13, 2, 12),
  ),
  Underdevelopment: icon(
    polyline(
      [
        [16, 4],
        [29, 27],
        [3, 27],
        [16, 4],
      ],
      2.5,
    ),
    rect(14.75, 11, 2.5, 9),
    circle(16, 23, 1.5),
  ),
  usage: icon(ring(16, 16, 13, 2), sector(16, 16, 9, 0, 110)),
  ventilator: icon(frame(2, 2, 28, 28, 4, 2), circle(16, 16, 2.5), fanBlades(16, 16, 10, 4)),
  wave: icon(polyline(wavePoints(3, 29, 16, 7), 2.5)),
  width: icon(
    rect(3, 6, 2, 20),
    rect(27, 6, 2, 20),
    rect(8, 15, 16, 2),
    arrowHead([6, 16], 270, 4),
    arrowHead([26, 16], 90, 4),
  ),
  winddirection: icon(
    rect(3, 9, 18, 2),
    arc(21, 6, 4, 90, 360, 2),
    rect(3, 15, 24, 2),
    rect(3, 21, 14, 2),
    arc(17, 25, 3, 180, 450, 2),
  ),
  wiresequence: icon(
    circle(5, 8, 2.5),
    circle(5, 16, 2.5),
    circle(5, 24, 2.5),
    circle(27, 8, 2.5),
    circle(27, 16, 2.5),
    circle(27, 24, 2.5),
    line(7, 8, 25, 24, 2),
    line(7, 16, 25, 16, 2),
    line(7, 24, 25, 8, 2),
  ),
}
