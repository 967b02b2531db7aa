import { beforeAll, describe, expect, it } from 'vitest'
import { hardwareDataReport, hardwareReadings } from '@/devices/hardwareReports'
import { litDigitModelOf, MODELS } from '@/devices/models'
import { warmUp, WARM_UP_TIMEOUT_MS } from './deviceWorld'

beforeAll(warmUp, WARM_UP_TIMEOUT_MS)

// The page the device list opens for each product id; null for the models
// that only show the hardware data.
const PAGE_OF: Record<number, string | null> = {
  18178: 'Nixietube',
  18179: 'Nixietube',
  18180: null,
  18181: 'TmNixietube',
  18182: 'Multitube',
  18183: null,
  18184: 'Digltw',
  18185: null,
  18192: 'Digltw',
  65281: 'Screenbacklight',
  18177: 'lightingcontrol',
  61441: 'DotMatrixPage',
  18187: 'Doubledigit',
  18186: 'Multifancontroller',
  18188: 'FourDigits',
  18189: 'fourteenPositions',
}

// Bytes of each hardware-data report, id and command included.
const REPORT_LENGTH: Record<number, number> = {
  18178: 6,
  18179: 5,
  18180: 5,
  18181: 6,
  18182: 8,
  18183: 6,
  18184: 5,
  18185: 5,
  18192: 5,
  18187: 3,
  18188: 6,
  18189: 8,
}

const READINGS = hardwareReadings(
  { temperature: 40, usage: 20, power: { package: 30 } },
  { temperature: 50, usage: 60 },
  { mainboard: { maxSpeed: 900 }, gpu: { maxSpeed: 1100 } },
  { type: 'gpu', speed: 1000 },
)

describe('the model table', () => {
  it('holds the sixteen product ids, each once', () => {
    expect(MODELS.map((model) => model.pid).sort()).toEqual(Object.keys(PAGE_OF).map(Number).sort())
  })

  it.each(MODELS.map((model) => [model.pid, model.name] as const))(
    'product id %d (%s) opens its own page or none',
    async (pid) => {
      const { controlPageFor } = await import('@/views/EquipmentList/controlPages')
      const page = controlPageFor(pid) as { name?: string } | undefined
      expect(page?.name ?? null).toBe(PAGE_OF[pid])
    },
  )

  it.each(MODELS.map((model) => [model.pid, model.name] as const))(
    'product id %d (%s) has its hardware-data layout, or takes no report',
    (pid) => {
      const report = hardwareDataReport(pid, READINGS)
      expect(report?.length).toBe(REPORT_LENGTH[pid])
      if (report) expect(report.slice(0, 2)).toEqual([1, 1])
    },
  )

  it.each([
    [18178, { sourceCount: 2, modeCount: 15, colourLimit: 5, switchInHeader: false }],
    [18179, { sourceCount: 3, modeCount: 14, colourLimit: 5, switchInHeader: false }],
    [18187, { sourceCount: 0, modeCount: 8, colourLimit: 4, switchInHeader: true }],
  ])('the lit digit page of product id %d finds its model facts', (pid, facts) => {
    expect(litDigitModelOf(pid)).toMatchObject(facts)
  })

  it('gives lit-digit facts to the models of the lit digit pages only', () => {
    const withFacts = MODELS.filter((model) => litDigitModelOf(model.pid) !== undefined)
    expect(withFacts.map((model) => model.pid).sort()).toEqual(
      Object.entries(PAGE_OF)
        .filter(([, page]) => page === 'Nixietube' || page === 'Doubledigit')
        .map(([pid]) => Number(pid))
        .sort(),
    )
  })
})
