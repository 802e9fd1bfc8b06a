vokari_add_test(NAME test_command_line SOURCES test_command_line.cpp LIBS app_state)
vokari_add_test(NAME e2e_command_line SOURCES e2e/e2e_command_line.cpp e2e/process.cpp
  LIBS app_state HEADLESS LABELS e2e)
