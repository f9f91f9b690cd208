#pragma once

#include <new>
#include <utility>

namespace mw {

// A counted reference: takes its own reference when given a pointer and
// drops it when it goes.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  explicit ComPtr(T* object) : object_(object) {
    if (object_ != nullptr) object_->AddRef();
  }
  ComPtr(const ComPtr& other) : ComPtr(other.object_) {}
  ComPtr& operator=(ComPtr other) {
    std::swap(object_, other.object_);
    return *this;
  }
  ~ComPtr() {
    if (object_ != nullptr) object_->Release();
  }

  // Takes over a reference someone else counted, as an out-parameter hands
  // one over.
  static ComPtr Adopt(T* object) {
    ComPtr held;
    held.object_ = object;
    return held;
  }

  T* get() const { return object_; }
  // Stands where the interface pointer would, as a call's argument; never
  // from a temporary, whose reference is gone by the time it is used.
  operator T*() const& { return object_; }
  operator T*() const&& = delete;
  // For an out-parameter: drops what is held, and hands out the place where
  // the new reference goes.
  T** put() {
    *this = ComPtr();
    return &object_;
  }
  void reset() { *this = ComPtr(); }
  // Hands the reference over to the caller, who releases it.
  T* detach() { return std::exchange(object_, nullptr); }
  T* operator->() const { return object_; }

 private:
  T* object_ = nullptr;
};

// A new object of ours, held by one reference; empty when memory is out.
template <class T>
ComPtr<T> MakeObject() {
  return ComPtr<T>(new (std::nothrow) T());
}

}  // namespace mw
