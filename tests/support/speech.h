// Real speech for the tests: Debian's codec2-examples recordings (8 kHz, 16-bit raw) and
// espeak-ng, converted with sox to 32-bit float mono at the rate a test asks for.
#pragma once

#include <string>
#include <vector>

// The recording /usr/share/codec2/raw/<name>.raw resampled to `rate`. Names seen there:
// hts1a, hts2a, morig, forig, big_dog, kristoff, vk5qi, ve9qrp_10s. Throws on failure.
std::vector<float> loadSpeech(const std::string& name = "hts1a", int rate = 22050);

// Any sound file sox reads, mixed to mono and resampled to `rate`. Throws on failure.
std::vector<float> loadSoundFile(const std::string& path, int rate = 22050);

// espeak-ng speaking `text` (voice `voice`, espeak pitch 0 ... 99) resampled to `rate`.
std::vector<float> speakText(const std::string& text, int rate = 22050,
                             const std::string& voice = "en", int pitch = 50);

// espeak-ng reading `ssml` (SSML markup, -m) with `voice`, resampled to `rate`. With a
// flutter-free voice variant (for example "en+Alex") and <prosody range="0%"> a sustained
// vowel keeps one steady pitch. Throws on failure.
std::vector<float> speakSsml(const std::string& ssml, int rate = 22050, const std::string& voice = "en+Alex",
                             int pitch = 50);

// Raw little-endian 32-bit float files.
std::vector<float> readFloatFile(const std::string& path);
void writeFloatFile(const std::string& path, const std::vector<float>& samples);

// A fresh path under /tmp for a test's own scratch file (removed by the caller).
std::string scratchPath(const std::string& suffix);
