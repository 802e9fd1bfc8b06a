vokari_add_test(NAME test_command_line SOURCES test_command_line.cpp LIBS app_state test_support)
vokari_add_test(NAME e2e_command_line SOURCES e2e/e2e_command_line.cpp
  LIBS test_support HEADLESS LABELS e2e)

find_package(X11 REQUIRED)
add_executable(close_window clients/close_window.cpp)
target_link_libraries(close_window PRIVATE X11::X11)
set_target_properties(close_window PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
add_dependencies(e2e_command_line close_window vokari)
