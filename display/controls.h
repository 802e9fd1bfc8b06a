// Keyboard, mouse and idle callbacks.
#pragma once

void onKeyboard(unsigned char key, int x, int y);
void onMouse(int button, int state, int x, int y);
void onIdle();
