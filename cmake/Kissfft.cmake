# kissfft, single precision. On Linux from Debian's package (pkg-config
# kissfft-float); in the MinGW cross-build compiled from Debian's source
# package, which scripts/fetch-debian-source unpacks.
#
# Defines the target `veltra_kissfft` with kiss_fft.h on its include path.
include_guard(GLOBAL)

if(NOT CMAKE_CROSSCOMPILING)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(KISSFFT REQUIRED IMPORTED_TARGET kissfft-float)
  add_library(veltra_kissfft INTERFACE)
  target_link_libraries(veltra_kissfft INTERFACE PkgConfig::KISSFFT)
  return()
endif()

include(DebianSource)
veltra_debian_source(VELTRA_KISSFFT_SOURCE_DIR libkissfft-dev "kissfft")
if(VELTRA_KISSFFT_SOURCE_DIR STREQUAL "" OR NOT EXISTS ${VELTRA_KISSFFT_SOURCE_DIR}/kiss_fft.c)
  message(FATAL_ERROR
    "kissfft source not found in '${VELTRA_KISSFFT_SOURCE_DIR}' (run scripts/fetch-debian-source "
    "libkissfft-dev kiss_fft.c, or set VELTRA_KISSFFT_SOURCE_DIR)")
endif()

enable_language(C)
add_library(veltra_kissfft STATIC ${VELTRA_KISSFFT_SOURCE_DIR}/kiss_fft.c)
set_target_properties(veltra_kissfft PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON)
target_include_directories(veltra_kissfft SYSTEM PUBLIC ${VELTRA_KISSFFT_SOURCE_DIR})
target_compile_definitions(veltra_kissfft PUBLIC kiss_fft_scalar=float)
# Not our code: its warnings are not ours to fix, and -Werror must not stop on them.
target_compile_options(veltra_kissfft PRIVATE -w)
