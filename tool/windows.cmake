# marrowick.exe's tests under Wine: the command's own cases, where they
# apply, with the same expected bytes; and Windows' own.
string(REPLACE ";" " " launcher "${MARROWICK_WINE};run")

add_executable(console_check tests/console_check.cpp)
target_link_libraries(console_check PRIVATE marrowick_options)
target_link_options(console_check PRIVATE -municode)

add_executable(hold_file tests/hold_file.cpp)
target_link_libraries(hold_file PRIVATE marrowick_options)
target_link_options(hold_file PRIVATE -municode)

add_test(NAME tool.command
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_command.py $<TARGET_FILE:marrowick>
          ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated/kinds.json - -)
add_test(NAME tool.rename
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_rename.py $<TARGET_FILE:marrowick>
          ${CMAKE_SOURCE_DIR} - -)
add_test(NAME tool.windows
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_windows.py $<TARGET_FILE:marrowick>
          ${CMAKE_SOURCE_DIR} $<TARGET_FILE:console_check> $<TARGET_FILE:hold_file>)
set_tests_properties(tool.command tool.rename tool.windows PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 600
  ENVIRONMENT "TZ=Europe/Vienna;MARROWICK_LAUNCHER=${launcher};WINEPREFIX=${MARROWICK_WINE_DIR}/prefix")
