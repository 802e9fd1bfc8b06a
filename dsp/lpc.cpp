#include "lpc.h"
// placeholder until the numeric core lands
Lpc* Lpc::create() { return new Lpc(); }
Lpc::~Lpc() {}
