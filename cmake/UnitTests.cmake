include(GoogleTest)

# veltra_add_test(<name> SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable per module; every case becomes its own CTest test.
# In the cross-build CTest runs them through Wine (CMAKE_CROSSCOMPILING_EMULATOR).
function(veltra_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 120)
endfunction()
