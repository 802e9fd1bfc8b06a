// A JACK client with one MIDI output port that sends what a test asks it to: the MIDI
// keyboard of the tests. Messages queued from the test thread go out in the next JACK
// process cycle, in order.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

class JackMidiSender {
 public:
  JackMidiSender() = default;
  ~JackMidiSender();  // close()
  JackMidiSender(const JackMidiSender&) = delete;
  JackMidiSender& operator=(const JackMidiSender&) = delete;

  // Opens client `clientName` (on $JACK_DEFAULT_SERVER, never starting a server) with the
  // MIDI output port "out" and activates it. False when no server answers.
  bool open(const std::string& clientName = "test-keys");
  void close();
  // "client:out" once open.
  std::string portName() const;

  // Queues one message of 1 ... kMaxBytes bytes (sysex included). False when the queue
  // is full or the message too long.
  bool send(std::initializer_list<std::uint8_t> bytes);
  // Waits until every queued message has been written into a process cycle.
  bool waitSent(std::chrono::milliseconds limit = std::chrono::seconds(5));

  static constexpr int kMaxBytes = 16;

 private:
  static int process(std::uint32_t frames, void* self);

  struct Event {
    std::uint8_t bytes[kMaxBytes];
    int size;
  };
  static constexpr std::uint32_t kSlots = 1024;
  Event events_[kSlots] = {};
  std::atomic<std::uint32_t> queued_{0};  // written by send()
  std::atomic<std::uint32_t> sent_{0};    // written by the process callback
  jack_client_t* client_ = nullptr;
  jack_port_t* port_ = nullptr;
};
