# First run and installation: the libraries' noise, the installed files, the demonstration.
vokari_add_test(NAME test_quiet_libraries SOURCES test_quiet_libraries.cpp
  LIBS quiet_libraries test_support PkgConfig::ALSA PkgConfig::JACK)
