# stb_image from Debian's libstb-dev, included as <stb/stb_image.h>; its
# implementation is compiled into the GIF parser (stb_image_impl.cpp). On the
# host the header is on the standard include path. The cross-build reaches
# only the headers it needs through a private include folder of links, never
# all of /usr/include (glibc's headers must not enter a Windows build).
# Defines the interface target `veltra_stb_image`.
include_guard(GLOBAL)

set(VELTRA_STB_DIR /usr/include/stb CACHE PATH "Debian's stb headers (libstb-dev)")
if(NOT EXISTS ${VELTRA_STB_DIR}/stb_image.h)
  message(FATAL_ERROR "stb_image.h not found in ${VELTRA_STB_DIR} (install libstb-dev)")
endif()

add_library(veltra_stb_image INTERFACE)
if(NOT CMAKE_CROSSCOMPILING)
  return()
endif()

set(_stb_include ${CMAKE_BINARY_DIR}/stb-include)
file(MAKE_DIRECTORY ${_stb_include}/stb)
# stb_image_write.h only for the tests, which write pictures to decode.
foreach(_header stb_image.h stb_image_write.h)
  if(NOT EXISTS ${_stb_include}/stb/${_header} AND EXISTS ${VELTRA_STB_DIR}/${_header})
    file(CREATE_LINK ${VELTRA_STB_DIR}/${_header} ${_stb_include}/stb/${_header} SYMBOLIC)
  endif()
endforeach()
target_include_directories(veltra_stb_image SYSTEM INTERFACE ${_stb_include})
