# Test executables: native ones run directly, Windows ones under Wine in a
# prefix of this build's own, started and stopped by two fixture tests.
if(CMAKE_CROSSCOMPILING AND WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(MARROWICK_WINEARCH win64)
  else()
    set(MARROWICK_WINEARCH win32)
  endif()
  set(MARROWICK_WINE_DIR ${CMAKE_BINARY_DIR}/wine)
  set(MARROWICK_WINE ${CMAKE_SOURCE_DIR}/cmake/wine ${MARROWICK_WINE_DIR} ${MARROWICK_WINEARCH})
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MARROWICK_WINE} run)

  add_executable(hold-desktop ${CMAKE_SOURCE_DIR}/cmake/hold_desktop.cpp)
  target_link_libraries(hold-desktop PRIVATE marrowick_options)
  target_link_options(hold-desktop PRIVATE -municode)

  # The first start makes the template prefix, about 25 s.
  add_test(NAME wine.start COMMAND ${MARROWICK_WINE} start)
  set_tests_properties(wine.start PROPERTIES FIXTURES_SETUP wine TIMEOUT 180)
  add_test(NAME wine.stop COMMAND ${MARROWICK_WINE} stop)
  set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 30)
endif()

set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# marrowick_test(NAME [TIMEOUT SECONDS] SOURCES... LIBRARIES...)
# Every test has a time limit of its own, a few times what it takes on a
# loaded machine, so that a hang fails soon and by name. These take well
# under a second alone.
function(marrowick_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TIMEOUT" "SOURCES;LIBRARIES")
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 30)
  endif()
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} marrowick_options GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  # Event times are the receiver's local time: the tests fix the zone.
  set_tests_properties(${name} PROPERTIES ENVIRONMENT TZ=Europe/Vienna TIMEOUT ${arg_TIMEOUT})
  if(CMAKE_CROSSCOMPILING AND WIN32)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine)
  endif()
endfunction()
