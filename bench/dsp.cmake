# bench_dsp: per-frame cost of the numeric core (Google Benchmark).
if(benchmark_FOUND)
  add_executable(bench_dsp bench_dsp.cpp)
  target_link_libraries(bench_dsp PRIVATE dsp benchmark::benchmark)
  if(TARGET test_support)
    # The frame comes from a real recording through the tests' sox helper.
    target_link_libraries(bench_dsp PRIVATE test_support)
    target_compile_definitions(bench_dsp PRIVATE VOKARI_BENCH_SPEECH)
  endif()
endif()
