# Reliability: the load client that the soak, flood and fault runs play, record and send
# MIDI with; the fault cases against the live program.
add_executable(load_client clients/load_client.cpp)
target_link_libraries(load_client PRIVATE PkgConfig::JACK Threads::Threads)
set_target_properties(load_client PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
