import js from '@eslint/js'
import prettier from 'eslint-config-prettier'
import { createTypeScriptImportResolver } from 'eslint-import-resolver-typescript'
import importX from 'eslint-plugin-import-x'
import vue from 'eslint-plugin-vue'
import globals from 'globals'
import tseslint from 'typescript-eslint'

const PURE =
  'devices/ holds pure protocol code: it imports only devices/ (./x or @/devices/x) and @/utils/x.'
// What a file of devices/ may import: a file of its own folder, as `./x` or
// `@/devices/x`, or `@/utils/x`; no path segment may climb out with `..`.
// Slashes escaped, since a selector's regular expression ends at a bare one.
const DEVICE_IMPORT = String.raw`(?:\.\/|@\/(?:devices|utils)\/)(?:[^.\/][^\/]*\/)*[^.\/][^\/]*`
const NOT_A_DEVICE_IMPORT = `^(?!${DEVICE_IMPORT}$)`
// A selector's attribute test: the import's text is not a device import.
const isNotADeviceImport = (text) => `[${text}!=/^${DEVICE_IMPORT}$/]`

export default tseslint.config(
  { ignores: ['dist/**', 'node_modules/**', 'coverage/**'] },
  js.configs.recommended,
  ...tseslint.configs.strict,
  ...vue.configs['flat/recommended'],
  {
    files: ['**/*.vue'],
    languageOptions: {
      parserOptions: { parser: tseslint.parser, extraFileExtensions: ['.vue'] },
    },
  },
  {
    languageOptions: {
      globals: { ...globals.browser },
    },
    rules: {
      'vue/multi-word-component-names': 'off',
      'vue/no-v-html': 'error',
      '@typescript-eslint/no-unused-vars': [
        'error',
        { argsIgnorePattern: '^_', varsIgnorePattern: '^_' },
      ],
    },
  },
  {
    // No module may reach itself through its imports (imports of types alone,
    // which the build drops, aside).
    files: ['src/**/*.{ts,vue}'],
    plugins: { 'import-x': importX },
    // The cycle check parses the imported files too, single-file components
    // included, with these options.
    languageOptions: {
      parserOptions: { parser: tseslint.parser, extraFileExtensions: ['.vue'] },
    },
    settings: {
      'import-x/extensions': ['.ts', '.js', '.vue'],
      'import-x/parsers': { 'vue-eslint-parser': ['.vue'], '@typescript-eslint/parser': ['.ts'] },
      'import-x/resolver-next': [
        createTypeScriptImportResolver({
          project: 'tsconfig.app.json',
          extensions: ['.ts', '.vue'],
        }),
      ],
    },
    rules: {
      'import-x/no-cycle': ['error', { ignoreExternal: true }],
    },
  },
  {
    // The device protocols are plain functions of their inputs: no framework,
    // no widgets, no state of the application. An allow-list, so that nothing
    // new slips in: every package and every other folder is refused.
    files: ['src/devices/**'],
    rules: {
      // The TypeScript form also checks `import x = require(...)`.
      '@typescript-eslint/no-restricted-imports': [
        'error',
        {
          patterns: [{ regex: NOT_A_DEVICE_IMPORT, caseSensitive: true, message: PURE }],
        },
      ],
      // The imports the rule above does not see: `import(...)`, as a call or a type.
      'no-restricted-syntax': [
        'error',
        { selector: `ImportExpression${isNotADeviceImport('source.value')}`, message: PURE },
        {
          selector: `TSImportType${isNotADeviceImport('argument.literal.value')}`,
          message: PURE,
        },
      ],
    },
  },
  {
    // The metrics reductions are pure functions: nothing of the framework, the
    // stores, the views or the native bridge, not even through another composable.
    files: ['src/composables/metricsReductions.ts'],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          patterns: [
            {
              group: [
                'vue',
                'vue-*',
                '@vue/*',
                'pinia',
                'element-plus',
                'element-plus/*',
                '@element-plus/*',
                '@/*',
                './*',
                '../*',
              ],
              message: 'The metrics reductions import nothing of the page.',
            },
          ],
        },
      ],
    },
  },
  {
    files: ['vite.config.ts', 'vitest.config.ts', 'eslint.config.js', 'scripts/**'],
    languageOptions: { globals: { ...globals.node } },
  },
  prettier,
)
