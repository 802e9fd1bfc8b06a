#include "audio_stream.h"
// placeholder until the audio stream lands
BlockExchange exchange;
std::mutex exchangeMutex;
BlockExchange::~BlockExchange() {}
bool initAudio() { return true; }
void stopAudio() {}
void clearBlockQueue(bool) {}
