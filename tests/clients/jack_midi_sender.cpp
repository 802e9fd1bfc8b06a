/*
 * Sends MIDI events out of a JACK port through a ring of slots shared by two threads. send() fills
 * a slot and advances queued_; JACK's process callback writes the waiting events and advances
 * sent_. With one sending thread, each counter has a single writer, so no lock is needed.
 */
#include "tests/clients/jack_midi_sender.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <thread>

JackMidiSender::~JackMidiSender() { close(); }

bool JackMidiSender::open(const std::string& clientName) {
  close();
  client_ = jack_client_open(clientName.c_str(), JackNoStartServer, nullptr);
  if (!client_) return false;
  port_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  if (!port_ || jack_set_process_callback(client_, process, this) != 0 ||
      jack_activate(client_) != 0) {
    close();
    return false;
  }
  return true;
}

void JackMidiSender::close() {
  if (!client_) return;
  // The callback uses port_, so it is stopped before the pointers are cleared. The counters stay,
  // so unsent events survive into the next open().
  jack_deactivate(client_);
  jack_client_close(client_);
  client_ = nullptr;
  port_ = nullptr;
}

std::string JackMidiSender::portName() const { return port_ ? jack_port_name(port_) : ""; }

bool JackMidiSender::send(std::initializer_list<std::uint8_t> bytes) {
  if (bytes.size() == 0 || bytes.size() > static_cast<std::size_t>(kMaxBytes)) return false;
  const std::uint32_t q = queued_.load(std::memory_order_relaxed);
  // With q = 7 and sent_ = 4, three events wait. The acquire ensures the callback has finished
  // reading a slot before it is reused.
  if (q - sent_.load(std::memory_order_acquire) >= kSlots) return false;
  Event& e = events_[q % kSlots];
  int n = 0;
  for (std::uint8_t b : bytes) e.bytes[n++] = b;
  e.size = n;
  // Release makes the slot's bytes visible before the new count.
  queued_.store(q + 1, std::memory_order_release);
  return true;
}

// True means written to the port buffer, not received by a peer.
bool JackMidiSender::waitSent(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (sent_.load(std::memory_order_acquire) != queued_.load(std::memory_order_relaxed)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

int JackMidiSender::process(std::uint32_t frames, void* arg) {
  auto* self = static_cast<JackMidiSender*>(arg);
  void* buffer = jack_port_get_buffer(self->port_, frames);
  jack_midi_clear_buffer(buffer);
  std::uint32_t s = self->sent_.load(std::memory_order_relaxed);
  const std::uint32_t q = self->queued_.load(std::memory_order_acquire);
  // One event per frame offset keeps the times increasing as JACK requires.
  for (std::uint32_t t = 0; s != q && t < frames; ++s, ++t) {
    const Event& e = self->events_[s % kSlots];
    // On a full buffer s stays put, so this event is retried next cycle.
    if (jack_midi_event_write(buffer, t, e.bytes, static_cast<std::size_t>(e.size)) != 0) break;
  }
  self->sent_.store(s, std::memory_order_release);
  return 0;
}
