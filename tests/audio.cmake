vokari_add_test(NAME test_ring_buffer SOURCES test_ring_buffer.cpp LIBS ring_buffer)
