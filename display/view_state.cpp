/*
 * Holds the one shared ViewState and resets it by assigning a freshly built one.
 */
#include "display/view_state.h"

ViewState view;

void resetViewState() { view = ViewState{}; }
