import { shallowRef } from 'vue'
import {
  acceptSnapshot,
  Effect,
  initialAnimation,
  isAnimated,
  resetAnimation,
  smoothLevels,
  stepEffect,
  type CurtainAnimation,
  type CurtainSettings,
} from '@/devices/fanControllerEffects'
import { createCurtainPace } from '@/devices/curtainPace'
import type { Size } from '@/devices/fanControllerLayout'
import { invoke } from '@/native/invoke'
import { raceAgainst } from '@/utils/timeLimit'

export const AUDIO_START_LIMIT_MS = 1000
export const AUDIO_POLL_MS = 90
export const SCREEN_POLL_MS = 120
/** How often the steps missed without display frames are taken. */
export const CATCH_UP_MS = 50
export const CURTAIN_CAPTURE = { rows: 25, cols: 25, frequency: 60 } as const
export const AUDIO_START_TIMEOUT = '启动音频捕获超时'

export interface CurtainEffectOptions {
  /** The selected effect (`activeModeList` slot 2). */
  effect: () => number
  settings: (effect: number) => CurtainSettings
  size: () => Size
  /** Paint now (the running effect's own steps). */
  draw: () => void
  /** Paint at the next display frame (new levels, snapshots, stops). */
  requestDraw: () => void
}

/**
 * The running curtain effect of one open tab: its animation state, its loop
 * of one step per display frame (and, while no display frames come, the
 * missed steps from a timer), and the polling of the music and screen
 * effects. Every start bumps the run number; answers and frames of an older
 * run are dropped, so nothing outlives a stop.
 */
export function useCurtainEffect(options: CurtainEffectOptions) {
  const animation = shallowRef<CurtainAnimation>(initialAnimation())
  let run = 0
  let frameRequest: number | undefined
  let catchUpTimer: ReturnType<typeof setInterval> | undefined
  const pace = createCurtainPace()
  let musicTimer: ReturnType<typeof setInterval> | undefined
  let screenTimer: ReturnType<typeof setInterval> | undefined
  let audioStarted = false
  let captureStarted = false

  const update = (change: Partial<CurtainAnimation>): void => {
    animation.value = { ...animation.value, ...change }
  }

  const running = (effect: number, ownRun: number): boolean =>
    ownRun === run && options.effect() === effect

  function advance(effect: number, steps: number): void {
    const settings = options.settings(effect)
    const size = options.size()
    let next = animation.value
    for (let step = 0; step < steps; step += 1) next = stepEffect(effect, next, settings, size)
    animation.value = next
  }

  function loop(effect: number, ownRun: number): void {
    frameRequest = requestAnimationFrame(() => {
      frameRequest = undefined
      if (!running(effect, ownRun)) return
      pace.displayFrame(performance.now())
      advance(effect, 1)
      options.draw()
      loop(effect, ownRun)
    })
  }

  /** Nobody sees the canvas while no display frames come: the steps go undrawn. */
  function catchUp(effect: number, ownRun: number): void {
    if (!running(effect, ownRun)) return
    const steps = pace.missedSteps(performance.now())
    if (steps > 0) advance(effect, steps)
  }

  function animate(effect: number, ownRun: number): void {
    pace.restart(performance.now())
    loop(effect, ownRun)
    catchUpTimer = setInterval(() => catchUp(effect, ownRun), CATCH_UP_MS)
  }

  function stopMusic(): void {
    if (musicTimer !== undefined) clearInterval(musicTimer)
    musicTimer = undefined
    update({ music: [] })
    options.requestDraw()
  }

  function stopScreen(): void {
    if (!captureStarted) return
    captureStarted = false
    if (screenTimer !== undefined) clearInterval(screenTimer)
    screenTimer = undefined
    update({ snapshot: null })
    invoke('stop_screen_capture_preview').catch(() => undefined)
    options.requestDraw()
  }

  function pollMusic(ownRun: number): void {
    invoke<unknown>('get_audio_spectrum')
      .then((levels) => {
        if (ownRun !== run || !Array.isArray(levels) || levels.length === 0) return
        update({ music: smoothLevels(animation.value.music, levels) })
        options.requestDraw()
      })
      .catch(() => undefined)
  }

  async function startMusic(ownRun: number): Promise<void> {
    if (!audioStarted) {
      audioStarted = true
      try {
        await raceAgainst(invoke('start_audio_capture'), AUDIO_START_LIMIT_MS, AUDIO_START_TIMEOUT)
      } catch (error) {
        audioStarted = false
        console.warn('启动音频捕获失败:', error)
        return
      }
    }
    if (ownRun !== run) return
    musicTimer = setInterval(() => pollMusic(ownRun), AUDIO_POLL_MS)
  }

  function pollScreen(ownRun: number): void {
    invoke<unknown>('get_screen_colors_snapshot')
      .then((answer) => {
        const snapshot = acceptSnapshot(answer)
        if (ownRun !== run || !snapshot) return
        update({ snapshot })
        options.requestDraw()
      })
      .catch(() => undefined)
  }

  async function startScreen(ownRun: number): Promise<void> {
    if (captureStarted) return
    captureStarted = true
    try {
      await invoke('start_screen_capture_full', { ...CURTAIN_CAPTURE })
    } catch (error) {
      captureStarted = false
      console.warn('启动屏幕捕获失败:', error)
      return
    }
    if (ownRun !== run) return
    screenTimer = setInterval(() => pollScreen(ownRun), SCREEN_POLL_MS)
  }

  /** Stops every loop and poll; the audio capture itself keeps running. */
  function stopAll(): void {
    run += 1
    if (frameRequest !== undefined) cancelAnimationFrame(frameRequest)
    frameRequest = undefined
    if (catchUpTimer !== undefined) clearInterval(catchUpTimer)
    catchUpTimer = undefined
    stopMusic()
    stopScreen()
  }

  /** Stops whatever runs, then starts the selected effect from its reset state. */
  function restart(): void {
    stopAll()
    const effect = options.effect()
    animation.value = resetAnimation(animation.value, effect)
    const ownRun = run
    if (isAnimated(effect)) animate(effect, ownRun)
    else if (effect === Effect.music) void startMusic(ownRun)
    else if (effect === Effect.screen) void startScreen(ownRun)
    options.requestDraw()
  }

  /** The building blocks start falling again from the top. */
  function restartBlocks(): void {
    update({ blocks: { landed: [], falling: -1 } })
  }

  return { animation, restart, stopAll, restartBlocks }
}
