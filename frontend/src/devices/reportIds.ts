// The first bytes of the HID reports: the report id, and the hardware-data
// command. Plain constants, so that the report builders need not import the
// device manager.
export const CONTROL_REPORT_ID = 1
export const LIGHT_REPORT_ID = 170
export const HARDWARE_DATA_COMMAND = 1
