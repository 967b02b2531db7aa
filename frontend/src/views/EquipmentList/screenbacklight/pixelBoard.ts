import type { Bar, BarPixel } from '@/devices/screenLightMusic'

/**
 * The spectrum display's pixel elements, kept in step with the bars by
 * touching only the pixels whose state changed: a pixel that stays full keeps
 * its class, so its glow plays once, when it becomes full.
 */
export class PixelBoard {
  private readonly shown: BarPixel[][]

  /** `pixels[bar][pixel]`: the elements as first rendered, every pixel off. */
  constructor(private readonly pixels: readonly (readonly HTMLElement[])[]) {
    this.shown = pixels.map((bar) => bar.map(() => ({ state: 'off', partial: 0 })))
  }

  show(bars: readonly Bar[]): void {
    this.pixels.forEach((elements, bar) => {
      elements.forEach((element, index) => {
        const next = bars[bar]?.pixels[index]
        const shown = this.shown[bar]?.[index]
        if (!next || !shown) return
        if (next.state !== shown.state) element.classList.replace(shown.state, next.state)
        if (next.state === 'partial' && next.partial !== shown.partial)
          element.style.setProperty('--partial', String(next.partial))
        else if (next.state !== 'partial' && shown.state === 'partial')
          element.style.removeProperty('--partial')
        shown.state = next.state
        shown.partial = next.partial
      })
    })
  }
}
