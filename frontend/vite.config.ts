import { fileURLToPath, URL } from 'node:url'
import vue from '@vitejs/plugin-vue'
import { defineConfig } from 'vite'

// The host's web view is Qt WebEngine 6.4 (Chromium 102).
export default defineConfig({
  base: '/',
  plugins: [vue()],
  resolve: {
    alias: {
      '@': fileURLToPath(new URL('./src', import.meta.url)),
    },
  },
  build: {
    target: 'chrome102',
    outDir: 'dist',
    emptyOutDir: true,
    // The bundle is compiled into the host and read from memory, never over a network.
    chunkSizeWarningLimit: 2048,
  },
})
