// bench_picture: what one picture of vokari's window costs, on real speech at normal level
// or overloaded, without a sound server: a frame engine is fed block by block (the audio
// thread's part played here) at the pace of a real stream, and the window draws the frames
// of its ring when the picture timer would (display/picture_pacer.h), as it does live. Prints the process's CPU (every thread, the GL driver's too) as a share of one core,
// with the goal beside it. Run it under a display (tests/env/headless run --no-jack -- ...).
//
//   bench_picture [--input normal|overload] [--rate R] [--size WxH] [--seconds S]
//                 [--dump N FILE.ppm] [--keys KEYS] [--no-pace]
//     --rate R     frames come at R / 1024 a second (a stream's pace), a picture for each
//                  (at most 60 a second); default 22050
//     --size WxH   the window (default 800x600); 1024x768 on the 1024x768 display is what
//                  full screen gives
//     --keys KEYS  keys pressed before the first picture (e.g. "d" for the dB spectrum)
//     --dump N F   the N-th picture's pixels (read before the swap) to F as a PPM
//     --no-pace    draw every frame as fast as possible (CPU per picture then, not per second)
//     --no-kept-rows  the waterfall's rows sent with every picture, as any strip, instead of
//                  kept in the GL canvas's buffer object (to measure what keeping them gives)
//     --no-text-atlas  the text drawn a bitmap a character, instead of from the GL
//                  canvas's texture of the face (to measure what the texture gives)
//     --key-every S  one of the soak's keys every S seconds of stream (p o v t w d b g e i
//                  f j [ ] = - s h in turn); the resident memory after the first minute
//                  and at the end is printed with the goal (<= 1024 KiB growth)
#include <GL/freeglut.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "display/canvas.h"
#include "display/controls.h"
#include "display/frame_feed.h"
#include "display/freeze.h"
#include "display/graphics.h"
#include "display/picture_pacer.h"
#include "display/readouts.h"
#include "display/renderer_threads.h"
#include "display/scene.h"
#include "engine/frame_engine.h"
#include "display/view_state.h"
#include "state/app_state.h"
#include "tests/clients/load_signal.h"
#include "tests/support/speech.h"

namespace {

long residentKib() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "VmRSS: %ld", &kib) == 1) break;
  std::fclose(f);
  return kib;
}

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// Passes everything on to the GL canvas; reads the wanted picture back before the swap.
class DumpingCanvas final : public Canvas {
 public:
  Canvas& gl = glCanvas();
  int picture = 0, dumpAt = -1, width = 0, height = 0;
  std::string dumpPath;
  std::vector<unsigned char> pixels;

  void clear() override { gl.clear(); }
  void setColour(float r, float g, float b) override { gl.setColour(r, g, b); }
  void lineStrip(const float* xy, int count, float z) override { gl.lineStrip(xy, count, z); }
  void keptStrip(unsigned slot, std::uint64_t stamp, const float* xy, int count, float z) override {
    gl.keptStrip(slot, stamp, xy, count, z);
  }
  void pushMatrix() override { gl.pushMatrix(); }
  void popMatrix() override { gl.popMatrix(); }
  void translate(float x, float y, float z) override { gl.translate(x, y, z); }
  void rotate(float d, float x, float y, float z) override { gl.rotate(d, x, y, z); }
  void scale(float f) override { gl.scale(f); }
  void setTubeStyle(bool s) override { gl.setTubeStyle(s); }
  void cylinder(float r, float h) override { gl.cylinder(r, h); }
  void solidSphere(float r) override { gl.solidSphere(r); }
  void strokeCharacter(char c) override { gl.strokeCharacter(c); }
  void faceText(float x, float y, float z, const char* text) override { gl.faceText(x, y, z, text); }
  void flatText(int x, int y, const char* text) override { gl.flatText(x, y, text); }
  void flatBox(int x, int y, int w, int h) override { gl.flatBox(x, y, w, h); }
  void flatLines(const float* xy, int count) override { gl.flatLines(xy, count); }
  void flatDots(const float* xy, int count, float dot) override { gl.flatDots(xy, count, dot); }
  void flatImage(int x, int y, int w, int h, const std::uint8_t* rgb, float zx, float zy) override {
    gl.flatImage(x, y, w, h, rgb, zx, zy);
  }
  bool readPixels(int w, int h, std::uint8_t* rgb) override { return gl.readPixels(w, h, rgb); }
  void finishPicture() override {
    if (++picture == dumpAt) {
      glFinish();
      pixels.assign(static_cast<std::size_t>(width) * height * 3, 0);
      glReadBuffer(GL_BACK);
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
      FILE* f = std::fopen(dumpPath.c_str(), "wb");
      if (f) {
        std::fprintf(f, "P6\n%d %d\n255\n", width, height);
        for (int y = height - 1; y >= 0; --y)
          std::fwrite(pixels.data() + static_cast<std::size_t>(y) * width * 3, 1,
                      static_cast<std::size_t>(width) * 3, f);
        std::fclose(f);
      }
    }
    gl.finishPicture();
  }
};

// Keeps the keys' reports off the terminal while it lives (standard error to /dev/null).
struct CaptureNothing {
  int saved = dup(2);
  CaptureNothing() {
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 2);
      close(null);
    }
  }
  ~CaptureNothing() {
    if (saved >= 0) {
      dup2(saved, 2);
      close(saved);
    }
  }
};

[[noreturn]] void usage() {
  std::fprintf(stderr, "usage: bench_picture [--input normal|overload] [--rate R] [--size WxH] "
                       "[--seconds S] [--dump N FILE.ppm] [--keys KEYS] [--no-pace] [--no-kept-rows] "
                       "[--no-text-atlas]\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  std::string input = "normal", keys;
  int rate = 22050, width = 800, height = 600;
  double seconds = 10, keyEvery = 0;
  bool pace = true, keptRows = true, textAtlas = true;
  DumpingCanvas canvas;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) usage();
      return argv[++i];
    };
    if (a == "--input") input = value();
    else if (a == "--rate") rate = std::atoi(value());
    else if (a == "--seconds") seconds = std::atof(value());
    else if (a == "--keys") keys = value();
    else if (a == "--no-pace") pace = false;
    else if (a == "--no-kept-rows") keptRows = false;
    else if (a == "--no-text-atlas") textAtlas = false;
    else if (a == "--key-every") keyEvery = std::atof(value());
    else if (a == "--size") {
      if (std::sscanf(value(), "%dx%d", &width, &height) != 2) usage();
    } else if (a == "--dump") {
      canvas.dumpAt = std::atoi(value());
      canvas.dumpPath = value();
    } else usage();
  }
  LoadSignal kind;
  if (input == "normal") kind = normalLoad();
  else if (input == "overload") kind = overloadLoad();
  else usage();
  if (rate <= 0 || width <= 0 || height <= 0 || seconds <= 0) usage();

  std::vector<float> speech;
  for (const char* name : {"hts1a", "hts2a", "morig", "forig", "kristoff", "big_dog"}) {
    const std::vector<float> s = loadSpeech(name, rate);
    speech.insert(speech.end(), s.begin(), s.end());
  }
  std::uint32_t random = 12345;
  for (float& v : speech) v = loadSample(v, nextLoadRandom(random), kind);

  int glutArgc = 1;
  char name[] = "vokari";
  char* glutArgv[] = {name, nullptr};
  chooseRendererThreads();  // as vokari does
  glutInit(&glutArgc, glutArgv);
  glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
  glutInitWindowSize(width, height);
  glutInitWindowPosition(0, 0);
  glutCreateWindow("vokari");
  useGlutWindowActions();
  glutDisplayFunc([] {});
  app.sampleRate = rate;
  view.windowWidth = width;
  view.windowHeight = height;
  initGraphics();
  onReshape(width, height);
  setCanvas(&canvas);
  glCanvasKeepsRows(keptRows);
  glCanvasTextFromAtlas(textAtlas);
  canvas.width = width;
  canvas.height = height;
  // The engine as vokari prepares it: blocks of 1024 with overlap-add, ten seconds of
  // frames for the picture, its parameters steered by the keys.
  FrameEngine engine;
  EngineConfig config;
  config.snapshotSeconds = kHistorySeconds;
  std::string error;
  if (!engine.prepare(static_cast<unsigned>(rate), 1024, FrameMode::OverlapAdd, config, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  frameFeed.attach(&engine.snapshots(), view.speech, app.trackerDrivesSynthesis);
  attachEngineParameters(&engine.parameters());
  initFreeze();
  initReadouts();
  for (char k : keys) pressKey(static_cast<unsigned char>(k));
  const unsigned block = static_cast<unsigned>(engine.blockSize());
  std::vector<float> captured(block), played(block);
  PicturePacer pacer;

  const auto period = std::chrono::duration<double>(double(block) / rate);
  const long pictures = static_cast<long>(seconds * rate / block);
  // The first second warms up (shader compiles, caches); the figure is from the rest.
  const long warm = static_cast<long>(rate / block) + 1;
  std::size_t pos = 0;
  double cpu0 = 0;
  const char soakKeys[] = "povtwdbgeifj[]=-sh";
  const long keyPictures = keyEvery > 0 ? std::max(1L, static_cast<long>(keyEvery * rate / block)) : 0;
  const long minute = static_cast<long>(60.0 * rate / block);
  long rssMinute = -1, pressed = 0, drawnBeforeFigure = 0;
  auto wall0 = std::chrono::steady_clock::now();
  auto next = wall0;
  for (long p = 0; p < warm + pictures; ++p) {
    if (p == warm) {
      drawnBeforeFigure = canvas.picture;
      cpu0 = cpuSeconds();
      wall0 = std::chrono::steady_clock::now();
      next = wall0;
    }
    for (unsigned i = 0; i < block; ++i) {
      captured[i] = speech[pos];
      if (++pos == speech.size()) pos = 0;
    }
    engine.process(captured.data(), nullptr, played.data(), static_cast<int>(block));
    // Unpaced, every frame is drawn (the figure is then the CPU of a picture alone).
    if (!pace || pacer.due(frameFeed.published(), frameFeed.publishedGeneration(), PicturePacer::Clock::now()))
      onDisplay();
    glutMainLoopEvent();
    if (keyPictures > 0 && p > 0 && p % keyPictures == 0) {
      CaptureNothing quiet;
      pressKey(static_cast<unsigned char>(soakKeys[pressed++ % (sizeof soakKeys - 1)]));
    }
    if (p == minute) rssMinute = residentKib();
    if (pace) {
      next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
      std::this_thread::sleep_until(next);
    }
  }
  const double cpu = cpuSeconds() - cpu0;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  const double goal = rate <= 22050 ? 35.0 : 50.0;
  const long drawn = canvas.picture - drawnBeforeFigure;
  std::printf("bench_picture: input %s, %d Hz, %dx%d: %.2f ms CPU a picture", input.c_str(), rate,
              width, height, 1e3 * cpu / double(std::max(drawn, 1L)));
  if (pace)
    std::printf(", %.1f %% of one core   (goal <= %.0f %% for the whole process)\n",
                100.0 * cpu / wall, goal);
  else
    std::printf(" (unpaced)\n");
  if (keyPictures > 0 && rssMinute >= 0) {
    const long end = residentKib();
    std::printf("bench_picture: resident memory after the first minute %ld KiB, at %.0f s %ld KiB, "
                "growth %ld KiB   (goal <= 1024)\n", rssMinute, double(warm + pictures) * block / rate,
                end, end - rssMinute);
  }
  attachEngineParameters(nullptr);
  frameFeed.attach(nullptr, view.speech, false);
  releaseFreeze();
  return 0;
}
