vokari_add_test(NAME test_ring_buffer SOURCES test_ring_buffer.cpp LIBS ring_buffer)
vokari_add_test(NAME test_block_exchange SOURCES test_block_exchange.cpp
  LIBS audio test_support)
vokari_add_test(NAME test_frame_cycle SOURCES test_frame_cycle.cpp
  LIBS audio dsp test_support)
