/*
 * Serves bytes from memory as a read-only COM stream whose limits and failures a test sets first,
 * with calls that chain because each returns the object. Read and Seek share one position, which
 * Read moves on by what it copied. The reported size is kept apart from the bytes held, so Stat
 * and seeks from the end can promise more than Read delivers. Write, SetSize and Commit change no
 * data but raise one shared counter before refusing.
 */
#include "module/tests/byte_stream.h"

#include <algorithm>
#include <cstring>

namespace mw::test {

// bytes_ is declared first, so it is already filled when the other two take its size. The chunk
// limit starts at the full length and shortens no read until Chunk lowers it.
ByteStream::ByteStream(std::vector<std::uint8_t> bytes)
    : bytes_(std::move(bytes)), chunk_(static_cast<ULONG>(bytes_.size())), size_(bytes_.size()) {}

ByteStream& ByteStream::Chunk(ULONG bytes) {
  chunk_ = bytes;
  return *this;
}

ByteStream& ByteStream::FailRead(HRESULT hr) {
  readResult_ = hr;
  return *this;
}

ByteStream& ByteStream::FailStat(HRESULT hr) {
  statResult_ = hr;
  return *this;
}

ByteStream& ByteStream::FailSeek(HRESULT hr) {
  seekResult_ = hr;
  return *this;
}

ByteStream& ByteStream::FailSeekToEnd() {
  failSeekToEnd_ = true;
  return *this;
}

ByteStream& ByteStream::Size(ULONGLONG size) {
  // Only a larger size is taken: over 10 bytes, Size(5) leaves 10, while Size(100) reports 100 and
  // Read still ends at 10.
  if (size > size_) size_ = size;
  return *this;
}

STDMETHODIMP ByteStream::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IStream) || IsEqualIID(riid, IID_ISequentialStream)) {
    *ppv = static_cast<IStream*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

// The test owns the object; the count only shows who still holds it.
STDMETHODIMP_(ULONG) ByteStream::AddRef() { return ++references_; }
STDMETHODIMP_(ULONG) ByteStream::Release() { return --references_; }

STDMETHODIMP ByteStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
  if (pcbRead != nullptr) *pcbRead = 0;
  if (FAILED(readResult_)) return readResult_;
  // Seek sets no upper limit, so the position may lie past the bytes; the comparison keeps the
  // unsigned subtraction from wrapping.
  const ULONGLONG left = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
  const ULONG count = static_cast<ULONG>(std::min<ULONGLONG>({cb, left, chunk_}));
  std::memcpy(pv, bytes_.data() + static_cast<std::size_t>(position_), count);
  position_ += count;
  if (pcbRead != nullptr) *pcbRead = count;
  // With 10 bytes, a chunk of 4 and position 0, asking for 6 copies 4 and returns S_FALSE though 6
  // remain, so S_FALSE alone does not mean the end.
  return count < cb ? S_FALSE : S_OK;
}

STDMETHODIMP ByteStream::Write(const void*, ULONG, ULONG*) {
  ++writes_;
  return STG_E_ACCESSDENIED;
}

STDMETHODIMP ByteStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) {
  // Counted before the checks, so refused seeks count too.
  ++seeks_;
  if (FAILED(seekResult_)) return seekResult_;
  LONGLONG from = 0;
  if (origin == STREAM_SEEK_CUR) {
    from = static_cast<LONGLONG>(position_);
  } else if (origin == STREAM_SEEK_END) {
    if (failSeekToEnd_) return STG_E_INVALIDFUNCTION;
    from = static_cast<LONGLONG>(size_);
  } else if (origin != STREAM_SEEK_SET) {
    return STG_E_INVALIDFUNCTION;
  }
  // Refuses a target below 0: from 10, a move of -11 fails and -10 lands on 0.
  if (move.QuadPart < -from) return STG_E_INVALIDFUNCTION;
  position_ = static_cast<ULONGLONG>(from + move.QuadPart);
  if (newPosition != nullptr) newPosition->QuadPart = position_;
  return S_OK;
}

STDMETHODIMP ByteStream::SetSize(ULARGE_INTEGER) {
  ++writes_;
  return STG_E_ACCESSDENIED;
}

STDMETHODIMP ByteStream::CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) { return E_NOTIMPL; }
STDMETHODIMP ByteStream::Commit(DWORD) {
  ++writes_;
  return STG_E_ACCESSDENIED;
}
STDMETHODIMP ByteStream::Revert() { return E_NOTIMPL; }
STDMETHODIMP ByteStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }
STDMETHODIMP ByteStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }

STDMETHODIMP ByteStream::Stat(STATSTG* pstatstg, DWORD) {
  if (FAILED(statResult_)) return statResult_;
  std::memset(pstatstg, 0, sizeof *pstatstg);
  pstatstg->type = STGTY_STREAM;
  pstatstg->cbSize.QuadPart = size_;
  return S_OK;
}

STDMETHODIMP ByteStream::Clone(IStream**) { return E_NOTIMPL; }

}  // namespace mw::test
