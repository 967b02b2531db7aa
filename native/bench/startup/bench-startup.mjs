#!/usr/bin/env node
// Start-up figures of the desktop host under a private Xvfb, over several
// runs, each with a fresh profile and the repository's simulated devices:
//
//   first paint  process start to the first contentful paint of the dashboard
//                route (the page's own paint timing, on the same clock)
//   tree memory  peak of the summed proportional memory (PSS, from
//                /proc/<pid>/smaps_rollup; RSS beside it) of the host and its
//                web-engine helper processes, sampled every 100 ms from the
//                start to a few seconds after the first paint. RSS counts the
//                engine's shared libraries once per process; PSS shares them out
//   hand-over    time for a second `veltramonde` to hand over and exit
//
// The first paint and the tree PSS are set beside those of a trivial page in
// the same engine (veltra_trivial_page), measured the same way in each run.
// Prints the figures and the goals; asserts nothing.
//
// Usage: native/bench/startup/bench-startup.mjs [runs]   (default 5)
// Needs `npm ci` in e2e/ (Playwright reads the page's timing over CDP), a
// built host (VELTRAMONDE_HOST, default build/native/native/app/host/veltramonde)
// and this repository's build of veltra_trivial_page. It runs itself in a PID
// and network namespace of its own (e2e/in-namespaces), as the journeys do.

import {
  HOST_PATH,
  Harness,
  runAgainInNamespaces,
  sleep,
  spawnTracked,
  waitExit,
} from '../../../e2e/harness.mjs'
import { TRIVIAL_PAGE_PATH, measureHostStart, measureTrivialPage, median } from '../measure.mjs'

const outside = runAgainInNamespaces()
if (outside !== undefined) process.exit(outside)

const RUNS = Number(process.argv[2] ?? process.env.BENCH_RUNS ?? 5)
const SETTLE_AFTER_PAINT_MS = 3000
const HAND_OVERS_PER_RUN = 3
const GOALS = { firstPaintMs: 1500, perTrivialPage: 1.4, handOverMs: 100 }

async function oneRun() {
  const harness = await Harness.create({ name: 'bench' })
  try {
    const start = await measureHostStart(harness, { settleMs: SETTLE_AFTER_PAINT_MS })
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
    const trivial = await measureTrivialPage(harness.display, { settleMs: SETTLE_AFTER_PAINT_MS })
    return {
      firstPaintMs: start.firstPaintMs,
      treeMiB: start.rssMiB,
      treePssMiB: start.pssMiB,
      processes: start.processes,
      handOverMs: Math.min(...handOvers),
      handOversMs: handOvers,
      trivialFirstPaintMs: trivial.firstPaintMs,
      trivialPssMiB: trivial.pssMiB,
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

const fixed = (value) => value.toFixed(0).padStart(6)

async function main() {
  console.log(`host: ${HOST_PATH}`)
  console.log(`trivial page: ${TRIVIAL_PAGE_PATH}`)
  console.log(`runs: ${RUNS}, each with a fresh profile and the simulated device set, under Xvfb`)
  console.log(
    'run  first paint ms  tree RSS MiB  tree PSS MiB  processes  hand-over ms      ' +
      'trivial page: first paint ms  tree PSS MiB',
  )
  const results = []
  for (let index = 1; index <= RUNS; index += 1) {
    const result = await oneRun()
    results.push(result)
    console.log(
      `${String(index).padStart(3)}  ${fixed(result.firstPaintMs)}         ${fixed(result.treeMiB)}        ` +
        `${fixed(result.treePssMiB)}        ${String(result.processes).padStart(3)}     ` +
        `${result.handOversMs
          .map((ms) => ms.toFixed(0))
          .join(' / ')
          .padEnd(
            16,
          )}  ${fixed(result.trivialFirstPaintMs)}                  ${fixed(result.trivialPssMiB)}`,
    )
  }
  const summary = (key) => {
    const values = results.map((result) => result[key])
    return `median ${median(values).toFixed(0)}, min ${Math.min(...values).toFixed(0)}, max ${Math.max(...values).toFixed(0)}`
  }
  const allHandOvers = results.flatMap((result) => result.handOversMs)
  const baseline = await spawnBaselineMs()
  console.log('')
  const perTrivial = (key, trivialKey) => {
    const host = median(results.map((result) => result[key]))
    const trivial = median(results.map((result) => result[trivialKey]))
    return `${(host / trivial).toFixed(2)}× the trivial page's median ${trivial.toFixed(0)}`
  }
  console.log(
    `first paint:   ${summary('firstPaintMs')} ms, ${perTrivial('firstPaintMs', 'trivialFirstPaintMs')} ms ` +
      `(goal <= ${GOALS.firstPaintMs} ms and <= ${GOALS.perTrivialPage}×)`,
  )
  console.log(
    `tree PSS peak: ${summary('treePssMiB')} MiB, ${perTrivial('treePssMiB', 'trivialPssMiB')} MiB ` +
      `(goal <= ${GOALS.perTrivialPage}×; RSS ${summary('treeMiB')} MiB)`,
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
