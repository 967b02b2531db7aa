# giflib for the GIF parser. On the host it is Debian's libgif; in the MinGW
# cross-build it is compiled from Debian's giflib source package, which
# scripts/fetch-debian-source unpacks. Either way the target is `veltra_giflib`.
include_guard(GLOBAL)

include(DebianSource)

if(NOT CMAKE_CROSSCOMPILING)
  find_package(GIF 5 REQUIRED)
  add_library(veltra_giflib INTERFACE)
  target_link_libraries(veltra_giflib INTERFACE GIF::GIF)
  return()
endif()

veltra_debian_source(VELTRA_GIFLIB_SOURCE_DIR libgif-dev "giflib")

set(_giflib_sources dgif_lib.c egif_lib.c gifalloc.c gif_err.c gif_hash.c openbsd-reallocarray.c)
list(TRANSFORM _giflib_sources PREPEND ${VELTRA_GIFLIB_SOURCE_DIR}/)
foreach(_file ${_giflib_sources} ${VELTRA_GIFLIB_SOURCE_DIR}/gif_lib.h)
  if(NOT EXISTS ${_file})
    message(FATAL_ERROR
      "giflib source not found in '${VELTRA_GIFLIB_SOURCE_DIR}' (run scripts/fetch-debian-source "
      "libgif-dev gifalloc.c, or set VELTRA_GIFLIB_SOURCE_DIR): the GIF parser needs it")
  endif()
endforeach()

enable_language(C)
message(STATUS "giflib source: ${VELTRA_GIFLIB_SOURCE_DIR}")
add_library(veltra_giflib STATIC ${_giflib_sources})
set_target_properties(veltra_giflib PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON)
target_include_directories(veltra_giflib SYSTEM PUBLIC ${VELTRA_GIFLIB_SOURCE_DIR})
# Not our code: its warnings are not ours to fix, and -Werror must not stop on them.
target_compile_options(veltra_giflib PRIVATE -w)
