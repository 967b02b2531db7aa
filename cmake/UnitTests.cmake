include(GoogleTest)

# Runs a command in a PID and network namespace of its own, as the journeys do.
set(VELTRA_IN_NAMESPACES ${PROJECT_SOURCE_DIR}/e2e/in-namespaces)

# veltra_add_test(<name> SOURCES <files...> LIBS <targets...> [ISOLATED])
# One GoogleTest executable per module; every case becomes its own CTest test.
# In the cross-build CTest runs them through Wine (CMAKE_CROSSCOMPILING_EMULATOR).
# ISOLATED: on Linux every case runs in a PID and network namespace of its own
# (VELTRA_IN_NAMESPACES), for tests that end every companion they can see, as
# the host's exit does, or serve on the companion's port.
function(veltra_add_test name)
  cmake_parse_arguments(ARG "ISOLATED" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES VELTRA_TEST_PROGRAM TRUE)
  if(ARG_ISOLATED AND NOT WIN32)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${VELTRA_IN_NAMESPACES})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 120)
endfunction()

# veltra_check_testing_links(<folder>)
# Stops the configuration when a target under <folder> other than a test
# program (veltra_add_test) links the test fakes library `veltra_testing`.
function(veltra_check_testing_links folder)
  get_property(_targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(_target IN LISTS _targets)
    get_target_property(_test ${_target} VELTRA_TEST_PROGRAM)
    if(_test OR _target STREQUAL "veltra_testing")
      continue()
    endif()
    set(_links "")
    foreach(_property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(_value ${_target} ${_property})
      if(_value)
        list(APPEND _links ${_value})
      endif()
    endforeach()
    if("veltra_testing" IN_LIST _links)
      message(FATAL_ERROR "${_target} links veltra_testing: only test programs may link the test fakes")
    endif()
  endforeach()
  get_property(_subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
  foreach(_subfolder IN LISTS _subfolders)
    veltra_check_testing_links(${_subfolder})
  endforeach()
endfunction()
