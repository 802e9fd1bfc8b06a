# vokari-render: its parts one by one, then the program itself on real and synthetic input.
vokari_add_test(NAME test_render_options SOURCES test_render_options.cpp LIBS render)
vokari_add_test(NAME test_pending_file SOURCES test_pending_file.cpp LIBS render)
vokari_add_test(NAME test_sound_file SOURCES test_sound_file.cpp
  LIBS render test_support PkgConfig::SNDFILE)
vokari_add_test(NAME test_analysis_csv SOURCES test_analysis_csv.cpp LIBS render)
vokari_add_test(NAME test_midi_file_events SOURCES test_midi_file_events.cpp
  LIBS render test_support)
vokari_add_test(NAME test_progress_bar SOURCES test_progress_bar.cpp LIBS render)
