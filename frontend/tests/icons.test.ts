import { mount } from '@vue/test-utils'
import { beforeEach, describe, expect, it } from 'vitest'
import SvgIcon from '@/components/SvgIcon.vue'
import { injectSprite, injectSpriteWhenReady, SPRITE_ID } from '@/icons/sprite'

const SYMBOL_IDS = [
  ...Array.from({ length: 17 }, (_, n) => `icon-${n}-icon`),
  'icon-addressing',
  'icon-baseColor',
  'icon-clock',
  'icon-closebusiness',
  'icon-color',
  'icon-cpu',
  'icon-curtain',
  'icon-customlight',
  'icon-cycle',
  'icon-data',
  'icon-devies',
  'icon-direction',
  'icon-disco',
  'icon-editText',
  'icon-fan',
  'icon-flatten',
  'icon-font',
  'icon-fourcornerfilling',
  'icon-GPU',
  'icon-gradualextinction',
  'icon-height',
  'icon-Incomingdirection',
  'icon-increase',
  'icon-lightning',
  'icon-list',
  'icon-memory',
  'icon-motherboard',
  'icon-music',
  'icon-pattern',
  'icon-place',
  'icon-plus',
  'icon-random',
  'icon-reduce',
  'icon-region',
  'icon-rotate',
  'icon-scan',
  'icon-screen',
  'icon-screenscraping',
  'icon-sequence',
  'icon-setting',
  'icon-signal',
  'icon-Singlecycle',
  'icon-Specifications',
  'icon-speed',
  'icon-sunny',
  'icon-switch',
  'icon-temperature',
  'icon-theme',
  'icon-trash',
  'icon-Underdevelopment',
  'icon-usage',
  'icon-ventilator',
  'icon-wave',
  'icon-width',
  'icon-winddirection',
  'icon-wiresequence',
]

function sprite(): Element | null {
  return document.getElementById(SPRITE_ID)
}

beforeEach(() => {
  document.body.replaceChildren()
})

describe('icon sprite', () => {
  it('holds the 73 symbols, each with a drawing', () => {
    injectSprite()
    const symbols = [...(sprite()?.querySelectorAll('symbol') ?? [])]
    expect(symbols.map((s) => s.id).sort()).toEqual([...SYMBOL_IDS].sort())
    expect(SYMBOL_IDS).toHaveLength(73)
    for (const symbol of symbols) {
      expect(symbol.getAttribute('viewBox')).toMatch(/^0 0 \d+ \d+$/)
      const paths = [...symbol.querySelectorAll('path')].map((p) => p.getAttribute('d') ?? '')
      expect(paths.length).toBeGreaterThan(0)
      for (const d of paths) {
        expect(d).toMatch(/^M[\d.\-\s]/)
        expect(d).not.toMatch(/NaN|undefined|Infinity/)
      }
    }
  })

  it('is a hidden svg with both namespaces, placed before the last child of the body', () => {
    const first = document.createElement('div')
    const last = document.createElement('script')
    document.body.append(first, last)
    injectSprite()

    const element = sprite() as SVGSVGElement
    expect(element.namespaceURI).toBe('http://www.w3.org/2000/svg')
    expect(element.getAttribute('xmlns')).toBe('http://www.w3.org/2000/svg')
    expect(element.getAttribute('xmlns:xlink')).toBe('http://www.w3.org/1999/xlink')
    expect(element.style.position).toBe('absolute')
    expect(element.style.width).toMatch(/^0(px)?$/)
    expect(element.style.height).toMatch(/^0(px)?$/)
    expect([...document.body.children]).toEqual([first, element, last])
  })

  it('replaces the content of an existing sprite instead of adding a second one', () => {
    injectSprite()
    document.body.append(document.createElement('div'))
    injectSprite()
    expect(document.querySelectorAll(`#${SPRITE_ID}`)).toHaveLength(1)
    expect(sprite()?.querySelectorAll('symbol')).toHaveLength(73)
  })

  it('waits for the parsed document while it is still loading', () => {
    Object.defineProperty(document, 'readyState', { value: 'loading', configurable: true })
    try {
      injectSpriteWhenReady()
      expect(sprite()).toBeNull()
      document.dispatchEvent(new Event('DOMContentLoaded'))
      expect(sprite()).not.toBeNull()
    } finally {
      delete (document as { readyState?: unknown }).readyState
    }
  })
})

describe('SvgIcon', () => {
  it('draws the named symbol at 16 × 16 px in the surrounding colour by default', () => {
    const wrapper = mount(SvgIcon, { props: { name: 'setting' } })
    const svg = wrapper.get('svg')
    expect(svg.classes()).toContain('svg-icon')
    expect(svg.element.style.width).toBe('16px')
    expect(svg.element.style.height).toBe('16px')
    expect(svg.element.style.color).toBe('')
    expect(wrapper.get('use').attributes('href')).toBe('#icon-setting')
  })

  it('takes prefix, colour and size', () => {
    const wrapper = mount(SvgIcon, {
      props: { name: 'fan', prefix: '#x-', color: '#763eb6', width: '30px', height: '20px' },
    })
    const svg = wrapper.get('svg').element
    expect(svg.style.color).toMatch(/#763eb6|rgb\(118, 62, 182\)/)
    expect(svg.style.width).toBe('30px')
    expect(svg.style.height).toBe('20px')
    expect(wrapper.get('use').attributes('href')).toBe('#x-fan')
  })

  it('draws an empty icon of the same size for a name without a symbol', () => {
    injectSprite()
    const wrapper = mount(SvgIcon, { props: { name: 'warning' }, attachTo: document.body })
    expect(document.getElementById('icon-warning')).toBeNull()
    expect(wrapper.get('svg').element.style.width).toBe('16px')
    wrapper.unmount()
  })
})
