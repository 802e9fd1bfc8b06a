// The values of the instrument's options, read the same way by vokari and vokari-render:
// --excitation=instrument|classic, --voices=N, --gain=DB, --consonants=on|off. Each
// reader takes the text after '=' and either stores the value (true) or leaves it and
// writes one line to `error` (false): the option as given and what it must be.
#pragma once

#include <string>

constexpr int kMinVoices = 1;
constexpr int kMaxVoicesOption = 16;
constexpr float kMaxGainDb = 60.0f;  // --gain from -60 to +60 dB

bool readExcitationOption(const char* text, bool& instrument, std::string& error);
bool readVoicesOption(const char* text, int& voices, std::string& error);
bool readGainOption(const char* text, float& gainDb, std::string& error);
// 1 on, 0 off.
bool readConsonantsOption(const char* text, int& consonants, std::string& error);
