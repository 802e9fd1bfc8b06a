#include "ring_buffer.h"
// placeholder until the ring buffer lands
RingBuffer::~RingBuffer() {}
