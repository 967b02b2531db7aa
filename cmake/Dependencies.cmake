# Third-party libraries. On the host they come from Debian's packages; in the
# MinGW cross-build only header-only use is possible, so the same Debian
# headers are exposed through a private include folder (never all of
# /usr/include, which would drag glibc's headers into a Windows build).

find_package(Threads REQUIRED)

if(NOT CMAKE_CROSSCOMPILING)
  find_package(nlohmann_json 3.10 REQUIRED)
  find_package(fmt REQUIRED)
  # Asio and Beast, headers only: the companion's HTTP side.
  find_package(Boost 1.74 REQUIRED)
  if(VELTRA_BUILD_TESTS)
    find_package(GTest REQUIRED)
  endif()
  return()
endif()

set(_cross_include ${CMAKE_BINARY_DIR}/cross-include)
file(MAKE_DIRECTORY ${_cross_include})
foreach(_dir nlohmann fmt boost)
  if(NOT EXISTS ${_cross_include}/${_dir})
    file(CREATE_LINK /usr/include/${_dir} ${_cross_include}/${_dir} SYMBOLIC)
  endif()
endforeach()

add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE ${_cross_include})
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)

add_library(fmt_header_only INTERFACE)
target_include_directories(fmt_header_only SYSTEM INTERFACE ${_cross_include})
target_compile_definitions(fmt_header_only INTERFACE FMT_HEADER_ONLY=1)
add_library(fmt::fmt ALIAS fmt_header_only)

# Asio and Beast need nothing compiled beyond Boost.System's header-only error
# codes; Asio's Windows backend needs Winsock and Windows 10's API level.
add_library(boost_headers INTERFACE)
target_include_directories(boost_headers SYSTEM INTERFACE ${_cross_include})
target_compile_definitions(boost_headers INTERFACE _WIN32_WINNT=0x0A00)
target_link_libraries(boost_headers INTERFACE ws2_32 mswsock)
add_library(Boost::headers ALIAS boost_headers)

if(VELTRA_BUILD_TESTS)
  # GoogleTest from Debian's sources, compiled for the target (it defines the GTest:: aliases).
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
