/*
 * Sends one message, waits until it is out, then pauses; a failed step returns at once without the
 * pause.
 */
#include "tests/support/midi_keys.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

void key(JackMidiSender& keys, std::initializer_list<std::uint8_t> bytes) {
  ASSERT_TRUE(keys.send(bytes));
  ASSERT_TRUE(keys.waitSent());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
}
