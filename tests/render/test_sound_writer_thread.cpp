// The output written on a thread of its own: the file holds exactly what writing the same
// pieces directly gives, whatever the queue's length (a queue of two makes the renderer
// wait for room all the time), and a failing write reaches the renderer as the writer's
// error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "dsp/dc_blocker.h"
#include "render/sound_file.h"
#include "render/sound_writer_thread.h"
#include "tests/support/speech.h"

namespace {

std::string bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Pieces of the sizes a render writes: mostly whole blocks, a cut first and last one.
std::vector<int> pieceSizes(std::size_t total, int block) {
  std::vector<int> sizes;
  std::size_t at = 0;
  int k = 0;
  while (at < total) {
    int n = k == 0 ? block / 3 + 1 : block - (k % 7 == 3 ? k % block : 0);
    if (n < 1) n = 1;
    if (at + static_cast<std::size_t>(n) > total) n = static_cast<int>(total - at);
    sizes.push_back(n);
    at += static_cast<std::size_t>(n);
    ++k;
  }
  return sizes;
}

// The file written directly, or through the thread with a queue of `queue` blocks.
std::string render(const std::vector<float>& samples, int block, int queue, OutputFormat format,
                   const std::string& suffix) {
  const std::string path = scratchPath(suffix);
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  EXPECT_GE(fd, 0);
  std::string error;
  SoundFileWriter w;
  EXPECT_TRUE(w.open(fd, 22050, format, error)) << error;
  SoundWriterThread thread;
  if (queue > 0) {
    EXPECT_TRUE(thread.start(w, fd, block, queue));
    EXPECT_TRUE(thread.running());
  }
  std::size_t at = 0;
  for (int n : pieceSizes(samples.size(), block)) {
    const bool ok = queue > 0 ? thread.write(samples.data() + at, n, error)
                              : w.write(samples.data() + at, n, error);
    EXPECT_TRUE(ok) << error;
    at += static_cast<std::size_t>(n);
  }
  if (queue > 0) {
    EXPECT_TRUE(thread.finish(error)) << error;
    EXPECT_FALSE(thread.running());
  }
  EXPECT_TRUE(w.close(error)) << error;
  close(fd);
  const std::string bytes = bytesOf(path);
  std::remove(path.c_str());
  return bytes;
}

TEST(SoundWriterThread, WritesTheSameBytesAsTheWriterAloneForAnyQueue) {
  // Real speech, long enough (over 1 MiB of floats) for several writeback requests.
  std::vector<float> speech = loadSpeech("hts1a", 22050);
  std::vector<float> samples;
  while (samples.size() < 400000) samples.insert(samples.end(), speech.begin(), speech.end());
  const struct {
    OutputFormat format;
    const char* suffix;
  } formats[] = {{OutputFormat::WavFloat, ".wav"}, {OutputFormat::Flac, ".flac"}};
  for (const auto& f : formats) {
    const std::string direct = render(samples, 1024, 0, f.format, f.suffix);
    ASSERT_GT(direct.size(), 1000u);
    for (int queue : {2, 3, 64}) {
      SCOPED_TRACE(std::string(f.suffix) + " queue " + std::to_string(queue));
      EXPECT_EQ(render(samples, 1024, queue, f.format, f.suffix), direct);
    }
  }
}

// Played blocks as the renderer hands them over: the first unfiltered, the first two cut
// from the front, part of the last one cut off. Through the thread's DC blocker they give
// the bytes of a blocker and a writer run on one thread.
TEST(SoundWriterThread, FiltersAndCutsTheBlocksAsOneThreadWould) {
  const std::vector<float> speech = loadSpeech("hts1a", 22050);
  const int block = 1024;
  const std::size_t blocks = speech.size() / block;
  auto cutOf = [&](std::size_t k, int& from, int& to) {
    from = k < 2 ? block : 0;
    to = k + 1 == blocks ? block / 3 : block;
    if (from > to) from = to;
  };
  auto renderWith = [&](int queue) {
    const std::string path = scratchPath(".wav");
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    std::string error;
    SoundFileWriter w;
    EXPECT_TRUE(w.open(fd, 22050, error)) << error;
    DcBlocker dc;
    dc.setSampleRate(22050.0);
    SoundWriterThread thread;
    if (queue > 0) {
      EXPECT_TRUE(thread.start(w, fd, block, queue, &dc));
    }
    std::vector<float> x(static_cast<std::size_t>(block));
    for (std::size_t k = 0; k < blocks; ++k) {
      std::copy(speech.begin() + static_cast<long>(k * block),
                speech.begin() + static_cast<long>((k + 1) * block), x.begin());
      int from = 0, to = 0;
      cutOf(k, from, to);
      if (queue > 0) {
        EXPECT_TRUE(thread.write(x.data(), block, from, to, k > 0, error)) << error;
      } else {
        if (k > 0) dc.process(x.data(), block);
        if (to > from) {
          EXPECT_TRUE(w.write(x.data() + from, to - from, error)) << error;
        }
      }
    }
    if (queue > 0) {
      EXPECT_TRUE(thread.finish(error)) << error;
    }
    EXPECT_TRUE(w.close(error)) << error;
    close(fd);
    const std::string bytes = bytesOf(path);
    std::remove(path.c_str());
    return bytes;
  };
  const std::string alone = renderWith(0);
  ASSERT_GT(alone.size(), (blocks - 3) * block * 4);
  for (int queue : {2, 5, 256}) {
    SCOPED_TRACE("queue " + std::to_string(queue));
    EXPECT_EQ(renderWith(queue), alone);
  }
}

// A file size limit of 64 KiB (its signal ignored): the header and the first samples go
// in, then every write fails with "File too large". The renderer writes blocks of
// `block` into a queue of `queue` until one is refused: with a queue of 2 it waits for
// room all the time and hears of the failure while it waits; with a long one it usually
// hears of it between two blocks, without waiting, from the writer's flag alone (which
// must then carry the writer's reason with it).
TEST(SoundWriterThread, AFailedWriteReachesTheRenderer) {
  for (const auto& [block, queue] : {std::pair{4096, 2}, std::pair{64, 4096}}) {
    SCOPED_TRACE("queue " + std::to_string(queue));
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = before;
    limit.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const std::string path = scratchPath(".wav");
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    std::string error, finished;
    bool refused = false, failedAtEnd = false;
    if (fd >= 0) {
      SoundFileWriter w;
      if (w.open(fd, 22050, OutputFormat::WavFloat, error)) {
        SoundWriterThread thread;
        if (thread.start(w, fd, block, queue)) {
          std::vector<float> samples(static_cast<std::size_t>(block), 0.25f);
          // 1.6 MB at most; the writer fails after 64 KiB, and the renderer hears of it
          // within the queue's length of pieces.
          const int pieces = 400 * 1024 / block;
          for (int i = 0; i < pieces && !refused; ++i) refused = !thread.write(samples.data(), block, error);
          failedAtEnd = !thread.finish(finished);
        }
      }
      close(fd);
    }
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previous);
    std::remove(path.c_str());
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(refused);
    EXPECT_TRUE(failedAtEnd);
    EXPECT_EQ(error, finished);
    EXPECT_FALSE(finished.empty());
  }
}

TEST(SoundWriterThread, RefusesPiecesItWasNotMadeFor) {
  const std::string path = scratchPath(".wav");
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  std::string error;
  SoundFileWriter w;
  ASSERT_TRUE(w.open(fd, 22050, error)) << error;
  SoundWriterThread thread;
  std::vector<float> block(65, 0.5f);
  EXPECT_FALSE(thread.write(block.data(), 64, error)) << "not started";
  EXPECT_FALSE(thread.start(w, fd, 0, 8));
  EXPECT_FALSE(thread.start(w, fd, 64, 1));
  ASSERT_TRUE(thread.start(w, -1, 64, 4));
  EXPECT_FALSE(thread.write(block.data(), 65, error)) << "longer than a block";
  EXPECT_FALSE(thread.write(block.data(), 0, error));
  EXPECT_FALSE(thread.write(block.data(), 64, 10, 5, false, error)) << "from after to";
  EXPECT_FALSE(thread.write(block.data(), 64, 0, 65, false, error)) << "to past the piece";
  EXPECT_FALSE(thread.write(block.data(), 64, -1, 5, false, error));
  EXPECT_TRUE(thread.write(block.data(), 64, error)) << error;
  EXPECT_TRUE(thread.finish(error)) << error;
  EXPECT_TRUE(w.close(error)) << error;
  close(fd);
  // 44 header bytes or more, and the 64 samples.
  EXPECT_GE(bytesOf(path).size(), 64u * 4u + 44u);
  std::remove(path.c_str());
}

TEST(SoundWriterThread, EndsWithoutFinishWhenAbandoned) {
  const std::string path = scratchPath(".wav");
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  std::string error;
  SoundFileWriter w;
  ASSERT_TRUE(w.open(fd, 22050, error)) << error;
  {
    SoundWriterThread thread;
    ASSERT_TRUE(thread.start(w, fd, 256, 4));
    std::vector<float> block(256, 0.5f);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(thread.write(block.data(), 256, error)) << error;
  }  // the destructor stops the thread; the writer is the test's again
  std::vector<float> more(10, 1.0f);
  EXPECT_TRUE(w.write(more.data(), 10, error)) << error;
  EXPECT_TRUE(w.close(error)) << error;
  close(fd);
  std::remove(path.c_str());
}

}  // namespace
