export interface Rgb {
  r: number
  g: number
  b: number
}

const COLOR_TEXT = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i

/** Red, green and blue of a colour text "#" + six hexadecimal digits; nothing for other texts. */
export function parseColor(text: string | null | undefined): Rgb | undefined {
  const match = COLOR_TEXT.exec(text ?? '')
  if (!match) return undefined
  const [, r = '0', g = '0', b = '0'] = match
  return { r: parseInt(r, 16), g: parseInt(g, 16), b: parseInt(b, 16) }
}

function hexByte(value: number): string {
  return Math.round(value).toString(16).padStart(2, '0')
}

export function rgbToHex({ r, g, b }: Rgb): string {
  return `#${hexByte(r)}${hexByte(g)}${hexByte(b)}`
}

/** The fully saturated, full-value colour of a hue in degrees (0 red, 120 green, 240 blue). */
export function hueToRgb(hue: number): Rgb {
  const h = (((hue % 360) + 360) % 360) / 60
  const x = 1 - Math.abs((h % 2) - 1)
  const [r, g, b] =
    h < 1
      ? [1, x, 0]
      : h < 2
        ? [x, 1, 0]
        : h < 3
          ? [0, 1, x]
          : h < 4
            ? [0, x, 1]
            : h < 5
              ? [x, 0, 1]
              : [1, 0, x]
  return { r: r * 255, g: g * 255, b: b * 255 }
}

export function hueToHex(hue: number): string {
  return rgbToHex(hueToRgb(hue))
}

/** The hue in degrees (0 ≤ hue < 360) of a colour; 0 for greys. */
export function rgbToHue({ r, g, b }: Rgb): number {
  const max = Math.max(r, g, b)
  const delta = max - Math.min(r, g, b)
  if (delta === 0) return 0
  let hue: number
  if (max === r) hue = ((g - b) / delta) % 6
  else if (max === g) hue = (b - r) / delta + 2
  else hue = (r - g) / delta + 4
  return (hue * 60 + 360) % 360
}
