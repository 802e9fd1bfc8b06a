// The waterfall's rows as the GL side keeps them: one buffer object holds a slot per row,
// each row's points go up once, when the row is written, and every picture draws each
// row from its slot. This is the plain bookkeeping of that buffer (no GL): where each
// slot starts and which slots hold what the scene's rows hold now. Under Mesa's software
// renderer keeping the rows costs what sending them costs (bench_picture --no-kept-rows:
// within the noise, at 800x600 and full screen); a GL with memory of its own is spared
// 31 rows' copies a picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class RowRing {
 public:
  // `slots` rows of up to `capacity` points (x, y floats) each; every slot empty.
  // Set-up time: allocates the bookkeeping of the slots (nothing per picture).
  void configure(unsigned slots, int capacity);

  unsigned slots() const { return static_cast<unsigned>(stamps_.size()); }
  int capacity() const { return capacity_; }
  // The buffer's size in bytes, and where slot `slot` (< slots()) starts in it.
  std::size_t bufferBytes() const;
  std::size_t offsetBytes(unsigned slot) const;

  // True when slot `slot` does not hold the row's points of `stamp` (the row's stamp,
  // which changes whenever its points do) and `count` points (<= capacity()): they must
  // go up before the slot is drawn. A slot outside the ring never holds anything.
  bool needsUpload(unsigned slot, std::uint64_t stamp, int count) const;
  // Slot `slot` now holds the `count` points of `stamp`.
  void uploaded(unsigned slot, std::uint64_t stamp, int count);
  // Every slot empty again (the buffer was made anew or lost). Allocates nothing.
  void forget();

 private:
  static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
  std::vector<std::uint64_t> stamps_;
  std::vector<int> counts_;
  int capacity_ = 0;
};

// Whether a GL of this version string and extension list (glGetString's GL_VERSION and
// GL_EXTENSIONS; null counts as empty) has buffer objects: in its core from GL 1.5 on,
// else through GL_ARB_vertex_buffer_object (the ...ARB entry points), else not at all.
enum class BufferObjects { None, Core, Arb };
BufferObjects bufferObjectSupport(const char* version, const char* extensions);
