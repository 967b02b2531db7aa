import { defineConfig, mergeConfig } from 'vitest/config'
import viteConfig from './vite.config.ts'

export default mergeConfig(
  viteConfig,
  defineConfig({
    test: {
      environment: 'happy-dom',
      include: ['tests/**/*.test.ts'],
      restoreMocks: true,
      unstubGlobals: true,
      // The widgets' own style modules import CSS files, which only Vite can load.
      server: { deps: { inline: [/element-plus\/es\/components\/[^/]+\/style\//] } },
    },
  }),
)
