# hidapi's own Windows backend (windows/hid.c), built from Debian's hidapi
# source package, which scripts/fetch-debian-source unpacks. It gives the
# Windows build of the HID module its hidapi adapter; under Wine the backend
# initialises but finds no devices, so the tests there use the simulator.
#
# Defines the static library target `veltra_hidapi_windows` (with hidapi.h on
# its include path) in a Windows build. Without the source the configuration
# stops: a Windows build without its hidapi adapter would reach no device.
include_guard(GLOBAL)
include(DebianSource)

if(NOT WIN32)
  return()
endif()

veltra_debian_source(VELTRA_HIDAPI_SOURCE_DIR libhidapi-dev "hidapi's Windows backend")
set(_hidapi_backend ${VELTRA_HIDAPI_SOURCE_DIR}/windows/hid.c)
if(VELTRA_HIDAPI_SOURCE_DIR STREQUAL "" OR NOT EXISTS ${_hidapi_backend}
   OR NOT EXISTS ${VELTRA_HIDAPI_SOURCE_DIR}/hidapi/hidapi.h)
  message(FATAL_ERROR
    "hidapi source not found in '${VELTRA_HIDAPI_SOURCE_DIR}' (run scripts/fetch-debian-source "
    "libhidapi-dev windows/hid.c, or set VELTRA_HIDAPI_SOURCE_DIR): the Windows build of the HID "
    "module needs hidapi's Windows backend")
endif()

enable_language(C)
message(STATUS "hidapi Windows backend: ${VELTRA_HIDAPI_SOURCE_DIR}")

add_library(veltra_hidapi_windows STATIC ${_hidapi_backend})
set_target_properties(veltra_hidapi_windows PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON)
target_include_directories(veltra_hidapi_windows SYSTEM PUBLIC
  ${VELTRA_HIDAPI_SOURCE_DIR}/hidapi ${VELTRA_HIDAPI_SOURCE_DIR}/windows)
# Not our code: its warnings are not ours to fix, and -Werror must not stop on them.
target_compile_options(veltra_hidapi_windows PRIVATE -w)
# hid.dll and cfgmgr32.dll are loaded at run time (hid_init); nothing to link for them.
