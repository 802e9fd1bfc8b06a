# Display and interaction: the controls and the scene without a window, the real program
# under the private display.
# No JACK server may be started for the MIDI key's failed open.
vokari_add_test(NAME test_controls SOURCES display/test_controls.cpp
  LIBS display test_support ENV JACK_NO_START_SERVER=1)
vokari_add_test(NAME test_scene SOURCES display/test_scene.cpp
  LIBS display test_support)
vokari_add_test(NAME test_graphics SOURCES display/test_graphics.cpp
  LIBS display)
vokari_add_test(NAME test_graphics_gl SOURCES display/test_graphics_gl.cpp
  LIBS display test_support GLUT::GLUT OpenGL::GL HEADLESS)
vokari_add_test(NAME e2e_display SOURCES e2e/e2e_display.cpp e2e/screen_image.cpp
  LIBS test_support HEADLESS LABELS e2e TIMEOUT 120)
add_dependencies(e2e_display vokari jack_play_record)
vokari_add_test(NAME test_scene_frames SOURCES display/test_scene_frames.cpp
  LIBS display audio dsp test_support)
