#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace mw {

// What a read of a byte source gave: every byte asked for, fewer because
// the source ended first, or a failure (its system error stays with the
// source that met it).
enum class SourceRead : std::uint8_t { Whole, Short, Failed };

// The bytes of one file, read-only, read where a reader asks: over a file
// opened by name or in a folder, over an IStream, or over bytes in memory.
// A reader asks for the size only when it needs it, since a stream's Stat
// is not free.
class ByteSource {
 public:
  // Reads `length` bytes at `offset` into `buffer`; `got` is how many came.
  virtual SourceRead ReadAt(std::uint64_t offset, void* buffer, std::uint32_t length, std::uint32_t& got) = 0;
  // The size in bytes; false when the source cannot tell it.
  virtual bool Size(std::int64_t& size) = 0;

 protected:
  ~ByteSource() = default;
};

// Bytes already in memory: the kinds' tests, the fuzz targets and tools
// that hold a header.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  SourceRead ReadAt(std::uint64_t offset, void* buffer, std::uint32_t length, std::uint32_t& got) override {
    got = 0;
    if (offset < bytes_.size()) {
      const std::uint64_t left = bytes_.size() - offset;
      got = left < length ? static_cast<std::uint32_t>(left) : length;
      std::memcpy(buffer, bytes_.data() + offset, got);
    }
    return got == length ? SourceRead::Whole : SourceRead::Short;
  }
  bool Size(std::int64_t& size) override {
    size = static_cast<std::int64_t>(bytes_.size());
    return true;
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

}  // namespace mw
