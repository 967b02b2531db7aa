import { createPinia, type Pinia } from 'pinia'
import piniaPluginPersistedstate from 'pinia-plugin-persistedstate'
import { themeClockFollowsSettings } from '@/composables/useTheme'

/**
 * The store registry. A store that declares `persist` is written to local
 * storage under its id as JSON after every change and read back when it is
 * first used. The theme clock follows the settings' `autoTheme` (after the
 * stored settings are read, so that reading them starts no clock).
 */
export function createStoreRegistry(): Pinia {
  const pinia = createPinia()
  pinia.use(piniaPluginPersistedstate)
  pinia.use(themeClockFollowsSettings)
  return pinia
}
