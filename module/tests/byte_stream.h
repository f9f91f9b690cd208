#pragma once

#include <windows.h>
#include <objidl.h>

#include <cstdint>
#include <vector>

namespace mw::test {

// A read-only stream over bytes in memory that can misbehave as a real one
// may: hand out at most `chunk` bytes per Read, fail Read or Stat with a
// given result. It counts what would change it or move it back, which a
// property store must never call.
class ByteStream final : public IStream {
 public:
  explicit ByteStream(std::vector<std::uint8_t> bytes);

  ByteStream& Chunk(ULONG bytes);
  ByteStream& FailRead(HRESULT hr);
  ByteStream& FailStat(HRESULT hr);
  ByteStream& FailSeek(HRESULT hr);
  // Seeks from the end fail, as a stream that does not know its end.
  ByteStream& FailSeekToEnd();
  // The size Stat tells, when it is more than the bytes there are.
  ByteStream& Size(ULONGLONG size);

  ULONG references() const { return references_; }
  ULONG writes() const { return writes_; }
  ULONG seeks() const { return seeks_; }
  ULONGLONG position() const { return position_; }

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP Read(void* pv, ULONG cb, ULONG* pcbRead) override;
  STDMETHODIMP Write(const void*, ULONG, ULONG*) override;
  STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override;
  STDMETHODIMP SetSize(ULARGE_INTEGER) override;
  STDMETHODIMP CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override;
  STDMETHODIMP Commit(DWORD) override;
  STDMETHODIMP Revert() override;
  STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override;
  STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override;
  STDMETHODIMP Stat(STATSTG* pstatstg, DWORD grfStatFlag) override;
  STDMETHODIMP Clone(IStream**) override;

 private:
  std::vector<std::uint8_t> bytes_;
  ULONG chunk_;
  HRESULT readResult_ = S_OK;
  HRESULT statResult_ = S_OK;
  HRESULT seekResult_ = S_OK;
  bool failSeekToEnd_ = false;
  ULONGLONG size_;
  ULONG references_ = 1;  // the test's own
  ULONGLONG position_ = 0;
  ULONG writes_ = 0;
  ULONG seeks_ = 0;
};

}  // namespace mw::test
