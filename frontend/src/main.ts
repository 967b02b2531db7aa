// First, so that the application's own styles come after the widgets' styles.
import { installWidgets } from './shell/widgets'
// The widgets' dark variables, switched on by the `dark` class with the theme.
import 'element-plus/theme-chalk/dark/css-vars.css'
import { createApp } from 'vue'
import App from './App.vue'
import SvgIcon from './components/SvgIcon.vue'
import { injectSpriteWhenReady } from './icons/sprite'
import { i18n } from './locales'
import { createAppRouter } from './router'
import { installKeyBlocker } from './shell/keyBlocker'
import { createStoreRegistry } from './shell/storeRegistry'
import './styles/theme.css'
import './styles/helpers.css'

const stores = createStoreRegistry()
injectSpriteWhenReady()

const app = createApp(App)
app.component('SvgIcon', SvgIcon)
installWidgets(app)
app.use(i18n)
app.use(stores)

installKeyBlocker()

app.use(createAppRouter())
app.mount('#app')
