#pragma once

#include <windows.h>
#include <objidl.h>

#include <cstdint>

#include "platform/byte_source.h"

namespace mw {

// An IStream as a byte source. Offsets count from where the stream stood
// when it was handed over; it is moved (by Seek, relative) only when a read
// does not start where the last one ended, so a reader of the first bytes
// alone reads as it always did. A stream may hand out fewer bytes than
// asked: it is read until the bytes are whole or it ends. The failure's
// HRESULT is kept for the caller.
//
// The size comes from Stat, but for a reader that reads by offset: it
// moves the stream anyway, and a Seek to the end tells the size for a
// twentieth of what Stat costs under Wine (whose Stat asks the mount
// manager for the volume). A stream that cannot seek is asked by Stat.
class StreamSource final : public ByteSource {
 public:
  StreamSource(IStream* stream, bool readsByOffset) : stream_(stream), readsByOffset_(readsByOffset) {}

  SourceRead ReadAt(std::uint64_t offset, void* buffer, std::uint32_t length, std::uint32_t& got) override {
    got = 0;
    if (offset != position_) {
      LARGE_INTEGER move;
      move.QuadPart = static_cast<LONGLONG>(offset - position_);
      const HRESULT hr = stream_->Seek(move, STREAM_SEEK_CUR, nullptr);
      if (FAILED(hr)) return Failed(hr);
      position_ = offset;
    }
    while (got < length) {
      ULONG read = 0;
      const HRESULT hr = stream_->Read(static_cast<char*>(buffer) + got, length - got, &read);
      if (FAILED(hr)) return Failed(hr);
      if (read > length - got) return Failed(E_UNEXPECTED);
      if (read == 0) return SourceRead::Short;
      got += read;
      position_ += read;
    }
    return SourceRead::Whole;
  }

  bool Size(std::int64_t& size) override {
    LARGE_INTEGER zero = {};
    ULARGE_INTEGER here, end;
    if (readsByOffset_ && SUCCEEDED(stream_->Seek(zero, STREAM_SEEK_CUR, &here))) {
      const ULONGLONG start = here.QuadPart - position_;
      if (SUCCEEDED(stream_->Seek(zero, STREAM_SEEK_END, &end)) && end.QuadPart >= start) {
        position_ = end.QuadPart - start;
        size = position_ > static_cast<ULONGLONG>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(position_);
        return true;
      }
    }
    STATSTG stat;
    const HRESULT hr = stream_->Stat(&stat, STATFLAG_NONAME);
    if (FAILED(hr)) {
      error_ = hr;
      return false;
    }
    size = stat.cbSize.QuadPart > static_cast<ULONGLONG>(INT64_MAX) ? INT64_MAX
                                                                     : static_cast<std::int64_t>(stat.cbSize.QuadPart);
    return true;
  }

  // What the last failed call answered.
  HRESULT Error() const { return error_; }

 private:
  SourceRead Failed(HRESULT hr) {
    error_ = hr;
    return SourceRead::Failed;
  }

  IStream* stream_;
  bool readsByOffset_;
  std::uint64_t position_ = 0;
  HRESULT error_ = E_FAIL;
};

}  // namespace mw
