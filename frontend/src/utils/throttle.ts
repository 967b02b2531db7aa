/**
 * Throttles `action` to one run per `intervalMs`: the first call runs at once,
 * calls within the following interval are collapsed, and the last of them runs
 * when the interval has passed (with its own arguments), so the final value is
 * never lost. A pending run is not cancelled by anything: it always happens.
 */
export function throttle<Args extends unknown[]>(
  action: (...args: Args) => void,
  intervalMs: number,
): (...args: Args) => void {
  let timer: ReturnType<typeof setTimeout> | undefined
  let pending: Args | undefined

  const endOfInterval = (): void => {
    if (pending === undefined) {
      timer = undefined
      return
    }
    const args = pending
    pending = undefined
    timer = setTimeout(endOfInterval, intervalMs)
    action(...args)
  }

  return (...args: Args): void => {
    if (timer !== undefined) {
      pending = args
      return
    }
    timer = setTimeout(endOfInterval, intervalMs)
    action(...args)
  }
}
