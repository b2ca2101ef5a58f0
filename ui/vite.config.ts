import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';

// The page runs in the web engine of Qt 6.4, which is Chromium 102: nothing
// newer may reach the bundle, neither in the script nor in the style sheet.
const engine = 'chrome102';

// The project's version, which CMake hands to the page's build; the package's
// own (kept equal by the version_tie test) where the page is built alone.
const version =
  process.env.TRELVANIS_VERSION ??
  (JSON.parse(readFileSync(new URL('./package.json', import.meta.url), 'utf8')) as { version: string }).version;

export default defineConfig({
  plugins: [react()],
  define: { __TRELVANIS_VERSION__: JSON.stringify(version) },
  resolve: {
    alias: [
      // The shell's JS module is part of the program's sources; the page
      // bundles it rather than keeping a copy.
      { find: 'trelvanis-shell', replacement: fileURLToPath(new URL('../app/src/shell/js/shell.js', import.meta.url)) },
      // The map library's build without its worker inlined: the worker is
      // the page's own file under /assets/.
      { find: /^maplibre-gl$/, replacement: 'maplibre-gl/dist/maplibre-gl-csp.js' },
    ],
  },
  esbuild: { target: engine },
  optimizeDeps: { esbuildOptions: { target: engine } },
  build: {
    target: engine,
    cssTarget: engine,
    // One script and one style sheet under /assets/, with content hashes.
    assetsDir: 'assets',
    modulePreload: { polyfill: false },
    sourcemap: false,
    // One script by design; the map library makes it large.
    chunkSizeWarningLimit: 2048,
    rollupOptions: {
      output: {
        inlineDynamicImports: true,
        assetFileNames: (asset) =>
          asset.name?.startsWith('maplibre-gl-csp-worker')
            ? 'assets/maplibre-gl-worker-[hash][extname]'
            : 'assets/[name]-[hash][extname]',
      },
    },
  },
  test: {
    environment: 'jsdom',
    setupFiles: ['./src/test-setup.ts'],
    globals: false,
    // The theme's own sheet is read as text for its colour tokens (kit/themeColor.ts).
    css: { include: [/\/kit\/theme\.css/] },
  },
});
