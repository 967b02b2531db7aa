/** True for the keys that would reload the page: F5 (any modifiers) and Ctrl+R. */
export function isReloadKey(event: KeyboardEvent): boolean {
  return event.key === 'F5' || (event.ctrlKey && event.key === 'r')
}

function blockReload(event: KeyboardEvent): void {
  if (isReloadKey(event)) event.preventDefault()
}

function refuseContextMenu(event: Event): boolean {
  event.preventDefault()
  return false
}

/** Keeps the page from being reloaded from the keyboard and refuses the context menu. */
export function installKeyBlocker(target: Document = document): () => void {
  target.addEventListener('keydown', blockReload)
  target.oncontextmenu = refuseContextMenu
  return () => {
    target.removeEventListener('keydown', blockReload)
    target.oncontextmenu = null
  }
}
