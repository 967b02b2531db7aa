import type { Component } from 'vue'
import { controlPageOf, type ControlPage } from '@/devices/models'
import Digltw from './digitalDisplay/Digltw.vue'
import Doubledigit from './digitalDisplay/Doubledigit.vue'
import FourDigits from './digitalDisplay/FourDigits.vue'
import fourteenPositions from './digitalDisplay/fourteenPositions.vue'
import Multitube from './digitalDisplay/Multitube.vue'
import Nixietube from './digitalDisplay/Nixietube.vue'
import TmNixietube from './digitalDisplay/TmNixietube.vue'
import DotMatrixPage from './dotMatrix/index.vue'
import lightingcontrol from './lightingcontrol/index.vue'
import Multifancontroller from './Multifancontroller/index.vue'
import Screenbacklight from './screenbacklight/index.vue'

// Every page a model row can name; the models without a page leave the area empty.
const PAGE_COMPONENTS: Readonly<Record<ControlPage, Component>> = {
  Nixietube,
  Digltw,
  Multitube,
  TmNixietube,
  Doubledigit,
  FourDigits,
  fourteenPositions,
  lightingcontrol,
  Screenbacklight,
  Multifancontroller,
  DotMatrixPage,
}

export function controlPageFor(productId: number): Component | undefined {
  const page = controlPageOf(productId)
  return page ? PAGE_COMPONENTS[page] : undefined
}
