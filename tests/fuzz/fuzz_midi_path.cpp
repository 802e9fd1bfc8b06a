// Fuzz target: the whole MIDI path on one thread, in any order. Raw message bytes enter
// where RtMidi hands them to the service layer (its input callback, which packs them and
// calls midiInCallback), or go to midiInCallback directly with any kind and any 32 bits;
// between them the engine's two MIDI steps run (the note state's drain, taken only while
// MIDI pitch control is on, and its apply), the control goes on and off,
// and the sample rate changes. Checked against a model of what reaches the note state,
// and the pitch and gain that come out must stay in their ranges. The note player that
// plays the keyboard's voices hears the same messages, a few samples apart: its voices'
// keys, levels, pitches and wheel must stay in theirs.
//
// The service's RtMidi callback sits in an unnamed namespace of its source file, so that
// file is compiled into this one.
#include "midi/midi_service_rtmidi.cpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "midi/midi_in_port.h"
#include "midi/midi_note_state.h"
#include "midi/note_player.h"
#include "midi/midi_pitch.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

struct NoteModel {
  MidiMessage last = 0;
  std::int32_t held = 0;
  float bend = 0.0f;
  std::vector<MidiMessage> pending;  // buffered by the port, not yet drained
};

// What the port buffers for a message of `size` bytes handed over by RtMidi.
bool serviceDelivers(const std::uint8_t* bytes, std::size_t size, MidiMessage& packed) {
  if (size == 0 || size > 3 || bytes[0] < 0x80 || bytes[0] == 0xF0 || bytes[0] == 0xF7) return false;
  packed = bytes[0];
  if (size > 1) packed |= MidiMessage(bytes[1]) << 8;
  if (size > 2) packed |= MidiMessage(bytes[2]) << 16;
  return true;
}

// The player's voices within their ranges: keys of seven bits, levels of velocity / 64
// times an envelope of 0 ... 1, pitches within the keys' span bent by the range.
void checkPlayer(const NotePlayer& player, double range) {
  if (!(std::fabs(player.wheelSemitones()) <= range)) std::abort();
  for (int i = 0; i < kMaxVoices; ++i) {
    const PlayerVoice& v = player.voice(i);
    if (!v.active) continue;
    if (v.key < 0 || v.key > 127 || !(v.level >= 0.0 && v.level <= 2.0)) std::abort();
    if (!(v.semitones >= -range && v.semitones <= 127.0 + range)) std::abort();
  }
}

void modelDrain(NoteModel& m, NotePlayer& player, double range) {
  for (MidiMessage raw : m.pending) {
    player.receive(raw);
    for (int t = 0; t < 3; ++t) player.step();
    checkPlayer(player, range);
    unsigned status = raw & 0xFF;
    const unsigned data1 = (raw >> 8) & 0x7F;
    unsigned data2 = (raw >> 16) & 0x7F;
    if (status >> 4 == 0x8) {
      // A note-off is the velocity-0 note-on of its channel and note.
      status = 0x90 | (status & 0x0F);
      data2 = 0;
      raw = status | data1 << 8;
    }
    if (status >> 4 == 0x9) {
      if (data2 != 0) {
        m.last = raw & 0x007F7FFF;
        ++m.held;
      } else if (--m.held <= 0) {
        m.last = raw & 0x007F7FFF;
      }
    } else if (status >> 4 == 0xE) {
      m.bend = float(data1) * 0.0078125f + float(data2) - 64.0f;
    } else if (status >> 4 == 0xB && data1 == 123) {
      // All notes off: nothing held, the last note released (as a velocity-0 note-on).
      m.held = 0;
      m.last = (m.last & 0x0000FF00u) | 0x90u;
    }
  }
  m.pending.clear();
}

using Input = FuzzInput;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  float rate = 22050.0f;
  bool control = false;  // MIDI pitch control, as the engine reads it
  MidiNoteState notes;
  MidiInPort port;
  if (!port.messages.init(MidiInPort::kBufferMessages, sizeof(MidiMessage))) return 0;
  // The service's device record, as midiInOpen leaves it once midiInStart has run.
  MidiInDevice device;
  device.callback = midiInCallback;
  device.instance = reinterpret_cast<std::uintptr_t>(&port);
  device.started.store(true);

  NoteModel model;
  NotePlayer player;
  NotePlayerSettings playing;
  playing.voices = 1 + (size > 0 ? data[0] % kMaxVoices : 0);
  playing.glideMs = size > 1 ? data[1] % 50 : 0;
  playing.bendRange = 2.0;
  player.configure(playing, rate, 64);
  Input in{data, size};
  while (in.more()) {
    if (model.pending.size() >= MidiInPort::kBufferMessages / 2) {
      // Far from the port's capacity, where the overwrite rule would drop messages.
      control = true;
      notes.drain(port, 1);
      modelDrain(model, player, playing.bendRange);
    }
    const std::uint8_t op = in.next();
    switch (op % 8) {
      case 0:
      case 1: {  // bytes from RtMidi: 0 ... 5 of them
        std::vector<unsigned char> bytes;
        for (int n = (op >> 3) % 6; n > 0; --n) bytes.push_back(in.next());
        onRtMidiMessage(0.001, &bytes, &device);
        MidiMessage packed = 0;
        if (serviceDelivers(bytes.data(), bytes.size(), packed) && (packed & 0xFF) != 0xFE)
          model.pending.push_back(packed);
        break;
      }
      case 2: {  // the driver callback with any kind and any 32 bits
        const std::uint32_t kind = MIM_OPEN + (op >> 3) % 8;
        std::uint32_t param1 = 0;
        for (int i = 0; i < 4; ++i) param1 |= std::uint32_t(in.next()) << (8 * i);
        midiInCallback(&device, kind, device.instance, param1, 0);
        if (kind == MIM_DATA && (param1 & 0xFF) != 0xFE) model.pending.push_back(param1);
        break;
      }
      case 3:
        if (control) {
          notes.drain(port, 1);
          modelDrain(model, player, playing.bendRange);
        }
        break;
      case 4:
        control = !control;
        break;
      case 5:  // the sample rates a stream may run at
        rate = static_cast<float>(4000 + 1000u * in.next());
        break;
      default: {  // applyMidiPitch on any analysed gain and pitch
        const float analysedGain = float(in.next()) / 16.0f;
        const float analysedPitch = float(in.next());
        float gain = analysedGain, pitch = analysedPitch;
        if (!control) break;  // the engine leaves the analysis alone
        notes.apply(gain, pitch, rate);
        const unsigned velocity = (model.last >> 16) & 0x7F;
        if (gain != float(double(velocity) * double(analysedGain) / 64.0)) std::abort();
        // A period of the note, bent by at most a factor of about two either way; never
        // negative, never more than the lowest note's period bent down.
        const double longest = rate / 8.18 * 2.01;
        if (!std::isfinite(pitch) || pitch < 0.0f || pitch > longest) std::abort();
        break;
      }
    }
    if (notes.lastNoteMessage != model.last || notes.notesHeld != model.held ||
        notes.pitchBend != model.bend)
      std::abort();
    if (notes.pitchBend < -64.0f || notes.pitchBend >= 64.0f) std::abort();
  }
  port.messages.release();  // the device was never opened through the service
  return 0;
}
