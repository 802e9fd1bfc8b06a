/*
 * Defines the single global `app`, through which the command line and the live sound side share
 * their settings, can put it back to its freshly built state, and prints the usage line and the
 * key list to standard error.
 */
#include "app_state.h"

#include <cstdio>
#include <new>

AppState app;

void resetAppState() {
  // Destroying and rebuilding in the same storage keeps the address of `app` valid, but pointers
  // into anything its members owned go stale. No other thread may use `app` between these two
  // lines.
  app.~AppState();
  new (&app) AppState();
}

void printUsage() { std::fputs("usage: vokari --srate<N>\n", stderr); }

void printHelp() {
  static const char* const lines[] = {
      "----------------------------------------------------\n",
      "VOKARI <srate>\n",
      "vokari - real-time LPC voice analysis and resynthesis\n",
      "see README.md in the vokari source tree\n",
      "----------------------------------------------------\n",
      "'s' - toggle fullscreen\n",
      "'=' - increase pitch factor\n",
      "'-' - decrease pitch factor\n",
      "'p' - increase order\n",
      "'o' - decrease order\n",
      "'t' - toggle vocal tract\n",
      "'v' - select vocal tract rendering mode\n",
      "'g' - toggle using impulse train / glottal pulse\n",
      "'b' - toggle preemphasis and deemphasis filter\n",
      "'k' - (OLA only) clear buffer queue (0 delay)\n",
      "'m' - use MIDI input as pitch\n",
      "'w' - toggle wutrfall plot\n",
      "'d' - toggle dB plot for spectrum\n",
      "'f' - move spectrum + z\n",
      "'j' - move spectrum - z\n",
      "'e' - spacing more!\n",
      "'i' - spacing less!\n",
      "L, R mouse button - rotate left or right\n",
      "'h' - print this help message\n",
      "'q' - quit\n",
      "----------------------------------------------------\n",
      "\n",
  };
  for (const char* line : lines) std::fputs(line, stderr);
}
