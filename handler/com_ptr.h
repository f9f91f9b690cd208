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

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

// A new object of ours, held by one reference; empty when memory is out.
template <class T>
ComPtr<T> MakeObject() {
  return ComPtr<T>(new (std::nothrow) T());
}

}  // namespace mw
