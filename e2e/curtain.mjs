// The fan controller's curtain, worked out here from its formulas so that the
// journeys can hold the packets in the simulator's log against it: the port
// blocks on the 25 × 25 grid, the points sampled for their LEDs, the rainbow,
// flat and building-blocks effects stepped from their reset state, the colour
// at a point, and the frames read back out of the logged packets.

export const GRID = 25
const ASPECT = 4 / 3
const MAX_COLOURS = 120
export const DEFAULT_PALETTE = [
  [255, 0, 0],
  [0, 255, 0],
  [0, 0, 255],
  [255, 255, 0],
]
const RED = [255, 0, 0]
const BLACK = [0, 0, 0]

const clamp = (value, low, high) => Math.max(low, Math.min(high, value))

// --- blocks and sample points --------------------------------------------------

/** The block of a port with `leds` LEDs: columns, rows and the number of colours sent. */
export function portLayout(leds, placement = 'vertical') {
  const drawCount = clamp(Math.ceil(leds / 2), 0, MAX_COLOURS)
  let cols = 1
  let rows = 1
  if (drawCount > 0) {
    cols = Math.min(GRID, Math.ceil(Math.sqrt(drawCount * ASPECT)))
    rows = Math.min(GRID, Math.ceil(drawCount / cols))
    if (cols / rows > ASPECT) {
      rows = Math.min(GRID, Math.ceil(cols / ASPECT))
      cols = Math.min(GRID, Math.ceil(drawCount / rows))
    } else if (cols / rows < ASPECT) {
      cols = Math.min(GRID, Math.ceil(rows * ASPECT))
      rows = Math.min(GRID, Math.ceil(drawCount / cols))
    }
  }
  const turn = placement === 'vertical' ? cols > rows : rows > cols
  return turn ? { cols: rows, rows: cols, drawCount } : { cols, rows, drawCount }
}

/** The top-left cell of port index `port` that was never placed. */
export function defaultPosition(port, { cols, rows }) {
  return {
    x: clamp(Math.floor((GRID - cols) / 2) + (port % 3) * 2, 0, GRID - cols),
    y: clamp(Math.floor((GRID - rows) / 2) + Math.floor(port / 3) * 2, 0, GRID - rows),
  }
}

/** The canvas points of a block's cells, in the order their colours are sent. */
export function samplePoints({ x, y }, { cols, drawCount }, size, order = 'forward') {
  const cellWidth = size.width / GRID
  const cellHeight = size.height / GRID
  const points = Array.from({ length: drawCount }, (_, k) => ({
    x: clamp(x * cellWidth + ((k % cols) + 0.5) * cellWidth, 0, size.width - 1),
    y: clamp(y * cellHeight + (Math.floor(k / cols) + 0.5) * cellHeight, 0, size.height - 1),
  }))
  return order === 'reverse' ? points.reverse() : points
}

// --- effects -----------------------------------------------------------------
// Each model: reset() gives the state an effect starts from, step(state) one
// display frame later, colourAt(state, point) an LED's colour.

/** 0 at speed level 1, 1 at level 5. */
const speedFraction = (level) => (level - 1) / 4

export function rainbowColour(t) {
  const a = 2 * Math.PI * (((t % 1) + 1) % 1)
  const channel = (phase) => Math.round((Math.sin(a + phase) + 1) * 127.5)
  return [channel(0), channel((2 * Math.PI) / 3), channel((4 * Math.PI) / 3)]
}

export function rainbow({ level, size }) {
  const s = speedFraction(level)
  const period = Math.max(1, 2 * size.width)
  return {
    reset: () => 0,
    step: (offset) => (offset + 0.3 + s * 3.7) % period,
    colourAt: (offset, { x }) => rainbowColour(((x + (offset % period)) % period) / period),
  }
}

export function flat({ level, size, palette = DEFAULT_PALETTE }) {
  const s = speedFraction(level)
  const { width: W, height: H } = size
  return {
    reset: () => ({ i: 0, q: 0 }),
    step: ({ i, q }) => {
      const length = i % 4 === 0 || i % 4 === 2 ? W : H
      const next = q + (1 + s * 11) / length
      return next >= 1 ? { i: (i + 1) % 4, q: 0 } : { i, q: next }
    },
    colourAt: ({ i, q }, { x, y }) => {
      const p = clamp(q, 0, 1)
      const covered = [x < W * p, y < H * p, x > W * (1 - p), y > H * (1 - p)][i % 4]
      return covered ? palette[i % 4] : palette[(i + 3) % 4]
    },
  }
}

export function buildingBlocks({ level, size, height = 2, colour = RED }) {
  const s = speedFraction(level)
  const H = size.height
  const B = (height * H) / GRID
  return {
    reset: () => ({ landed: [], falling: 0 }),
    step: ({ landed, falling }) => {
      const landing = H - B - landed.length * B
      const f = Math.max(0, falling) + 0.5 + s * 7.5
      if (f < landing) return { landed, falling: f }
      const stack = [...landed, Math.max(0, landing)]
      return { landed: stack.length >= Math.max(1, Math.floor(H / B)) ? [] : stack, falling: -1 }
    },
    colourAt: ({ landed, falling }, { y }) => {
      const tops = falling >= 0 && falling < H ? [...landed, falling] : landed
      return tops.some((top) => y >= top && y < top + B) ? colour : BLACK
    },
  }
}

// --- frames in the packets ---------------------------------------------------

const isCurtainPacket = (report) => report.data[0] === 1 && report.data[1] === 33

/**
 * The frames in the logged reports to `serial`, each the packets of every
 * port of `ports`, in port order and each port's chunks in order. A frame
 * does not wait for the one before, so when writes are slow the packets of
 * several frames interleave: a packet belongs to the oldest frame still
 * waiting for that port and chunk. Only whole frames are answered, in the
 * order they began, as {at, packets, colours: {port: [[r, g, b], ...]}}.
 */
export function framesIn(reports, serial, ports) {
  const open = []
  const whole = []
  for (const report of reports) {
    if (report.serial !== serial || !isCurtainPacket(report)) continue
    const [, , port, chunk, chunks] = report.data
    let frame = open.find((candidate) => candidate.port === port && candidate.chunk === chunk)
    if (!frame && port === ports[0] && chunk === 0) {
      frame = { at: report.timestamp_ms, packets: [], port, chunk, portIndex: 0 }
      open.push(frame)
      whole.push(frame)
    }
    if (!frame) continue // a frame that began before these reports
    frame.packets.push(report.data)
    if (chunk + 1 < chunks) {
      frame.chunk = chunk + 1
    } else {
      frame.portIndex += 1
      frame.port = ports[frame.portIndex]
      frame.chunk = 0
      if (frame.port === undefined) open.splice(open.indexOf(frame), 1)
    }
  }
  return whole.filter((frame) => frame.port === undefined).map(readFrame)
}

function readFrame({ at, packets }) {
  const colours = {}
  for (const [, , port, , , length, ...rest] of packets) {
    const bytes = rest.slice(0, length)
    const list = (colours[port] ??= [])
    for (let i = 0; i + 3 <= bytes.length; i += 3) list.push(bytes.slice(i, i + 3))
  }
  return { at, packets, colours }
}

// --- the effect against the frames ------------------------------------------

/** LEDs whose colour differs from the model's: [port, led, got, expected]. */
function differences(model, state, frame, pointsOf) {
  const found = []
  for (const [port, colours] of Object.entries(frame.colours)) {
    const points = pointsOf[port]
    if (colours.length !== points.length) {
      found.push([port, 'count', colours.length, points.length])
      continue
    }
    colours.forEach((got, led) => {
      const expected = model.colourAt(state, points[led])
      if (got.some((channel, c) => channel !== expected[c])) found.push([port, led, got, expected])
    })
  }
  return found
}

/**
 * Steps the model from its reset state through the frames: for each frame the
 * first step count, at or after the previous frame's, at which every LED has
 * the model's colour, trying at most `most` steps more. Answers the counts, or
 * {failed} with the frame that matched no step and its nearest miss.
 */
export function stepsOfFrames(model, frames, pointsOf, { most = 300 } = {}) {
  let state = model.reset()
  let steps = 0
  const counts = []
  for (const [index, frame] of frames.entries()) {
    let nearest
    for (let tries = 0; ; tries += 1) {
      const missed = differences(model, state, frame, pointsOf)
      if (missed.length === 0) break
      if (!nearest || missed.length < nearest.missed.length) nearest = { steps, missed }
      if (tries === most) {
        return {
          counts,
          failed: {
            frame: index,
            of: frames.length,
            nearest: {
              steps: nearest.steps,
              leds: nearest.missed.length,
              first: nearest.missed[0],
            },
          },
        }
      }
      state = model.step(state)
      steps += 1
    }
    counts.push(steps)
  }
  return { counts }
}

/** Steps per second between the first and the last of some frames. */
export function stepRate(frames, counts) {
  const seconds = (frames.at(-1).at - frames[0].at) / 1000
  return (counts.at(-1) - counts[0]) / seconds
}
