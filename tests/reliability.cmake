# Reliability: the load client that the soak, flood and fault runs play, record and send
# MIDI with; the fault cases against the live program.
add_executable(load_client clients/load_client.cpp)
target_link_libraries(load_client PRIVATE PkgConfig::JACK Threads::Threads)
set_target_properties(load_client PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)

vokari_add_test(NAME test_stream_stall SOURCES test_stream_stall.cpp LIBS audio dsp test_support)
vokari_add_test(NAME e2e_stream_faults SOURCES e2e/e2e_stream_faults.cpp
  LIBS test_support HEADLESS LABELS e2e TIMEOUT 240)
add_dependencies(e2e_stream_faults vokari load_client close_window)
vokari_add_test(NAME test_control_storm SOURCES test_control_storm.cpp
  LIBS display test_support GLUT::GLUT OpenGL::GL HEADLESS)
vokari_add_test(NAME test_stalled_picture SOURCES test_stalled_picture.cpp
  LIBS display audio dsp test_support)
# It stops and kills JACK servers on purpose: alone, so no other test meets a server slot
# that it has just left behind.
set_tests_properties(e2e_stream_faults PROPERTIES RUN_SERIAL TRUE)
