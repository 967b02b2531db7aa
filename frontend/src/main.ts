import * as ElementPlusIcons from '@element-plus/icons-vue'
import ElementPlus from 'element-plus'
import 'element-plus/dist/index.css'
import 'element-plus/theme-chalk/dark/css-vars.css'
import { createApp } from 'vue'
import App from './App.vue'
import SvgIcon from './components/SvgIcon.vue'
import { injectSpriteWhenReady } from './icons/sprite'
import { i18n } from './locales'
import { createAppRouter } from './router'
import { installKeyBlocker } from './shell/keyBlocker'
import { createStoreRegistry } from './stores'
import './styles/theme.css'
import './styles/helpers.css'

const stores = createStoreRegistry()
injectSpriteWhenReady()

const app = createApp(App)
app.component('SvgIcon', SvgIcon)
for (const [name, component] of Object.entries(ElementPlusIcons)) {
  app.component(name, component)
}
app.use(ElementPlus)
app.use(i18n)
app.use(stores)

installKeyBlocker()

app.use(createAppRouter())
app.mount('#app')
