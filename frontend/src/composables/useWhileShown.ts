import { getCurrentScope, onScopeDispose, ref, shallowRef, watch, type Ref } from 'vue'

const documentShown = (): boolean => document.visibilityState !== 'hidden'

/** Whether the document is on screen; follows the window going to the tray and back. */
export function useDocumentShown(): Readonly<Ref<boolean>> {
  const shown = ref(documentShown())
  const follow = () => (shown.value = documentShown())
  document.addEventListener('visibilitychange', follow)
  if (getCurrentScope())
    onScopeDispose(() => document.removeEventListener('visibilitychange', follow))
  return shown
}

/**
 * The latest value of `source` while the document is shown; while it is
 * hidden the value seen last stays, and the latest one follows as soon as the
 * document is shown again. Drawings fed from it do no work nobody sees.
 */
export function useWhileShown<T>(source: () => T): Readonly<Ref<T>> {
  const shown = useDocumentShown()
  const value = shallowRef(source())
  watch([source, shown], ([next, isShown]) => {
    if (isShown) value.value = next
  })
  return value
}
