/*
 * Defines `app` and resets it by destroying and rebuilding it at the same address.
 */
#include "state/app_state.h"

#include <new>

AppState app;

void resetAppState() {
  app.~AppState();
  new (&app) AppState();
}
