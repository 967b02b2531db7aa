/**
 * The outcome of `call`, or a rejection with `failure` when it has not settled
 * within `limitMs`. The call itself goes on; what it settles with later is dropped.
 */
export function raceAgainst<T>(call: Promise<T>, limitMs: number, failure: unknown): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined
  const limit = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(failure), limitMs)
  })
  return Promise.race([call, limit]).finally(() => clearTimeout(timer))
}
