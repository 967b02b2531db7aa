// The widgets of the component library that the templates use, each with its
// own styles, and every icon of its icon set, all registered globally. Only
// what is listed here reaches the bundle: a template that starts using
// another widget needs it added below.
import * as icons from '@element-plus/icons-vue'
import * as library from 'element-plus'
import type { App, Plugin } from 'vue'
import 'element-plus/es/components/breadcrumb/style/css'
import 'element-plus/es/components/breadcrumb-item/style/css'
import 'element-plus/es/components/button/style/css'
import 'element-plus/es/components/checkbox/style/css'
import 'element-plus/es/components/color-picker/style/css'
import 'element-plus/es/components/dialog/style/css'
import 'element-plus/es/components/divider/style/css'
import 'element-plus/es/components/icon/style/css'
import 'element-plus/es/components/input/style/css'
import 'element-plus/es/components/option/style/css'
import 'element-plus/es/components/progress/style/css'
import 'element-plus/es/components/radio/style/css'
import 'element-plus/es/components/radio-group/style/css'
import 'element-plus/es/components/select/style/css'
import 'element-plus/es/components/slider/style/css'
import 'element-plus/es/components/switch/style/css'
import 'element-plus/es/components/tag/style/css'
import 'element-plus/es/components/tooltip/style/css'
import 'element-plus/es/components/upload/style/css'
// Notices are called from code, not from templates.
import 'element-plus/es/components/message/style/css'
import '../styles/widgets.css'

/** The widgets the templates use and the notices, each installed with its own plugin. */
export const WIDGETS: readonly Plugin[] = [
  library.ElBreadcrumb,
  library.ElBreadcrumbItem,
  library.ElButton,
  library.ElCheckbox,
  library.ElColorPicker,
  library.ElDialog,
  library.ElDivider,
  library.ElIcon,
  library.ElInput,
  library.ElOption,
  library.ElProgress,
  library.ElRadio,
  library.ElRadioGroup,
  library.ElSelect,
  library.ElSlider,
  library.ElSwitch,
  library.ElTag,
  library.ElTooltip,
  library.ElUpload,
  // Notices: called from code, installed so that they share the application's context.
  library.ElMessage,
]

export function installWidgets(app: App): void {
  for (const widget of WIDGETS) app.use(widget)
  // Every icon under its own name, in one step: the icon set is a plain table
  // of components already.
  Object.assign(app._context.components, icons)
}
