import { ref, watch, type Ref } from 'vue'
import { gaugeValue } from './dashboard'

/**
 * The value a temperature gauge draws: its first drawing keeps inside the
 * scale, every later reading is passed on as it is.
 */
export function useGaugeTemperature(temperature: Readonly<Ref<number>>): Ref<number> {
  const drawn = ref(gaugeValue(temperature.value, true))
  watch(temperature, (value) => {
    drawn.value = gaugeValue(value, false)
  })
  return drawn
}
