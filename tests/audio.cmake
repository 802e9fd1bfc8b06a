vokari_add_test(NAME test_ring_buffer SOURCES test_ring_buffer.cpp LIBS ring_buffer)
vokari_add_test(NAME test_block_exchange SOURCES test_block_exchange.cpp
  LIBS audio test_support)
vokari_add_test(NAME test_frame_cycle SOURCES test_frame_cycle.cpp
  LIBS audio dsp test_support)

add_executable(jack_play_record clients/jack_play_record.cpp)
target_link_libraries(jack_play_record PRIVATE PkgConfig::JACK)
set_target_properties(jack_play_record PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
add_executable(rtaudio_pass_through clients/rtaudio_pass_through.cpp)
target_link_libraries(rtaudio_pass_through PRIVATE PkgConfig::RTAUDIO)
set_target_properties(rtaudio_pass_through PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
# Starts its own JACK servers and displays (other rates and periods, or none).
vokari_add_test(NAME e2e_audio SOURCES e2e/e2e_audio.cpp LIBS test_support LABELS e2e TIMEOUT 240)
add_dependencies(e2e_audio jack_play_record rtaudio_pass_through vokari)
