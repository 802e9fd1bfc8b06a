# The numeric core: one test program per concept.
vokari_add_test(NAME test_matrix SOURCES test_matrix.cpp LIBS dsp LABELS dsp)
vokari_add_test(NAME test_emphasis SOURCES test_emphasis.cpp LIBS dsp LABELS dsp)
vokari_add_test(NAME test_fft SOURCES test_fft.cpp LIBS dsp LABELS dsp)
vokari_add_test(NAME test_lpc SOURCES test_lpc.cpp support/allocation_counter.cpp LIBS dsp test_support LABELS dsp)
vokari_add_test(NAME test_vocal_tract SOURCES test_vocal_tract.cpp LIBS dsp test_support LABELS dsp)
