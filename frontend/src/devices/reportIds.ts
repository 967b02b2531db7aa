// The first bytes of the HID reports: the report id, and the hardware-data
// command. Plain constants, so that the report builders need not import the
// device manager.
export const CONTROL_REPORT_ID = 1
export const LIGHT_REPORT_ID = 170
export const HARDWARE_DATA_COMMAND = 1
/**
 * How many first bytes of a report name the setting it changes: the report id
 * and the command, since one command holds one setting. A family whose command
 * carries several settings names more (the fan controller's port light).
 */
export const CONTROL_BYTES = 2
