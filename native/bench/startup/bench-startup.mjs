#!/usr/bin/env node
// Start-up figures of the desktop host under a private Xvfb, over several
// runs, each with a fresh profile and the repository's simulated devices:
//
//   first paint  process start to the first contentful paint of the dashboard
//                route (the page's own paint timing, on the same clock)
//   tree memory  peak of the summed resident memory (RSS; PSS beside it) of
//                the host and its web-engine helper processes, sampled every
//                100 ms from the start to a few seconds after the first paint
//   hand-over    time for a second `veltramonde` to hand over and exit
//
// Prints the figures and the goals; asserts nothing.
//
// Usage: native/bench/startup/bench-startup.mjs [runs]   (default 5)
// Needs `npm ci` in e2e/ (Playwright reads the page's timing over CDP) and a
// built host (VELTRAMONDE_HOST, default build/native/native/app/host/veltramonde).

import fs from 'node:fs'
import {
  HOST_PATH,
  Harness,
  sleep,
  spawnTracked,
  waitExit,
  waitFor,
} from '../../../e2e/harness.mjs'

const RUNS = Number(process.argv[2] ?? process.env.BENCH_RUNS ?? 5)
const SETTLE_AFTER_PAINT_MS = 3000
const HAND_OVERS_PER_RUN = 3
const GOALS = { firstPaintMs: 1500, treeMiB: 350, handOverMs: 100 }

/** Pids of the process and all its descendants, from /proc. */
function processTree(root) {
  const children = new Map()
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue
    let stat
    try {
      stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8')
    } catch {
      continue // ended meanwhile
    }
    // The name in brackets may hold blanks: the fields after it are fixed.
    const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1])
    if (!children.has(parent)) children.set(parent, [])
    children.get(parent).push(Number(entry))
  }
  const tree = []
  const pending = [root]
  while (pending.length > 0) {
    const pid = pending.pop()
    tree.push(pid)
    pending.push(...(children.get(pid) ?? []))
  }
  return tree
}

/** Summed RSS and PSS of the tree, in KiB. */
function treeMemory(root) {
  let rss = 0
  let pss = 0
  for (const pid of processTree(root)) {
    try {
      const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8')
      rss += Number(/^Rss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0)
      pss += Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0)
    } catch {
      // ended meanwhile
    }
  }
  return { rss, pss }
}

function startSampler(pid) {
  const peak = { rss: 0, pss: 0, processes: 0 }
  const timer = setInterval(() => {
    const { rss, pss } = treeMemory(pid)
    peak.rss = Math.max(peak.rss, rss)
    peak.pss = Math.max(peak.pss, pss)
    peak.processes = Math.max(peak.processes, processTree(pid).length)
  }, 100)
  return { peak, stop: () => clearInterval(timer) }
}

async function oneRun() {
  const harness = await Harness.create({ name: 'bench' })
  try {
    const startingHost = harness.startHost()
    const sampler = startSampler(
      await waitFor(() => harness.host?.process.pid, { what: 'the host process' }),
    )
    const run = await startingHost
    const paint = await waitFor(
      () =>
        run.page.evaluate(() => {
          const entry = performance.getEntriesByName('first-contentful-paint')[0]
          return entry && location.pathname === '/hardwareMonitor'
            ? { at: performance.timeOrigin + entry.startTime }
            : undefined
        }),
      { what: 'the first contentful paint of the dashboard' },
    )
    await sleep(SETTLE_AFTER_PAINT_MS)
    sampler.stop()

    const handOvers = []
    for (let i = 0; i < HAND_OVERS_PER_RUN; i += 1) {
      const second = await harness.secondStart()
      if (second.code !== 0)
        throw new Error(`a second start ended with ${second.code}: ${second.output.join(' ')}`)
      handOvers.push(second.ms)
      await sleep(200)
    }
    const code = await harness.stopHost()
    if (code !== 0) throw new Error(`the host ended with ${code}`)
    return {
      firstPaintMs: paint.at - run.spawnedAt,
      treeMiB: sampler.peak.rss / 1024,
      treePssMiB: sampler.peak.pss / 1024,
      processes: sampler.peak.processes,
      handOverMs: Math.min(...handOvers),
      handOversMs: handOvers,
    }
  } finally {
    await harness.close()
  }
}

/** What starting and waiting for a do-nothing process costs here: the part of a hand-over that is not the host's. */
async function spawnBaselineMs() {
  const times = []
  for (let i = 0; i < 5; i += 1) {
    const started = process.hrtime.bigint()
    await waitExit(spawnTracked('/bin/true', [], { stdio: 'ignore' }))
    times.push(Number(process.hrtime.bigint() - started) / 1e6)
  }
  return Math.min(...times)
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b)
  const middle = Math.floor(sorted.length / 2)
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2
}
const fixed = (value) => value.toFixed(0).padStart(6)

async function main() {
  console.log(`host: ${HOST_PATH}`)
  console.log(`runs: ${RUNS}, each with a fresh profile and the simulated device set, under Xvfb`)
  console.log('run  first paint ms  tree RSS MiB  tree PSS MiB  processes  hand-over ms')
  const results = []
  for (let index = 1; index <= RUNS; index += 1) {
    const result = await oneRun()
    results.push(result)
    console.log(
      `${String(index).padStart(3)}  ${fixed(result.firstPaintMs)}         ${fixed(result.treeMiB)}        ` +
        `${fixed(result.treePssMiB)}        ${String(result.processes).padStart(3)}     ` +
        `${result.handOversMs.map((ms) => ms.toFixed(0)).join(' / ')}`,
    )
  }
  const summary = (key) => {
    const values = results.map((result) => result[key])
    return `median ${median(values).toFixed(0)}, min ${Math.min(...values).toFixed(0)}, max ${Math.max(...values).toFixed(0)}`
  }
  const allHandOvers = results.flatMap((result) => result.handOversMs)
  const baseline = await spawnBaselineMs()
  console.log('')
  console.log(`first paint:   ${summary('firstPaintMs')} ms   (goal <= ${GOALS.firstPaintMs} ms)`)
  console.log(
    `tree RSS peak: ${summary('treeMiB')} MiB  (goal <= ${GOALS.treeMiB} MiB; PSS ${summary('treePssMiB')} MiB)`,
  )
  console.log(
    `hand-over:     median ${median(allHandOvers).toFixed(0)}, min ${Math.min(...allHandOvers).toFixed(0)}, ` +
      `max ${Math.max(...allHandOvers).toFixed(0)} ms   (goal < ${GOALS.handOverMs} ms)`,
  )
  console.log(
    `               of which ${baseline.toFixed(0)} ms is what starting and reaping /bin/true costs from here; ` +
      `the host's own share: median ${(median(allHandOvers) - baseline).toFixed(0)} ms`,
  )
}

main().catch((error) => {
  console.error(error)
  process.exitCode = 1
})
