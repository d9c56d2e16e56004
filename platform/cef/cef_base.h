/*
 * Concrete classes get counting by putting IMPLEMENT_REFCOUNTING in their body, which wires
 * CefBase's pure virtual AddRef, Release and HasOneRef to an embedded CefRefCount. CefRefPtr calls
 * AddRef on each copy or adoption of a raw pointer, and Release on each destruction or
 * reassignment. Moves hand the reference over without touching the count. A new object starts at
 * zero, so the first CefRefPtr that takes it brings the count to one.
 */
#pragma once
// Reference counting of the engine's objects: every engine object derives (virtually) from CefBase and is
// held through CefRefPtr; the count is thread-safe and the object deletes itself when it reaches zero.

#include <atomic>
#include <cstddef>
#include <utility>

class CefBase {
 public:
  virtual void AddRef() const = 0;
  // True when this call released the last reference (the object is gone).
  virtual bool Release() const = 0;
  virtual bool HasOneRef() const = 0;

 protected:
  // Protected, so code outside the hierarchy cannot delete through a CefBase pointer; the object
  // goes away only through its own Release.
  virtual ~CefBase() {}
};

class CefRefCount {
 public:
  CefRefCount() : count_(0) {}
  CefRefCount(const CefRefCount&) = delete;
  CefRefCount& operator=(const CefRefCount&) = delete;
  void AddRef() const { count_.fetch_add(1, std::memory_order_relaxed); }
  // fetch_sub returns the value before the decrement, so a result of 1 means this call took the
  // count to zero; acq_rel makes writes done under other references visible before the object is
  // deleted.
  bool Release() const { return count_.fetch_sub(1, std::memory_order_acq_rel) == 1; }
  bool HasOneRef() const { return count_.load(std::memory_order_acquire) == 1; }
  int Count() const { return count_.load(std::memory_order_acquire); }

 private:
  mutable std::atomic<int> count_;
};

// Deletes through the concrete ClassName so its destructor runs. The last member has no semicolon,
// so each use must end with one, and the class is left in private access after it.
#define IMPLEMENT_REFCOUNTING(ClassName)                            \
 public:                                                            \
  void AddRef() const override { ref_count_.AddRef(); }             \
  bool Release() const override {                                   \
    if (ref_count_.Release()) {                                     \
      delete static_cast<const ClassName*>(this);                   \
      return true;                                                  \
    }                                                               \
    return false;                                                   \
  }                                                                 \
  bool HasOneRef() const override { return ref_count_.HasOneRef(); } \
                                                                    \
 private:                                                           \
  CefRefCount ref_count_

template <class T>
class CefRefPtr {
 public:
  typedef T element_type;

  CefRefPtr() : ptr_(nullptr) {}
  CefRefPtr(std::nullptr_t) : ptr_(nullptr) {}
  CefRefPtr(T* p) : ptr_(p) {
    if (ptr_) ptr_->AddRef();
  }
  CefRefPtr(const CefRefPtr<T>& r) : ptr_(r.ptr_) {
    if (ptr_) ptr_->AddRef();
  }
  template <typename U>
  CefRefPtr(const CefRefPtr<U>& r) : ptr_(r.get()) {
    if (ptr_) ptr_->AddRef();
  }
  // Takes over r's reference without an AddRef; r is left null so its destructor releases nothing.
  CefRefPtr(CefRefPtr<T>&& r) noexcept : ptr_(r.ptr_) { r.ptr_ = nullptr; }
  ~CefRefPtr() {
    if (ptr_) ptr_->Release();
  }

  T* get() const { return ptr_; }
  operator T*() const { return ptr_; }
  T& operator*() const { return *ptr_; }
  T* operator->() const { return ptr_; }

  CefRefPtr<T>& operator=(T* p) {
    // AddRef first so that assigning a pointer to itself is safe.
    if (p) p->AddRef();
    T* old = ptr_;
    ptr_ = p;
    if (old) old->Release();
    return *this;
  }
  CefRefPtr<T>& operator=(const CefRefPtr<T>& r) { return *this = r.ptr_; }
  template <typename U>
  CefRefPtr<T>& operator=(const CefRefPtr<U>& r) {
    return *this = r.get();
  }
  CefRefPtr<T>& operator=(CefRefPtr<T>&& r) noexcept {
    // Without this check a self-move would set ptr_ to null and then release the only reference it
    // held.
    if (this != &r) {
      T* old = ptr_;
      ptr_ = r.ptr_;
      r.ptr_ = nullptr;
      if (old) old->Release();
    }
    return *this;
  }
  CefRefPtr<T>& operator=(std::nullptr_t) { return *this = static_cast<T*>(nullptr); }

  void swap(CefRefPtr<T>& r) { std::swap(ptr_, r.ptr_); }

 private:
  T* ptr_;
};
