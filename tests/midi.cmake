# MIDI control: the port, pitch and gain, and the 'm' key over a fake service; the port's
# threads under ThreadSanitizer; the RtMidi service against a private JACK server; and
# vokari played from a MIDI keyboard end to end.
set(FAKE_MIDI ${CMAKE_CURRENT_SOURCE_DIR}/fake_midi_service.cpp)

vokari_add_test(NAME test_midi_in_port SOURCES test_midi_in_port.cpp ${FAKE_MIDI} LIBS midi)
vokari_add_test(NAME test_midi_pitch SOURCES test_midi_pitch.cpp ${FAKE_MIDI} LIBS midi stk)
vokari_add_test(NAME test_midi_toggle SOURCES test_midi_toggle.cpp ${FAKE_MIDI}
  LIBS midi test_support)

# The one-writer / one-reader path built with ThreadSanitizer from the sources themselves
# (the static libraries are not instrumented). Any reported race fails the run.
if(NOT VOKARI_SANITIZE OR VOKARI_SANITIZE STREQUAL "thread")
  vokari_add_test(NAME test_midi_port_threads
    SOURCES test_midi_port_threads.cpp ${FAKE_MIDI}
      ${PROJECT_SOURCE_DIR}/midi/midi_in_port.cpp ${PROJECT_SOURCE_DIR}/audio/ring_buffer.cpp
    ENV "TSAN_OPTIONS=halt_on_error=1 exitcode=66")
  target_include_directories(test_midi_port_threads PRIVATE ${PROJECT_SOURCE_DIR}
    ${PROJECT_SOURCE_DIR}/audio ${PROJECT_SOURCE_DIR}/midi)
  target_compile_options(test_midi_port_threads PRIVATE -fsanitize=thread -g -O1)
  target_link_options(test_midi_port_threads PRIVATE -fsanitize=thread)
endif()

# The libjack MIDI keyboard of the tests.
add_library(jack_midi_sender STATIC clients/jack_midi_sender.cpp)
target_include_directories(jack_midi_sender PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/clients)
target_link_libraries(jack_midi_sender PUBLIC PkgConfig::JACK)

vokari_add_test(NAME test_midi_device_list SOURCES test_midi_device_list.cpp LIBS midi_service)
vokari_add_test(NAME test_midi_service SOURCES test_midi_service.cpp
  LIBS midi_service jack_midi_sender test_support HEADLESS TIMEOUT 120)

vokari_add_test(NAME test_midi_frame_cycle SOURCES test_midi_frame_cycle.cpp ${FAKE_MIDI}
  LIBS audio midi dsp test_support)

vokari_add_test(NAME e2e_midi SOURCES e2e/e2e_midi.cpp
  LIBS jack_midi_sender test_support HEADLESS LABELS e2e TIMEOUT 180)
add_dependencies(e2e_midi jack_play_record vokari)
