// A storm of keys and mouse buttons through the real callbacks, in a real window: 5000
// random events (every key code but 'q', every button and state), after each of which
// every setting the controls change must still be inside its range and finite, and the
// engine parameters the keys steer must hold what app holds.
#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "display/view_state.h"
#include "state/app_state.h"
#include "display/controls.h"
#include "display/graphics.h"
#include "engine/engine_parameters.h"
#include "tests/support/capture_stderr.h"

namespace {

void openWindow() {
  static bool open = false;
  if (open) return;
  int argc = 1;
  char name[] = "test_control_storm";
  char* argv[] = {name, nullptr};
  glutInit(&argc, argv);
  glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
  glutInitWindowSize(view.windowWidth, view.windowHeight);
  glutCreateWindow("vokari");
  useGlutWindowActions();
  // The program's own reshape; no frame cycle here, so the picture is only cleared.
  glutReshapeFunc(onReshape);
  glutDisplayFunc([] {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glutSwapBuffers();
  });
  initGraphics();
  open = true;
}

// What must hold after any event. Returns the first broken rule, or "".
std::string brokenRule(int mouseEvents, const EngineParameters& steered) {
  if (app.lpcOrder < 1 || app.lpcOrder > kMaxLpcOrder) return "lpcOrder " + std::to_string(app.lpcOrder);
  // '-' stops just above 0.01 minus one small step: always well above zero.
  if (!(app.pitchFactor > 0.008f) || !std::isfinite(app.pitchFactor))
    return "pitchFactor " + std::to_string(app.pitchFactor);
  if (view.tractMode < 0 || view.tractMode > 3) return "tractMode " + std::to_string(view.tractMode);
  if (view.waterfallIndex >= view.waterfallDepth) return "waterfallIndex";
  for (float v : {view.waterfallSpacing, view.waterfallZ, view.cameraAngle, view.spinSpeed})
    if (!std::isfinite(v)) return "a non-finite view setting";
  if (!(view.waterfallSpacing > 0.0f)) return "waterfallSpacing";
  // Each button event moves the speed by one step or sets it to 0.
  if (std::fabs(view.spinSpeed) > float(mouseEvents) || view.spinSpeed != std::round(view.spinSpeed))
    return "spinSpeed " + std::to_string(view.spinSpeed);
  if (app.frameSize != 2048 || app.sampleRate != 22050 || !app.olaEnabled) return "a start-up setting";
  const EngineSettings s = steered.load(), want = engineSettingsOf(app);
  if (s.order != want.order || s.pitchFactor != want.pitchFactor || s.impulseTrain != want.impulseTrain ||
      s.emphasis != want.emphasis || s.instrument != want.instrument || s.carrier != want.carrier ||
      s.midiPitch != want.midiPitch || s.midiPort != want.midiPort)
    return "the engine's parameters";
  return "";
}

TEST(ControlStorm, FiveThousandRandomEventsKeepEverySettingInRange) {
  CaptureStderr err;  // the help text, and 'h', 'b', 'g', 'm' and 'k' report on stderr
  resetAppState();
  resetViewState();
  openWindow();
  EngineParameters steered;
  attachEngineParameters(&steered);
  std::mt19937 random(20261222);
  int mouseEvents = 0;
  for (int event = 0; event < 5000; ++event) {
    if (random() % 4 == 0) {
      const int buttons[] = {GLUT_LEFT_BUTTON, GLUT_MIDDLE_BUTTON, GLUT_RIGHT_BUTTON, 3, 4};
      onMouse(buttons[random() % 5], random() % 2 ? GLUT_UP : GLUT_DOWN, int(random() % 800),
              int(random() % 600));
      ++mouseEvents;
    } else {
      unsigned char key = static_cast<unsigned char>(random() % 256);
      if (key == 'q') key = 'p';
      onKeyboard(key, int(random() % 800), int(random() % 600));
    }
    glutMainLoopEvent();  // reshapes and redisplays that the events asked for
    const std::string broken = brokenRule(mouseEvents, steered);
    ASSERT_EQ(broken, "") << "after event " << event;
  }
  attachEngineParameters(nullptr);
  err.text();
}

}  // namespace
