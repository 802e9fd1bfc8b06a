# `cmake --build BUILD --target bench_render` prints vokari-render's speed on 60 s of
# real speech at orders 10, 30 and 100, as a multiple of real time.
add_custom_target(bench_render
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/render_speed $<TARGET_FILE:vokari-render>
  DEPENDS vokari-render USES_TERMINAL VERBATIM)
