import type { Component } from 'vue'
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

// Product ids without an entry (the models that only show the hardware-data
// report) leave the area empty.
const CONTROL_PAGES: Readonly<Record<number, Component>> = {
  18178: Nixietube,
  18179: Nixietube,
  18184: Digltw,
  18192: Digltw,
  18182: Multitube,
  18181: TmNixietube,
  18187: Doubledigit,
  18188: FourDigits,
  18189: fourteenPositions,
  18177: lightingcontrol,
  65281: Screenbacklight,
  18186: Multifancontroller,
  61441: DotMatrixPage,
}

export function controlPageFor(productId: number): Component | undefined {
  return CONTROL_PAGES[productId]
}
