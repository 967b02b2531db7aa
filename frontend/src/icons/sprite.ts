import { ICON_SYMBOLS } from './symbols'

export const SPRITE_ID = '__svg__icons__dom__'
const SVG_NS = 'http://www.w3.org/2000/svg'
const XLINK_NS = 'http://www.w3.org/1999/xlink'
const XMLNS_NS = 'http://www.w3.org/2000/xmlns/'

function createSymbol(name: string, viewBox: string, paths: readonly string[]): SVGSymbolElement {
  const symbol = document.createElementNS(SVG_NS, 'symbol')
  symbol.setAttribute('id', `icon-${name}`)
  symbol.setAttribute('viewBox', viewBox)
  for (const d of paths) {
    const path = document.createElementNS(SVG_NS, 'path')
    path.setAttribute('d', d)
    path.setAttribute('fill-rule', 'evenodd')
    symbol.appendChild(path)
  }
  return symbol
}

function findOrCreateSprite(): SVGSVGElement {
  const existing = document.getElementById(SPRITE_ID)
  if (existing instanceof SVGSVGElement) return existing
  existing?.remove()
  const sprite = document.createElementNS(SVG_NS, 'svg')
  sprite.setAttribute('id', SPRITE_ID)
  sprite.setAttributeNS(XMLNS_NS, 'xmlns', SVG_NS)
  sprite.setAttributeNS(XMLNS_NS, 'xmlns:xlink', XLINK_NS)
  sprite.setAttribute('aria-hidden', 'true')
  // Through the style object: the page's policy refuses inline style attributes.
  sprite.style.position = 'absolute'
  sprite.style.width = '0'
  sprite.style.height = '0'
  return sprite
}

/** Puts the icon symbols into the page, before the body's last child. */
export function injectSprite(): void {
  const sprite = findOrCreateSprite()
  sprite.replaceChildren(
    ...Object.entries(ICON_SYMBOLS).map(([name, symbol]) =>
      createSymbol(name, symbol.viewBox, symbol.paths),
    ),
  )
  const body = document.body
  const last = body.lastChild
  if (last !== sprite) body.insertBefore(sprite, last)
}

/** Injects the sprite now, or once the document has been parsed. */
export function injectSpriteWhenReady(): void {
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', injectSprite, { once: true })
  } else {
    injectSprite()
  }
}
