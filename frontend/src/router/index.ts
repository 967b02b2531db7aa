import { createRouter, createWebHistory, type RouteRecordRaw } from 'vue-router'

export const routes: RouteRecordRaw[] = [
  { path: '/', name: 'layout', redirect: '/hardwareMonitor' },
  // The host opens the page as /index.html.
  { path: '/index.html', redirect: '/' },
  {
    path: '/hardwareMonitor',
    name: 'hardwareMonitor',
    component: () => import('@/views/hardwareMonitor/index.vue'),
  },
  {
    path: '/EquipmentList',
    name: 'EquipmentList',
    component: () => import('@/views/EquipmentList/index.vue'),
  },
  { path: '/setting', name: 'setting', component: () => import('@/views/setting/index.vue') },
  { path: '/404', name: '404', component: () => import('@/views/NotFound.vue') },
  { path: '/:pathMath(.*)*', name: 'Any', redirect: '/404' },
]

export function createAppRouter(history = createWebHistory()) {
  return createRouter({
    history,
    routes,
    scrollBehavior: () => ({ left: 0, top: 0 }),
  })
}
