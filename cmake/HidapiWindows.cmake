# hidapi's own Windows backend (windows/hid.c), built for MinGW from Debian's
# hidapi source package, which scripts/fetch-debian-source unpacks. It gives the
# Windows build of the HID module its hidapi adapter; under Wine the backend
# initialises but finds no devices, so the tests there use the simulator.
#
# Defines the static library target `veltra_hidapi_windows` (with hidapi.h on
# its include path) when cross-compiling for Windows and the source is there;
# otherwise it says why and defines nothing, and the build is simulator-only.
include_guard(GLOBAL)

set(VELTRA_HIDAPI_SOURCE_DIR "${PROJECT_SOURCE_DIR}/build/third_party/hidapi-0.13.1"
    CACHE PATH "Debian's hidapi source package, unpacked (scripts/fetch-debian-source)")

if(NOT (WIN32 AND CMAKE_CROSSCOMPILING))
  return()
endif()

set(_hidapi_backend ${VELTRA_HIDAPI_SOURCE_DIR}/windows/hid.c)
if(NOT EXISTS ${_hidapi_backend} OR NOT EXISTS ${VELTRA_HIDAPI_SOURCE_DIR}/hidapi/hidapi.h)
  message(STATUS
    "hidapi source not found in ${VELTRA_HIDAPI_SOURCE_DIR} (run scripts/fetch-debian-source, "
    "or set VELTRA_HIDAPI_SOURCE_DIR): the Windows build of the HID module has the simulator only")
  return()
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
