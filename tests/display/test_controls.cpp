// What each key and mouse button does to the shared state and what it prints, from a
// given state, with the window system replaced by recorders.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "display/view_state.h"
#include "state/app_state.h"
#include "display/controls.h"
#include "engine/engine_parameters.h"
#include "tests/support/capture_stderr.h"

namespace {

// What the controls asked of the window system.
struct WindowLog {
  // Shows that a key or button asked for a new picture; nothing is drawn here.
  int redisplays = 0;
  int fullScreens = 0;
  std::vector<std::pair<int, int>> resizes;   // reshapeWindow requests
  std::vector<std::pair<int, int>> reshapes;  // camera re-runs
  std::vector<int> exits;
  // A full-screen request is answered, as GLUT does, by a reshape to the screen size.
  int screenWidth = 1024, screenHeight = 768;
};
// At namespace scope because the recorders are plain functions with no object to write to. Within
// this namespace the name hides the log function of the maths library.
WindowLog log;

void recordRedisplay() { ++log.redisplays; }
// Stores the size in view as well, so that code reading the window size after a reshape finds the
// new one.
void recordReshapeView(int w, int h) {
  log.reshapes.push_back({w, h});
  view.windowWidth = w;
  view.windowHeight = h;
}
// Goes through recordReshapeView to set the size, then takes its entry off again, so that
// log.reshapes keeps just the camera re-runs the controls asked for themselves.
void recordFullScreen() {
  ++log.fullScreens;
  recordReshapeView(log.screenWidth, log.screenHeight);
  log.reshapes.pop_back();
}
// The new size holds at once, with no reshape logged, so the tests can read it from view right
// after the key.
void recordResize(int w, int h) {
  log.resizes.push_back({w, h});
  view.windowWidth = w;
  view.windowHeight = h;
}
// Returns to the caller instead of ending the process, so the test goes on after 'q' and can look
// at the status.
void recordExit(int status) { log.exits.push_back(status); }

// Every value a key or button may change.
struct ControlState {
  // snapshot fills these fields by position, so their order here and there must change together;
  // two neighbours of the same type swapped would still compile.
  float pitchFactor;
  int lpcOrder;
  float cameraAngle;
  bool emphasisEnabled, dbSpectrum;
  float waterfallSpacing, waterfallZ;
  bool impulseTrain, midiPitchEnabled, tractVisible;
  int tractMode;
  bool waterfallVisible, fullscreen;
  float spinSpeed;
  int windowWidth, windowHeight, savedWindowWidth, savedWindowHeight;
  // Compares floats exactly. An expected value must therefore be worked out with the same float
  // arithmetic as the control uses, such as 1.0f + 0.02f and not 1.02f.
  bool operator==(const ControlState&) const = default;
};

// Leaves out the instrument and carrier switches, the MIDI port and the spin angle; the tests that
// concern those look at them directly.
ControlState snapshot() {
  return {app.pitchFactor,      app.lpcOrder,         view.cameraAngle,     app.emphasisEnabled,
          view.dbSpectrum,       view.waterfallSpacing, view.waterfallZ,      app.impulseTrain,
          app.midiPitchEnabled, view.tractVisible,     view.tractMode,       view.waterfallVisible,
          view.fullscreen,       view.spinSpeed,        view.windowWidth,     view.windowHeight,
          view.savedWindowWidth, view.savedWindowHeight};
}

// Nine significant digits tell any two different floats apart, so a mismatch in the last bit can
// be seen in the failure message. The spin speed has the shorter %g, as the tests give it whole
// numbers.
std::string describe(const ControlState& s) {
  char buf[512];
  std::snprintf(buf, sizeof buf,
                "pf=%.9g order=%d cam=%.9g b=%d d=%d sp=%.9g z=%.9g g=%d m=%d t=%d v=%d w=%d "
                "fs=%d spin=%g win=%dx%d saved=%dx%d",
                s.pitchFactor, s.lpcOrder, s.cameraAngle, s.emphasisEnabled, s.dbSpectrum,
                s.waterfallSpacing, s.waterfallZ, s.impulseTrain, s.midiPitchEnabled,
                s.tractVisible, s.tractMode, s.waterfallVisible, s.fullscreen, s.spinSpeed,
                s.windowWidth, s.windowHeight, s.savedWindowWidth, s.savedWindowHeight);
  return buf;
}

// Each test starts from default state with the recorders in place of the window system, and puts
// the real actions back at its end.
class Controls : public ::testing::Test {
 protected:
  void SetUp() override {
    resetAppState();
    resetViewState();
    log = WindowLog();
    saved_ = windowActions;
    // Filled by position. recordResize and recordReshapeView have the same signature, so
    // exchanging them would compile and send resize requests to the wrong list.
    windowActions = {recordRedisplay, recordFullScreen, recordResize, recordReshapeView,
                     recordExit};
  }
  void TearDown() override {
    windowActions = saved_;
    // Engine parameters are local to a test body, so the keys must let go of them before the next
    // test. Doing it here also covers a test that a failed ASSERT ended early.
    attachEngineParameters(nullptr);
    resetAppState();
    resetViewState();
  }
  // Presses `key` and returns what it printed.
  static std::string press(unsigned char key) {
    // The capture lives for this one key, so the text returned holds nothing printed by earlier
    // presses.
    CaptureStderr capture;
    pressKey(key);
    return capture.text();
  }
  WindowActions saved_{};
};

struct KeyCase {
  const char* name;
  unsigned char key;
  // Runs after the reset and before the first snapshot; an empty one means the key starts from the
  // defaults.
  std::function<void()> before;              // sets the state the key starts from
  // Edits a copy of the state before the key. Whatever it leaves alone is expected to stay as it
  // was, so an empty one states that the key changes nothing.
  std::function<void(ControlState&)> after;  // the expected change
  std::string printed;
};

// The expected state is the snapshot before the key with the case's change made to it, so a key
// that moves some other field fails too. 'q' can't stand in this table, as each case must ask for
// one redisplay and no exit.
TEST_F(Controls, EveryKeyFromAGivenStateToTheNextWithItsMessage) {
  const std::vector<KeyCase> cases = {
      {"plus", '+', [] {}, [](ControlState& s) { s.pitchFactor = 1.0f + 0.02f; }, ""},
      {"equals", '=', [] { app.pitchFactor = 3.0f; },
       [](ControlState& s) { s.pitchFactor = 3.0f + 0.02f; }, ""},
      {"minus", '-', [] {}, [](ControlState& s) { s.pitchFactor = 1.0f - 0.02f; }, ""},
      {"underscore", '_', [] { app.pitchFactor = 0.05f; },
       [](ControlState& s) { s.pitchFactor = 0.05f - 0.002f; }, ""},
      {"bracketleft", '[', [] {}, [](ControlState& s) { s.cameraAngle = -0.01f; }, ""},
      {"bracketright", ']', [] { view.cameraAngle = 1.0f; },
       [](ControlState& s) { s.cameraAngle = 1.0f + 0.01f; }, ""},
      {"b on", 'b', [] {}, [](ControlState& s) { s.emphasisEnabled = true; },
       "using preemphasis/deemphasis filter\n"},
      {"b off", 'b', [] { app.emphasisEnabled = true; },
       [](ControlState& s) { s.emphasisEnabled = false; },
       "NOT using preemphasis/deemphasis filter\n"},
      {"d on", 'd', [] {}, [](ControlState& s) { s.dbSpectrum = true; }, ""},
      {"d off", 'd', [] { view.dbSpectrum = true; }, [](ControlState& s) { s.dbSpectrum = false; },
       ""},
      {"e", 'e', [] {}, [](ControlState& s) { s.waterfallSpacing = 0.15f * 1.02f; }, ""},
      {"f", 'f', [] {}, [](ControlState& s) { s.waterfallZ = 0.1f; }, ""},
      {"g on", 'g', [] {}, [](ControlState& s) { s.impulseTrain = true; },
       "using impulse train as pitch source\n"},
      {"g off", 'g', [] { app.impulseTrain = true; },
       [](ControlState& s) { s.impulseTrain = false; }, "using glottal pulses as pitch source\n"},
      {"i", 'i', [] {}, [](ControlState& s) { s.waterfallSpacing = 0.15f * 0.98f; }, ""},
      {"j", 'j', [] { view.waterfallZ = 0.5f; },
       [](ControlState& s) { s.waterfallZ = 0.5f - 0.1f; }, ""},
      {"k", 'k', [] {}, [](ControlState&) {}, "vokari: kaboom!\n"},
      {"o", 'o', [] {}, [](ControlState& s) { s.lpcOrder = 29; }, ""},
      {"o at 1", 'o', [] { app.lpcOrder = 1; }, [](ControlState& s) { s.lpcOrder = 1; }, ""},
      {"p", 'p', [] {}, [](ControlState& s) { s.lpcOrder = 31; }, ""},
      {"p at 100", 'p', [] { app.lpcOrder = 100; }, [](ControlState& s) { s.lpcOrder = 100; },
       ""},
      {"t off", 't', [] {}, [](ControlState& s) { s.tractVisible = false; }, ""},
      {"t on", 't', [] { view.tractVisible = false; },
       [](ControlState& s) { s.tractVisible = true; }, ""},
      {"v", 'v', [] {}, [](ControlState& s) { s.tractMode = 1; }, ""},
      {"v from 3", 'v', [] { view.tractMode = 3; }, [](ControlState& s) { s.tractMode = 0; }, ""},
      {"w off", 'w', [] {}, [](ControlState& s) { s.waterfallVisible = false; }, ""},
      {"w on", 'w', [] { view.waterfallVisible = false; },
       [](ControlState& s) { s.waterfallVisible = true; }, ""},
      {"s on", 's', [] {},
       [](ControlState& s) {
         s.fullscreen = true;
         // The remembered size is the default 800 x 600 window; the current one is what
         // recordFullScreen answers with, 1024 x 768.
         s.savedWindowWidth = 800, s.savedWindowHeight = 600;
         s.windowWidth = 1024, s.windowHeight = 768;
       },
       ""},
      {"upper case P", 'P', [] {}, [](ControlState&) {}, ""},
      {"upper case Q", 'Q', [] {}, [](ControlState&) {}, ""},
      {"unlisted key", 'u', [] {}, [](ControlState&) {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    resetAppState();
    resetViewState();
    // Without a fresh log the redisplay count would add up over the cases and the check for 1
    // would fail from the second on.
    log = WindowLog();
    // Must come before the snapshot, or the starting state set here would be taken for a change
    // made by the key.
    c.before();
    ControlState expected = snapshot();
    c.after(expected);
    EXPECT_EQ(press(c.key), c.printed);
    const ControlState got = snapshot();
    EXPECT_TRUE(got == expected) << "got      " << describe(got) << "\nexpected "
                                 << describe(expected);
    // Holds for keys that do nothing as well: 'P', 'u' and 'o' at order 1 still ask for one
    // picture.
    EXPECT_EQ(log.redisplays, 1);
    EXPECT_TRUE(log.exits.empty());
  }
}

TEST_F(Controls, XSwitchesBetweenTheInstrumentAndTheClassicExcitation) {
  // The messages below are expected in this order, which needs the classic excitation as the
  // start.
  ASSERT_FALSE(app.instrumentExcitation);
  const ControlState before = snapshot();
  EXPECT_EQ(press('x'), "using the instrument excitation\n");
  EXPECT_TRUE(app.instrumentExcitation);
  EXPECT_EQ(press('x'), "using the classic excitation\n");
  EXPECT_FALSE(app.instrumentExcitation);
  EXPECT_TRUE(snapshot() == before);  // nothing else moved
  EXPECT_EQ(log.redisplays, 2);
}

TEST_F(Controls, YCyclesTheSynthAndBracesShiftTheFormantsIntoThePlayersParameters) {
  PlayingParameters parameters;
  PlayingSettings start;
  // One semitone under the top, so the first '}' reaches +12 and the second meets the limit.
  start.formantShift = 11.0f;
  attachPlayingParameters(&parameters, start);
  const ControlState before = snapshot();
  const char* const lines[] = {"saw", "square", "pulse", "supersaw", "off"};
  const SynthWave waves[] = {SynthWave::Saw, SynthWave::Square, SynthWave::Pulse, SynthWave::Supersaw,
                             SynthWave::None};
  // The synth starts off, so the first press gives saw and the fifth comes round to off again.
  // Message and stored parameter are checked together at each step.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(press('y'), std::string("using the built-in synth: ") + lines[i] + "\n");
    EXPECT_EQ(parameters.load().synth, waves[i]);
  }
  EXPECT_EQ(press('}'), "formant shift +12 semitones\n");
  EXPECT_EQ(press('}'), "formant shift +12 semitones\n");  // the top holds
  EXPECT_FLOAT_EQ(parameters.load().formantShift, 12.0f);
  // From +12 it takes 24 presses to reach -12; the other 6, and the one after the loop, press
  // against the lower limit.
  for (int i = 0; i < 30; ++i) press('{');
  EXPECT_EQ(press('{'), "formant shift -12 semitones\n");
  EXPECT_FLOAT_EQ(parameters.load().formantShift, -12.0f);
  // The controls' own copy must agree with what was stored for the engine.
  EXPECT_FLOAT_EQ(playingSettings().formantShift, -12.0f);
  EXPECT_TRUE(snapshot() == before);  // nothing else moved
  // After this the controls still step their own synth setting from off to saw. The parameters
  // keep the None of the fifth press; a saw there would mean they were still being written.
  attachPlayingParameters(nullptr, PlayingSettings{});
  press('y');
  EXPECT_EQ(parameters.load().synth, SynthWave::None);  // detached: the keys reach no engine
}

TEST_F(Controls, CSwitchesTheCarrierOnlyWhenThereIsOne) {
  // By default there is no second input, so the key reports this and leaves the switch off.
  EXPECT_EQ(press('c'), "vokari: no carrier input (start vokari with --carrier)\n");
  EXPECT_FALSE(app.carrierEnabled);
  // With two inputs and the carrier already on, the first press must turn it off and the second
  // on.
  app.inputChannels = 2;
  app.carrierEnabled = true;
  EXPECT_EQ(press('c'), "using the built-in excitation\n");
  EXPECT_FALSE(app.carrierEnabled);
  EXPECT_EQ(press('c'), "using the carrier on the second input\n");
  EXPECT_TRUE(app.carrierEnabled);
  // The refused press counts too: it asks for a picture like the others.
  EXPECT_EQ(log.redisplays, 3);
}

TEST_F(Controls, HelpKeyPrintsTheHelpTextAgain) {
  std::string help;
  {
    // Kept in a block of its own so that this capture has ended before press starts another.
    CaptureStderr capture;
    printHelp();
    help = capture.text();
  }
  // Two empty texts would be equal as well; this makes sure that there is a help text to compare
  // with.
  ASSERT_EQ(help.rfind(std::string(52, '-') + "\n", 0), 0u);
  EXPECT_EQ(press('h'), help);
  EXPECT_EQ(log.redisplays, 1);
}

TEST_F(Controls, CameraKeysReRunTheCameraWithTheWindowSize) {
  // Differs from the default 800 x 600, so a camera re-run with a fixed size would show.
  view.windowWidth = 640, view.windowHeight = 480;
  press(']');
  press('[');
  press('[');
  ASSERT_EQ(log.reshapes.size(), 3u);
  for (const auto& r : log.reshapes) EXPECT_EQ(r, std::make_pair(640, 480));
  // One step up and two down: 0.01 - 0.02 = -0.01.
  EXPECT_FLOAT_EQ(view.cameraAngle, -0.01f);
  // 158 presses of ']' take the camera past a quarter turn.
  resetAppState();
  resetViewState();
  // 158 steps of 0.01 make 1.58, just over a quarter turn (about 1.5708), where the cosine turns
  // negative. The angle must pass that point without being held.
  for (int i = 0; i < 158; ++i) press(']');
  // The tolerance allows for the rounding of 158 float additions.
  EXPECT_NEAR(view.cameraAngle, 1.58f, 1e-4f);
  EXPECT_LT(std::cos(view.cameraAngle), 0.0f);
}

TEST_F(Controls, MinusStepsDownAndStopsAboveZero) {
  std::vector<float> values = {app.pitchFactor};
  // About 45 steps of 0.02 lead from 1.0 to 0.1 and about 45 of 0.002 on to 0.01, so 200 presses
  // go well past the stop.
  for (int i = 0; i < 200; ++i) {
    press('-');
    values.push_back(app.pitchFactor);
  }
  bool stopped = false;
  for (size_t i = 1; i < values.size(); ++i) {
    const float before = values[i - 1], now = values[i];
    SCOPED_TRACE(before);
    // The value before the press picks the expected step. Rounding decides whether the value near
    // 0.1 takes one more large step, so the test follows the values reached and not a fixed count
    // of presses.
    if (before > 0.1f) {
      EXPECT_NEAR(before - now, 0.02f, 1e-5f);
      // Once a press has left the value alone, no later one may move it.
      EXPECT_FALSE(stopped);
    } else if (before > 0.01f) {
      EXPECT_NEAR(before - now, 0.002f, 1e-6f);
      EXPECT_FALSE(stopped);
    } else {
      EXPECT_EQ(now, before);
      stopped = true;
    }
  }
  EXPECT_TRUE(stopped);
  EXPECT_GT(values.back(), 0.0f);
  EXPECT_LE(values.back(), 0.01f);
  // The last step starts above 0.01 and takes off 0.002, so the value ends above 0.008.
  EXPECT_GT(values.back(), 0.008f);
}

TEST_F(Controls, OrderStaysWithinOneToOneHundred) {
  app.lpcOrder = 3;
  // Two presses reach 1; the other eight must leave it there.
  for (int i = 0; i < 10; ++i) press('o');
  EXPECT_EQ(app.lpcOrder, 1);
  // 99 presses lead from 1 to 100, and the rest push against the upper limit.
  for (int i = 0; i < 150; ++i) press('p');
  EXPECT_EQ(app.lpcOrder, 100);
}

TEST_F(Controls, VCyclesThroughTheFourTractModes) {
  std::vector<int> modes;
  // Nine presses from mode 0 pass the wrap from 3 to 0 twice.
  for (int i = 0; i < 9; ++i) {
    press('v');
    modes.push_back(view.tractMode);
  }
  EXPECT_EQ(modes, (std::vector<int>{1, 2, 3, 0, 1, 2, 3, 0, 1}));
}

TEST_F(Controls, TogglesReportTheirNewStateBothWays) {
  std::string text;
  // The filter starts off, so the first line reports it on; the text of the four presses is joined
  // in order.
  for (int i = 0; i < 4; ++i) text += press('b');
  EXPECT_EQ(text,
            "using preemphasis/deemphasis filter\nNOT using preemphasis/deemphasis filter\n"
            "using preemphasis/deemphasis filter\nNOT using preemphasis/deemphasis filter\n");
  text.clear();
  for (int i = 0; i < 3; ++i) text += press('g');
  EXPECT_EQ(text,
            "using impulse train as pitch source\nusing glottal pulses as pitch source\n"
            "using impulse train as pitch source\n");
}

TEST_F(Controls, FullScreenTwiceRestoresTheWindowSize) {
  // Not the default size, so going back to 800 x 600 would fail the test.
  view.windowWidth = 720, view.windowHeight = 500;
  press('s');
  EXPECT_TRUE(view.fullscreen);
  EXPECT_EQ(log.fullScreens, 1);
  // Comes from recordFullScreen's answer; the controls have only asked for full screen.
  EXPECT_EQ(view.windowWidth, 1024);
  press('s');
  EXPECT_FALSE(view.fullscreen);
  // ASSERT, because the next line reads the first entry.
  ASSERT_EQ(log.resizes.size(), 1u);
  EXPECT_EQ(log.resizes[0], std::make_pair(720, 500));
  EXPECT_EQ(view.windowWidth, 720);
  EXPECT_EQ(view.windowHeight, 500);
  // A size change while in full screen does not touch the remembered size.
  press('s');
  // Called directly to play a reshape from the window system: the current size becomes 300 x 200,
  // while the remembered one must stay 720 x 500.
  recordReshapeView(300, 200);
  press('s');
  // The last entry belongs to the second return from full screen; the first return left one of its
  // own.
  EXPECT_EQ(log.resizes.back(), std::make_pair(720, 500));
}

TEST_F(Controls, QuitExitsWithStatusZeroWithoutARedisplay) {
  EXPECT_EQ(press('q'), "");
  EXPECT_EQ(log.exits, std::vector<int>{0});
  // 'q' must leave before the redisplay that the other keys end with.
  EXPECT_EQ(log.redisplays, 0);
}

struct MouseCase {
  const char* name;
  float start;
  // GLUT's numbers: button 0 is left, 1 middle and 2 right; state 0 is pressed and 1 released.
  std::vector<std::pair<int, int>> events;  // (button, state)
  float end;
};

// A left press takes 1 off and its release adds it back; the right button does the reverse, and
// other buttons set 0. A stop doesn't forget a held button: left down gives -1, middle down and up
// give 0, and left up then gives 1.
TEST_F(Controls, MouseButtonsChangeTheSpinSpeed) {
  const std::vector<MouseCase> cases = {
      {"left press", 0, {{0, 0}}, -1},
      {"left press and release", 0, {{0, 0}, {0, 1}}, 0},
      {"right press", 0, {{2, 0}}, 1},
      {"right press and release", 2, {{2, 0}, {2, 1}}, 2},
      {"left and right held", 0, {{0, 0}, {2, 0}}, 0},
      {"middle press stops", 5, {{1, 0}}, 0},
      {"middle release stops", -3, {{1, 1}}, 0},
      {"middle while left held, then left released", 0, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 1},
      {"other button stops", 4, {{3, 0}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    resetAppState();
    resetViewState();
    log = WindowLog();
    view.spinSpeed = c.start;
    // Any value other than zero would do; it shows that a stop leaves the angle where it is and
    // doesn't turn it back.
    view.spinAngle = 12.5f;
    for (const auto& [button, state] : c.events) pressMouse(button, state);
    EXPECT_EQ(view.spinSpeed, c.end);
    EXPECT_EQ(view.spinAngle, 12.5f);  // the angle reached is kept
    // Each event asks for a picture, releases included.
    EXPECT_EQ(log.redisplays, static_cast<int>(c.events.size()));
  }
}

}  // namespace

namespace {

// Relies on MIDI input 0 failing to open on the machine that runs the test.
TEST_F(Controls, MidiKeyWithoutADeviceReportsAndStaysOff) {
  const std::string text = press('m');
  // Searched for within the text, so other output around the line doesn't matter.
  EXPECT_NE(text.find("cannot open MIDI input 0 (default)\n"), std::string::npos) << text;
  // The closing line is 30 characters long with its newline. A shorter text is compared whole,
  // since size() - 30 would wrap round and make substr throw.
  EXPECT_EQ(text.size() >= 30 ? text.substr(text.size() - 30) : text,
            "not using MIDI input as pitch\n");
  EXPECT_FALSE(app.midiPitchEnabled);
  EXPECT_EQ(app.midiPort, nullptr);
  EXPECT_EQ(log.redisplays, 1);
}

}  // namespace

namespace {

// Each block is answered on the next: 'k' has no backlog to drop, so it only prints its
// line and asks for a picture, in either mode.
TEST_F(Controls, KaboomOnlyPrints) {
  for (bool ola : {true, false}) {
    SCOPED_TRACE(ola ? "overlap-add" : "direct");
    app.olaEnabled = ola;
    const ControlState before = snapshot();
    // The log isn't reset between the two modes, so the count is taken relative to this value.
    const int redisplays = log.redisplays;
    EXPECT_EQ(press('k'), "vokari: kaboom!\n");
    // Compares the descriptions, so that a failure prints both states.
    EXPECT_EQ(describe(snapshot()), describe(before));
    EXPECT_EQ(log.redisplays, redisplays + 1);
    // The frame size is not part of ControlState and needs its own check.
    EXPECT_EQ(app.frameSize, 2048);
  }
}

// The keys steer the attached engine's parameters: after every key they hold app's engine
// settings (engineSettingsOf), attaching hands them over at once, and detached the keys
// change app alone.
TEST_F(Controls, KeysStoreTheirSettingsInTheAttachedEngineParameters) {
  // Lists the fields one by one; a setting added to EngineSettings is compared only once it is
  // named here.
  auto same = [](const EngineSettings& a, const EngineSettings& b) {
    return a.order == b.order && a.pitchFactor == b.pitchFactor && a.impulseTrain == b.impulseTrain &&
           a.emphasis == b.emphasis && a.instrument == b.instrument && a.voices == b.voices &&
           a.consonants == b.consonants && a.gainDb == b.gainDb && a.matchLevel == b.matchLevel &&
           a.carrier == b.carrier && a.midiPitch == b.midiPitch && a.midiPort == b.midiPort;
  };
  EngineParameters parameters;
  // Set before attaching and with no key pressed, so the values checked next can only have come
  // through attachEngineParameters.
  app.lpcOrder = 12;
  app.voices = 3;
  app.outputGainDb = -6.0f;
  attachEngineParameters(&parameters);
  EXPECT_EQ(parameters.load().order, 12);
  EXPECT_EQ(parameters.load().voices, 3);
  EXPECT_EQ(parameters.load().gainDb, -6.0f);
  app.inputChannels = 2;  // 'c' needs a second input
  // A std::string leaves out the literal's closing zero, which a loop over the literal itself
  // would press as a key. The list mixes keys that change engine settings with 'd', 'w', 't' and
  // 'v', which change the view; the stored settings must match app after both sorts.
  for (unsigned char key : std::string("ppo=-_+gbxcxcgbdwtv")) {
    SCOPED_TRACE(key);
    press(key);
    ASSERT_TRUE(same(parameters.load(), engineSettingsOf(app)));
  }
  // "ppo" takes the order from 12 to 14 and back to 13.
  EXPECT_EQ(parameters.load().order, 13);
  EXPECT_FLOAT_EQ(parameters.load().pitchFactor, app.pitchFactor);
  // A setting changed elsewhere reaches the engine with the next key.
  app.matchLevel = true;
  // 'd' changes a view setting, so matchLevel arriving shows that a key stores all of app's engine
  // settings and not just its own.
  press('d');
  EXPECT_TRUE(parameters.load().matchLevel);
  attachEngineParameters(nullptr);
  // The key still moves app from 13 to 14, while the detached parameters stay at 13.
  press('p');
  EXPECT_EQ(app.lpcOrder, 14);
  EXPECT_EQ(parameters.load().order, 13);
}

}  // namespace

namespace {

// The help text: one line per key of the table above.
TEST(PrintHelp, TheLinesOfTheHelpText) {
  const std::string dashes(52, '-');
  // The two empty entries after the title only hold the places of the lines whose wording is left
  // open.
  const std::vector<std::string> expected = {
      dashes, "VOKARI <srate>", "", "", dashes,
      "'s' - toggle fullscreen",
      "'=' - increase pitch factor",
      "'-' - decrease pitch factor",
      "'p' - increase order",
      "'o' - decrease order",
      "'t' - toggle vocal tract",
      "'v' - select vocal tract rendering mode",
      "'g' - toggle using impulse train / glottal pulse",
      "'b' - toggle preemphasis and deemphasis filter",
      "'k' - (OLA only) clear buffer queue (0 delay)",
      "'m' - use MIDI input as pitch",
      "'w' - toggle wutrfall plot",
      "'d' - toggle dB plot for spectrum",
      "'f' - move spectrum + z",
      "'j' - move spectrum - z",
      "'e' - spacing more!",
      "'i' - spacing less!",
      "'x' - toggle instrument / classic excitation",
      "'c' - toggle carrier input / built-in excitation",
      "'y' - built-in synth: off, saw, square, pulse, supersaw",
      "'{' '}' - formant shift down / up a semitone",
      "space - freeze the picture (the sound goes on) / back to live",
      "',' '.' - (frozen) one frame back / forward, over the last 10 s",
      "'r' - toggle readouts (F0, formants, modes) and axes",
      "'l' - toggle LPC envelope over the spectrum",
      "'a' - toggle spectrogram of the last 10 s with F0 and formant tracks",
      "'n' - toggle vowel chart (F1 against F2, cardinal vowels)",
      "'z' - save the window (PNG) and the frame's numbers (a CSV line)",
      "mouse over the spectrum - frequency and level under the pointer",
      "L, R mouse button - rotate left or right",
      "'h' - print this help message",
      "'q' - quit",
      dashes,
      "",
  };
  CaptureStderr capture;
  printHelp();
  std::string text = capture.text();
  std::vector<std::string> lines;
  size_t start = 0;
  // Cuts at each newline and moves start past it. For "a\nb\n" start goes 0, 2, 4 and ends at the
  // text's size; a last line without a newline would leave start short of it.
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  EXPECT_EQ(start, text.size()) << "every line ends with a newline";
  ASSERT_EQ(lines.size(), expected.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i == 2 || i == 3) {
      // Credits and where to read more: ours to word, but they name the program.
      EXPECT_FALSE(lines[i].empty()) << "line " << i + 1;
      continue;
    }
    EXPECT_EQ(lines[i], expected[i]) << "line " << i + 1;
  }
  EXPECT_NE(lines[2].find("vokari"), std::string::npos);
  EXPECT_NE(lines[3].find("README"), std::string::npos);
}

}  // namespace
