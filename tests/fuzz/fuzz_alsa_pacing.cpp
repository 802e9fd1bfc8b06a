// Fuzz target: what the ALSA client takes from the device — reads of any length into the
// capture store (whole, or straight into its write area), the playback's reports of what
// it holds, the time since the last callback — driven as the client's loop drives them,
// for any block size a stream runs with (51 … 2048). Checked: the store against a plain
// deque (order, the newest frames kept when full, sizes), and every pacing step against
// the rule it follows (a callback only with a whole block, a drop only past the backlog,
// silence only when the playback runs low without a block, a callback all the same once the
// playback has been stuck for long enough, a trim only of the surplus and
// never below what it keeps), with the store never past its capacity.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <vector>

#include "audio/alsa_pacer.h"
#include "audio/sample_fifo.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in{data, size};
  const std::size_t block = 51 + (std::size_t{in.next()} << 8 | in.next()) % (2048 - 50);  // the sizes a stream runs with
  const std::size_t channels = 1 + in.next() % 2;
  AlsaPacer pacer(pacingForBlock(block));
  const AlsaPacing& p = pacer.pacing();
  if (p.block != block || p.low == 0 || p.low >= p.target || p.target > block) std::abort();
  SampleFifo fifo;
  fifo.init(p.block + p.backlog + 2 * block, channels);
  std::deque<float> model;
  std::vector<float> scratch((p.block + p.backlog + 2 * block + 300) * channels);
  float next = 0;
  while (in.more()) {
    const std::uint8_t op = in.next();
    const std::size_t n = (std::size_t{in.next()} << 8 | in.next()) % (fifo.capacity() + 300);
    switch (op % 3) {
      case 0: {  // a read of n frames, copied in
        for (std::size_t i = 0; i < n * channels; ++i) scratch[i] = next++;
        const std::size_t dropped = fifo.push(scratch.data(), n);
        pacer.noteCapture(n);
        for (std::size_t i = 0; i < n * channels; ++i) model.push_back(scratch[i]);
        std::size_t expect = 0;
        while (model.size() > fifo.capacity() * channels) {
          for (std::size_t c = 0; c < channels; ++c) model.pop_front();
          ++expect;
        }
        if (dropped != expect) std::abort();
        break;
      }
      case 1: {  // a read straight into the write area, as many frames as fit there
        std::size_t room = 0;
        float* to = fifo.writeArea(room);
        if (room > fifo.space()) std::abort();
        const std::size_t put = std::min(room, n);
        for (std::size_t i = 0; i < put * channels; ++i) {
          to[i] = next;
          model.push_back(next++);
        }
        fifo.commit(put);
        break;
      }
      default: {  // the pacing: the playback holds `queued`, `since` frames since the last call
        const std::size_t queued = (std::size_t{in.next()} << 8 | in.next()) * 4;
        const std::size_t since = (std::size_t{in.next()} << 8 | in.next()) * 4;
        const std::size_t held = fifo.size();
        switch (pacer.next(held, queued, since)) {
          case AlsaStep::DropBlock:
            if (held <= p.block + p.backlog) std::abort();
            fifo.drop(block);
            for (std::size_t i = 0; i < block * channels; ++i) model.pop_front();
            break;
          case AlsaStep::Callback:
            if (held < block || held > p.block + p.backlog) std::abort();
            // Above the low mark only at the target, after the least gap — or once the
            // playback has been stuck above its target for `stuck` frames.
            if (queued >= p.low && since < p.stuck && (queued > p.target || since < p.minGap)) std::abort();
            if (!fifo.pop(scratch.data(), block)) std::abort();
            for (std::size_t i = 0; i < block * channels; ++i) {
              if (scratch[i] != model.front()) std::abort();
              model.pop_front();
            }
            {
              // A trim never takes more than the surplus, and leaves what it keeps.
              const std::size_t left = fifo.size(), trim = pacer.trimAfterCallback(left);
              if (trim > left || (trim > 0 && left - trim < p.keep)) std::abort();
              fifo.drop(trim);
              for (std::size_t i = 0; i < trim * channels; ++i) model.pop_front();
            }
            break;
          case AlsaStep::Silence:
            if (held >= block || queued >= p.low) std::abort();
            break;
          case AlsaStep::Wait:
            if (queued < p.low || held > p.block + p.backlog) std::abort();
            if (held >= block && since >= p.stuck) std::abort();  // a stuck playback is fed
            break;
        }
      }
    }
    if (fifo.size() > fifo.capacity() || fifo.size() * channels != model.size()) std::abort();
  }
  return 0;
}
