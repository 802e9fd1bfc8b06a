# vokari-render: its parts one by one, then the program itself on real and synthetic input.
vokari_add_test(NAME test_render_options SOURCES test_render_options.cpp LIBS render)
vokari_add_test(NAME test_pending_file SOURCES test_pending_file.cpp LIBS render)
vokari_add_test(NAME test_sound_file SOURCES test_sound_file.cpp
  LIBS render test_support PkgConfig::SNDFILE)
vokari_add_test(NAME test_analysis_csv SOURCES test_analysis_csv.cpp LIBS render)
vokari_add_test(NAME test_midi_file_events SOURCES test_midi_file_events.cpp
  LIBS render test_support)
vokari_add_test(NAME test_progress_bar SOURCES test_progress_bar.cpp LIBS render)

add_library(wav_file_support STATIC support/wav_file.cpp)
target_include_directories(wav_file_support PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(wav_file_support PUBLIC PkgConfig::SNDFILE)

# The program itself, run as a user runs it.
vokari_add_test(NAME e2e_render_cli SOURCES e2e/e2e_render_cli.cpp
  LIBS test_support wav_file_support LABELS e2e)
vokari_add_test(NAME e2e_render_output SOURCES e2e/e2e_render_output.cpp
  LIBS test_support wav_file_support audio dsp LABELS e2e)
foreach(t e2e_render_cli e2e_render_output)
  add_dependencies(${t} vokari-render)
endforeach()
