import { createPinia, type Pinia } from 'pinia'
import piniaPluginPersistedstate from 'pinia-plugin-persistedstate'

/**
 * The store registry. A store that declares `persist` is written to local
 * storage under its id as JSON after every change and read back when it is
 * first used.
 */
export function createStoreRegistry(): Pinia {
  const pinia = createPinia()
  pinia.use(piniaPluginPersistedstate)
  return pinia
}
