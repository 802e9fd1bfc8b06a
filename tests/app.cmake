vokari_add_test(NAME test_command_line SOURCES test_command_line.cpp LIBS app_state test_support)
vokari_add_test(NAME e2e_command_line SOURCES e2e/e2e_command_line.cpp
  LIBS test_support HEADLESS LABELS e2e)
