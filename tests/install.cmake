# First run and installation: the libraries' noise, the installed files, the demonstration.
vokari_add_test(NAME test_quiet_libraries SOURCES test_quiet_libraries.cpp
  LIBS quiet_libraries test_support PkgConfig::ALSA PkgConfig::JACK)
add_test(NAME e2e_install
  COMMAND ${PROJECT_SOURCE_DIR}/tests/e2e/e2e_install.sh ${PROJECT_BINARY_DIR}
          $<IF:$<TARGET_EXISTS:vokari-render>,1,0>)
set_tests_properties(e2e_install PROPERTIES LABELS e2e TIMEOUT 120)
# What vokari and ./run say where vokari cannot run live.
vokari_add_test(NAME e2e_first_run SOURCES e2e/e2e_first_run.cpp LIBS test_support LABELS e2e)
# The demonstration brings its own JACK server and display, so it runs outside `headless`.
# It tests the script around vokari; an ASan build's drawing vokari needs the environment
# of drawingProgramEnv (tests/support/process.h), which would reach every helper the
# script starts (sox, Xvfb, ImageMagick) as well, so it runs in ordinary builds only
# (e2e_audio and e2e_display run vokari itself under ASan).
vokari_add_test(NAME e2e_demo SOURCES e2e/e2e_demo.cpp
  LIBS test_support PkgConfig::SNDFILE LABELS e2e no-asan TIMEOUT 240)
# The demonstration runs the whole program for real time; alone, it is not starved.
set_tests_properties(e2e_demo PROPERTIES RUN_SERIAL TRUE)
