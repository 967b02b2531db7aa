// Draws the front end's pictures into public/ (device pictures, frames,
// animation thumbnails, favicon). Plain Node, no packages: a small raster with
// supersampling, a PNG writer, a GIF writer and an ICO wrapper.
// Run: node scripts/draw-images.mjs
import { mkdirSync, writeFileSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { deflateSync } from 'node:zlib'

const here = dirname(fileURLToPath(import.meta.url))
const publicDir = join(here, '..', 'public')
const imagesDir = join(publicDir, 'images')

// ---------- raster ----------

const SUPERSAMPLE = 3

class Raster {
  constructor(width, height, scale = SUPERSAMPLE) {
    this.width = width
    this.height = height
    this.scale = scale
    this.w = width * scale
    this.h = height * scale
    this.px = new Float32Array(this.w * this.h * 4)
  }

  plot(x, y, [r, g, b, a = 255]) {
    if (x < 0 || y < 0 || x >= this.w || y >= this.h) return
    const i = (y * this.w + x) * 4
    const alpha = a / 255
    const keep = 1 - alpha
    this.px[i] = r * alpha + this.px[i] * keep
    this.px[i + 1] = g * alpha + this.px[i + 1] * keep
    this.px[i + 2] = b * alpha + this.px[i + 2] * keep
    this.px[i + 3] = a + this.px[i + 3] * keep
  }

  // Fills every sample whose centre satisfies inside(x, y) (picture units).
  fill(inside, colour, box = [0, 0, this.width, this.height]) {
    const s = this.scale
    const x0 = Math.max(0, Math.floor(box[0] * s))
    const y0 = Math.max(0, Math.floor(box[1] * s))
    const x1 = Math.min(this.w, Math.ceil(box[2] * s))
    const y1 = Math.min(this.h, Math.ceil(box[3] * s))
    for (let y = y0; y < y1; y += 1) {
      for (let x = x0; x < x1; x += 1) {
        const colourHere =
          typeof colour === 'function' ? colour((x + 0.5) / s, (y + 0.5) / s) : colour
        if (inside((x + 0.5) / s, (y + 0.5) / s)) this.plot(x, y, colourHere)
      }
    }
  }

  rect(x, y, w, h, colour) {
    this.fill(() => true, colour, [x, y, x + w, y + h])
  }

  roundRect(x, y, w, h, r, colour) {
    const inside = (px, py) => {
      const cx = Math.min(Math.max(px, x + r), x + w - r)
      const cy = Math.min(Math.max(py, y + r), y + h - r)
      return (px - cx) ** 2 + (py - cy) ** 2 <= r * r
    }
    this.fill(inside, colour, [x, y, x + w, y + h])
  }

  circle(cx, cy, r, colour) {
    this.fill((px, py) => (px - cx) ** 2 + (py - cy) ** 2 <= r * r, colour, [
      cx - r,
      cy - r,
      cx + r,
      cy + r,
    ])
  }

  ring(cx, cy, r, t, colour) {
    const inner = (r - t) ** 2
    this.fill(
      (px, py) => {
        const d = (px - cx) ** 2 + (py - cy) ** 2
        return d <= r * r && d >= inner
      },
      colour,
      [cx - r, cy - r, cx + r, cy + r],
    )
  }

  polygon(points, colour) {
    const xs = points.map((p) => p[0])
    const ys = points.map((p) => p[1])
    const inside = (px, py) => {
      let hit = false
      for (let i = 0, j = points.length - 1; i < points.length; j = i, i += 1) {
        const [xi, yi] = points[i]
        const [xj, yj] = points[j]
        if (yi > py !== yj > py && px < ((xj - xi) * (py - yi)) / (yj - yi) + xi) hit = !hit
      }
      return hit
    }
    this.fill(inside, colour, [Math.min(...xs), Math.min(...ys), Math.max(...xs), Math.max(...ys)])
  }

  line(x1, y1, x2, y2, width, colour) {
    const len = Math.hypot(x2 - x1, y2 - y1) || 1
    const nx = (-(y2 - y1) / len) * (width / 2)
    const ny = ((x2 - x1) / len) * (width / 2)
    this.polygon(
      [
        [x1 + nx, y1 + ny],
        [x2 + nx, y2 + ny],
        [x2 - nx, y2 - ny],
        [x1 - nx, y1 - ny],
      ],
      colour,
    )
  }

  // Averages the samples into 8-bit RGBA pixels.
  pixels() {
    const out = new Uint8Array(this.width * this.height * 4)
    const s = this.scale
    const n = s * s
    for (let y = 0; y < this.height; y += 1) {
      for (let x = 0; x < this.width; x += 1) {
        const sum = [0, 0, 0, 0]
        for (let sy = 0; sy < s; sy += 1) {
          for (let sx = 0; sx < s; sx += 1) {
            const i = ((y * s + sy) * this.w + x * s + sx) * 4
            for (let c = 0; c < 4; c += 1) sum[c] += this.px[i + c]
          }
        }
        const o = (y * this.width + x) * 4
        const alpha = sum[3] / n
        for (let c = 0; c < 3; c += 1)
          out[o + c] = alpha > 0 ? Math.round(sum[c] / n / (alpha / 255)) : 0
        out[o + 3] = Math.round(alpha)
      }
    }
    return out
  }
}

// ---------- PNG ----------

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1
  return c >>> 0
})

function crc32(bytes) {
  let c = 0xffffffff
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8)
  return (c ^ 0xffffffff) >>> 0
}

function chunk(type, data) {
  const head = Buffer.alloc(8)
  head.writeUInt32BE(data.length, 0)
  head.write(type, 4, 'ascii')
  const crc = Buffer.alloc(4)
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0)
  return Buffer.concat([head, data, crc])
}

function encodePng(width, height, rgba) {
  const header = Buffer.alloc(13)
  header.writeUInt32BE(width, 0)
  header.writeUInt32BE(height, 4)
  header[8] = 8 // bit depth
  header[9] = 6 // RGBA
  const rows = Buffer.alloc((width * 4 + 1) * height)
  for (let y = 0; y < height; y += 1) {
    rows[y * (width * 4 + 1)] = 0
    Buffer.from(rgba.buffer, rgba.byteOffset + y * width * 4, width * 4).copy(
      rows,
      y * (width * 4 + 1) + 1,
    )
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(rows, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ])
}

// ---------- GIF ----------

function lzwEncode(indices, minCodeSize) {
  const clear = 1 << minCodeSize
  const end = clear + 1
  const out = []
  let bitBuffer = 0
  let bitCount = 0
  let codeSize = minCodeSize + 1
  const emit = (code) => {
    bitBuffer |= code << bitCount
    bitCount += codeSize
    while (bitCount >= 8) {
      out.push(bitBuffer & 0xff)
      bitBuffer >>>= 8
      bitCount -= 8
    }
  }
  let table = new Map()
  let next = end + 1
  const reset = () => {
    table = new Map()
    next = end + 1
    codeSize = minCodeSize + 1
  }
  emit(clear)
  let prefix = indices[0]
  for (let i = 1; i < indices.length; i += 1) {
    const k = indices[i]
    const key = prefix * 256 + k
    const known = table.get(key)
    if (known !== undefined) {
      prefix = known
      continue
    }
    emit(prefix)
    if (next < 4096) {
      table.set(key, next)
      next += 1
      if (next > 1 << codeSize && codeSize < 12) codeSize += 1
    } else {
      emit(clear)
      reset()
    }
    prefix = k
  }
  emit(prefix)
  emit(end)
  if (bitCount > 0) out.push(bitBuffer & 0xff)
  return out
}

function subBlocks(bytes) {
  const parts = []
  for (let i = 0; i < bytes.length; i += 255) {
    const block = bytes.slice(i, i + 255)
    parts.push(block.length, ...block)
  }
  parts.push(0)
  return parts
}

// frames: [{ pixels: Uint8Array RGBA, delayMs }]; all share one palette.
function encodeGif(width, height, frames) {
  const palette = new Map()
  const indexed = frames.map(({ pixels }) => {
    const out = new Uint8Array(width * height)
    for (let i = 0; i < width * height; i += 1) {
      const key = (pixels[i * 4] << 16) | (pixels[i * 4 + 1] << 8) | pixels[i * 4 + 2]
      if (!palette.has(key)) {
        if (palette.size >= 256) throw new Error('GIF palette full')
        palette.set(key, palette.size)
      }
      out[i] = palette.get(key)
    }
    return out
  })
  const colourBits = Math.max(1, Math.ceil(Math.log2(Math.max(palette.size, 2))))
  const tableSize = 1 << colourBits
  const bytes = [...Buffer.from('GIF89a', 'ascii')]
  bytes.push(
    width & 0xff,
    width >> 8,
    height & 0xff,
    height >> 8,
    0x80 | ((colourBits - 1) << 4) | (colourBits - 1),
    0,
    0,
  )
  const colours = [...palette.keys()]
  for (let i = 0; i < tableSize; i += 1) {
    const c = colours[i] ?? 0
    bytes.push((c >> 16) & 0xff, (c >> 8) & 0xff, c & 0xff)
  }
  // Loop forever.
  bytes.push(0x21, 0xff, 0x0b, ...Buffer.from('NETSCAPE2.0', 'ascii'), 0x03, 0x01, 0, 0, 0)
  frames.forEach(({ delayMs }, f) => {
    const delay = Math.round(delayMs / 10)
    bytes.push(0x21, 0xf9, 0x04, 0x04, delay & 0xff, delay >> 8, 0, 0)
    bytes.push(0x2c, 0, 0, 0, 0, width & 0xff, width >> 8, height & 0xff, height >> 8, 0)
    const minCodeSize = Math.max(2, colourBits)
    bytes.push(minCodeSize, ...subBlocks(lzwEncode(indexed[f], minCodeSize)))
  })
  bytes.push(0x3b)
  return Buffer.from(bytes)
}

// ---------- ICO ----------

function encodeIco(size, png) {
  const head = Buffer.alloc(22)
  head.writeUInt16LE(0, 0)
  head.writeUInt16LE(1, 2)
  head.writeUInt16LE(1, 4)
  head[6] = size
  head[7] = size
  head.writeUInt16LE(1, 10)
  head.writeUInt16LE(32, 12)
  head.writeUInt32LE(png.length, 14)
  head.writeUInt32LE(22, 18)
  return Buffer.concat([head, png])
}

// ---------- pictures ----------

const hex = (text, a = 255) => [
  parseInt(text.slice(1, 3), 16),
  parseInt(text.slice(3, 5), 16),
  parseInt(text.slice(5, 7), 16),
  a,
]

function png(name, width, height, draw) {
  const raster = new Raster(width, height)
  draw(raster)
  writeFileSync(join(imagesDir, name), encodePng(width, height, raster.pixels()))
}

function deviceBody(r, colour = hex('#2b2f4a')) {
  r.roundRect(20, 50, 160, 100, 16, colour)
  r.roundRect(28, 58, 144, 84, 10, hex('#11131f'))
}

function sevenSegment(r, value, x, y, w, h, t, colour) {
  const map = [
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
  ]
  const half = (h - t) / 2
  const seg = {
    a: [x, y, w, t],
    b: [x + w - t, y, t, half + t],
    c: [x + w - t, y + half, t, half + t],
    d: [x, y + h - t, w, t],
    e: [x, y + half, t, half + t],
    f: [x, y, t, half + t],
    g: [x, y + half, w, t],
  }
  for (const s of map[value]) r.rect(...seg[s], colour)
}

function fanBlades(r, cx, cy, radius, colour, count = 7) {
  for (let i = 0; i < count; i += 1) {
    const a = (i / count) * Math.PI * 2
    const b = a + 0.55
    const p = (angle, d) => [cx + Math.cos(angle) * d, cy + Math.sin(angle) * d]
    r.polygon(
      [
        p(a, radius * 0.22),
        p(a + 0.2, radius * 0.95),
        p(b, radius * 0.9),
        p(b - 0.1, radius * 0.25),
      ],
      colour,
    )
  }
  r.circle(cx, cy, radius * 0.22, colour)
}

function framePicture(name, accent, base) {
  png(name, 400, 240, (r) => {
    r.roundRect(0, 0, 400, 240, 18, hex(accent))
    r.roundRect(4, 4, 392, 232, 15, hex(base))
    for (const [x, y] of [
      [10, 10],
      [370, 10],
      [10, 210],
      [370, 210],
    ]) {
      r.roundRect(x, y, 20, 20, 5, hex(accent, 200))
    }
  })
}

function drawAll() {
  mkdirSync(imagesDir, { recursive: true })

  png('digitalDisplay.png', 200, 200, (r) => {
    deviceBody(r)
    sevenSegment(r, 4, 44, 72, 30, 56, 7, hex('#ff9a3c'))
    sevenSegment(r, 2, 86, 72, 30, 56, 7, hex('#ff9a3c'))
    sevenSegment(r, 7, 128, 72, 30, 56, 7, hex('#ff9a3c'))
  })
  png('lightingcontrol.png', 200, 200, (r) => {
    r.circle(100, 100, 80, hex('#2b2f4a'))
    r.ring(100, 100, 66, 10, hex('#ff4d8d'))
    r.ring(100, 100, 50, 8, hex('#4dc3ff'))
    r.circle(100, 100, 22, hex('#ffe14d'))
  })
  png('screenbacklight.png', 200, 200, (r) => {
    r.roundRect(20, 40, 160, 100, 8, hex('#4dc3ff'))
    r.roundRect(28, 48, 144, 84, 4, hex('#11131f'))
    r.rect(94, 140, 12, 24, hex('#2b2f4a'))
    r.roundRect(60, 162, 80, 10, 4, hex('#2b2f4a'))
  })
  png('matrix.png', 200, 200, (r) => {
    deviceBody(r)
    for (let row = 0; row < 8; row += 1) {
      for (let col = 0; col < 16; col += 1) {
        const lit = (row + col) % 3 !== 0
        r.circle(37 + col * 8.4, 69 + row * 8.8, 3, lit ? hex('#ff4d4d') : hex('#3a1e24'))
      }
    }
  })
  png('Multifancontroller.png', 200, 200, (r) => {
    r.roundRect(30, 40, 140, 120, 14, hex('#2b2f4a'))
    for (let i = 0; i < 6; i += 1) {
      r.roundRect(44 + (i % 3) * 40, 60 + Math.floor(i / 3) * 50, 32, 30, 4, hex('#11131f'))
      r.circle(60 + (i % 3) * 40, 75 + Math.floor(i / 3) * 50, 6, hex('#7fd36b'))
    }
  })
  // Fallback card picture for a device without a product row.
  png('Personaldevice.png', 200, 200, (r) => {
    r.roundRect(40, 36, 120, 128, 18, hex('#2b2f4a'))
    r.roundRect(52, 48, 96, 64, 8, hex('#11131f'))
    r.circle(100, 136, 12, hex('#409eff'))
    r.ring(100, 136, 18, 3, hex('#9aa4b8'))
  })
  png('fan.png', 180, 180, (r) => {
    r.ring(90, 90, 80, 8, hex('#9aa4b8'))
    fanBlades(r, 90, 90, 72, hex('#409eff'))
  })
  png('fandark.png', 180, 180, (r) => {
    r.ring(90, 90, 80, 8, hex('#5b5490'))
    fanBlades(r, 90, 90, 72, hex('#8963f4'))
  })
  png('lightOutershell.png', 220, 220, (r) => {
    r.roundRect(0, 0, 220, 220, 30, hex('#dfe7f2'))
    r.circle(110, 110, 96, hex('#ffffff', 0))
    r.ring(110, 110, 100, 6, hex('#b8c6da'))
  })
  png('darkOutershell.png', 220, 220, (r) => {
    r.roundRect(0, 0, 220, 220, 30, hex('#1c1d38'))
    r.ring(110, 110, 100, 6, hex('#3c3a6e'))
  })
  framePicture('borderlight-blue.png', '#409eff', '#eef5ff')
  framePicture('borderlight-green.png', '#3fbf7f', '#effaf4')
  framePicture('borderdarkpurple.png', '#8963f4', '#232443')
  framePicture('borderdarkorange.png', '#f4ac63', '#232443')
  png('nullbox.png', 200, 160, (r) => {
    r.polygon(
      [
        [40, 70],
        [100, 50],
        [160, 70],
        [100, 90],
      ],
      hex('#c0c4cc'),
    )
    r.polygon(
      [
        [40, 70],
        [100, 90],
        [100, 150],
        [40, 128],
      ],
      hex('#a8adb8'),
    )
    r.polygon(
      [
        [160, 70],
        [100, 90],
        [100, 150],
        [160, 128],
      ],
      hex('#d3d7de'),
    )
    r.ring(150, 30, 14, 4, hex('#c0c4cc'))
  })
  png('tftstatic1.png', 240, 240, (r) => {
    r.roundRect(10, 10, 220, 220, 20, hex('#2b2f4a'))
    r.roundRect(24, 24, 192, 192, 10, hex('#0b0d18'))
    r.ring(120, 120, 70, 10, hex('#4dc3ff'))
    r.rect(115, 60, 10, 60, hex('#ff9a3c'))
  })

  // Animations: 40 × 8 lamp pictures shown nine times larger.
  const lamp = (paint) => {
    const raster = new Raster(360, 72, 1)
    raster.rect(0, 0, 360, 72, hex('#000000'))
    paint((col, row, colour) => raster.circle(col * 9 + 4.5, row * 9 + 4.5, 3.5, colour))
    return raster.pixels()
  }
  const animations = [
    {
      name: '1.gif',
      delayMs: 250,
      frames: [0, 1, 2].map((shift) =>
        lamp((dot) => {
          for (let col = 0; col < 40; col += 1) {
            for (let row = 0; row < 8; row += 1)
              if ((col + shift) % 3 === 0) dot(col, row, hex('#ff4d4d'))
          }
        }),
      ),
    },
    {
      name: '2.gif',
      delayMs: 370,
      frames: [0, 1].map((phase) =>
        lamp((dot) => {
          for (let col = 0; col < 40; col += 1) {
            const row = Math.round(3.5 + 3.5 * Math.sin((col + phase * 5) / 3))
            dot(col, row, hex('#4dc3ff'))
          }
        }),
      ),
    },
    {
      name: '3.gif',
      delayMs: 250,
      frames: [0, 1].map((phase) =>
        lamp((dot) => {
          for (let col = 0; col < 40; col += 1) {
            for (let row = 0; row < 8; row += 1) {
              if ((Math.floor(col / 4) + Math.floor(row / 4) + phase) % 2 === 0)
                dot(col, row, hex('#7fd36b'))
            }
          }
        }),
      ),
    },
    {
      name: '4.gif',
      delayMs: 370,
      frames: [0, 1, 2].map((step) =>
        lamp((dot) => {
          const colours = ['#ff4d4d', '#ffe14d', '#4dc3ff']
          for (let col = 0; col < 40; col += 1) {
            for (let row = 0; row < 8; row += 1) {
              if (Math.abs(col - 20) + Math.abs(row - 3.5) < 4 + step * 4)
                dot(col, row, hex(colours[step]))
            }
          }
        }),
      ),
    },
  ]
  for (const { name, delayMs, frames } of animations) {
    writeFileSync(
      join(imagesDir, name),
      encodeGif(
        360,
        72,
        frames.map((pixels) => ({ pixels, delayMs })),
      ),
    )
  }

  const tft = [0, 1].map((phase) => {
    const raster = new Raster(120, 120, 1)
    raster.rect(0, 0, 120, 120, hex('#0b0d18'))
    raster.ring(60, 60, 44, 6, hex(phase ? '#4dc3ff' : '#8963f4'))
    raster.rect(57, 26 + phase * 8, 6, 34, hex('#ff9a3c'))
    return raster.pixels()
  })
  writeFileSync(
    join(imagesDir, 'tftstatic.gif'),
    encodeGif(
      120,
      120,
      tft.map((pixels) => ({ pixels, delayMs: 500 })),
    ),
  )

  const icon = new Raster(32, 32)
  icon.roundRect(1, 1, 30, 30, 7, hex('#409eff'))
  sevenSegment(icon, 8, 10, 7, 12, 18, 3, hex('#ffffff'))
  writeFileSync(join(publicDir, 'favicon.ico'), encodeIco(32, encodePng(32, 32, icon.pixels())))
}

drawAll()
