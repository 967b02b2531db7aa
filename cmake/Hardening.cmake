# Debian's hardening for the optimised Linux builds, those the package is made
# from (Release, RelWithDebInfo): fortified libc calls, the stack protector,
# format checks, and a read-only, bound-at-start relocation table. The flags
# are those that `dpkg-buildflags` gives with every hardening feature on; only
# the hardening ones are taken, since the build type sets optimisation and
# debug information itself. Not for the MinGW cross-build, nor for the fuzz
# build, whose sanitizers do the checking there.

option(VELTRA_HARDENING "Debian's hardening flags in the optimised Linux builds" ON)
if(NOT VELTRA_HARDENING OR CMAKE_CROSSCOMPILING OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux"
   OR VELTRA_FUZZ)
  return()
endif()

# What the flags are when dpkg-dev is missing: its values on Debian 12.
set(_veltra_hardening_fallback
  CPPFLAGS "-D_FORTIFY_SOURCE=2"
  CXXFLAGS "-fstack-protector-strong -Wformat -Werror=format-security"
  LDFLAGS "-Wl,-z,relro -Wl,-z,now")

find_program(VELTRA_DPKG_BUILDFLAGS dpkg-buildflags)

function(_veltra_buildflags variable out)
  if(VELTRA_DPKG_BUILDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_MAINT_OPTIONS=hardening=+all reproducible=-all"
              ${VELTRA_DPKG_BUILDFLAGS} --get ${variable}
      OUTPUT_VARIABLE _flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _status)
  endif()
  if(NOT VELTRA_DPKG_BUILDFLAGS OR NOT _status EQUAL 0)
    cmake_parse_arguments(_fallback "" "CPPFLAGS;CXXFLAGS;LDFLAGS" "" ${_veltra_hardening_fallback})
    set(_flags "${_fallback_${variable}}")
  endif()
  separate_arguments(_flags UNIX_COMMAND "${_flags}")
  set(_hardening "")
  foreach(_flag IN LISTS _flags)
    if(_flag MATCHES "^(-D_FORTIFY_SOURCE=|-fstack-protector|-fstack-clash-protection|-fcf-protection|-Wformat|-Werror=format-security|-Wl,-z,)")
      list(APPEND _hardening ${_flag})
    endif()
  endforeach()
  set(${out} ${_hardening} PARENT_SCOPE)
endfunction()

_veltra_buildflags(CPPFLAGS _cppflags)
_veltra_buildflags(CXXFLAGS _cxxflags)
_veltra_buildflags(LDFLAGS _ldflags)

# _FORTIFY_SOURCE needs optimisation; Debug builds keep none of this.
set(_optimised "$<CONFIG:Release,RelWithDebInfo>")
foreach(_flag IN LISTS _cppflags _cxxflags)
  add_compile_options("$<${_optimised}:${_flag}>")
endforeach()
foreach(_flag IN LISTS _ldflags)
  add_link_options("$<${_optimised}:${_flag}>")
endforeach()
set(_all ${_cppflags} ${_cxxflags} ${_ldflags})
list(JOIN _all " " _shown)
message(STATUS "Hardening of the Release and RelWithDebInfo builds: ${_shown}")
