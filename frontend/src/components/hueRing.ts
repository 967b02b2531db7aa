// Geometry of the hue ring: a 250 px square, the ring between 0.7 of the half
// size and the half size.
export const RING_SIZE = 250
export const RING_CENTRE = RING_SIZE / 2
export const RING_OUTER_RADIUS = RING_SIZE / 2
export const RING_INNER_RADIUS = RING_OUTER_RADIUS * 0.7
export const TOUCH_COMPENSATION_PX = 30

/** True when a point (relative to the control's box) lies on the ring, edges included. */
export function isOnRing(x: number, y: number): boolean {
  const distance = Math.hypot(x - RING_CENTRE, y - RING_CENTRE)
  return distance >= RING_INNER_RADIUS && distance <= RING_OUTER_RADIUS
}

/**
 * The hue of a point: 0 at the top, 90 at the right, 180 at the bottom, 270
 * at the left. Moving the point onto the ring along its ray keeps its angle,
 * so points off the ring have the hue of the ring point behind them. The
 * centre itself has no direction and reads as 90.
 */
export function hueOfPoint(x: number, y: number): number {
  const degrees = (Math.atan2(y - RING_CENTRE, x - RING_CENTRE) * 180) / Math.PI
  return (degrees + 450) % 360
}
