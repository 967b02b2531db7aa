# veltra_debian_source(<variable> <installed -dev package> <what it is for>)
#
# The Windows cross-build compiles some C libraries from Debian's source
# packages, which scripts/fetch-debian-source unpacks under
# build/third_party/<source name>-<upstream version>, in the version of the
# installed -dev package. This finds that folder the same way, asking dpkg for
# the source package's name and version, so that no version is written twice.
#
# <variable> is a cache path: when it is set, it names the folder; when it is
# empty, <variable> is set to the derived folder, or left empty when dpkg does
# not know the package (not a Debian machine, or the package is not installed).
include_guard(GLOBAL)

function(veltra_debian_source variable dev_package purpose)
  set(${variable} "" CACHE PATH
      "${purpose}: Debian's source package, unpacked (empty: where scripts/fetch-debian-source puts the source of the installed ${dev_package})")
  if(NOT "${${variable}}" STREQUAL "")
    return()
  endif()
  execute_process(
    COMMAND dpkg-query -W "-f=\${source:Package} \${source:Version}" ${dev_package}
    OUTPUT_VARIABLE _query RESULT_VARIABLE _status ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT _status EQUAL 0 OR NOT _query MATCHES "^([^ ]+) (.+)$")
    return()
  endif()
  set(_name ${CMAKE_MATCH_1})
  # Without the epoch and the Debian revision: 1:0.13.1-1 gives 0.13.1.
  string(REGEX REPLACE "^[^:]*:" "" _upstream "${CMAKE_MATCH_2}")
  string(REGEX REPLACE "-[^-]*$" "" _upstream "${_upstream}")
  set(${variable} "${PROJECT_SOURCE_DIR}/build/third_party/${_name}-${_upstream}" PARENT_SCOPE)
endfunction()
