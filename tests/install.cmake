# First run and installation: the libraries' noise, the installed files, the demonstration.
vokari_add_test(NAME test_quiet_libraries SOURCES test_quiet_libraries.cpp
  LIBS quiet_libraries test_support PkgConfig::ALSA PkgConfig::JACK)
add_test(NAME e2e_install
  COMMAND ${PROJECT_SOURCE_DIR}/tests/e2e/e2e_install.sh ${PROJECT_BINARY_DIR}
          $<IF:$<TARGET_EXISTS:vokari-render>,1,0>)
set_tests_properties(e2e_install PROPERTIES LABELS e2e TIMEOUT 120)
# The demonstration brings its own JACK server and display, so it runs outside `headless`.
vokari_add_test(NAME e2e_first_run SOURCES e2e/e2e_first_run.cpp
  LIBS test_support PkgConfig::SNDFILE LABELS e2e TIMEOUT 240)
