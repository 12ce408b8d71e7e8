// CompactVec: the small arrays of a tree node (attributes, listeners). Half
// the header of a std::vector (pointer and two 32-bit counts) and a growth
// that stays close to the size: nodes hold a handful of entries, thousands of
// times over, and never grow after they are built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
#include <utility>

namespace kestrune::ui {

template <class T>
class CompactVec {
 public:
  CompactVec() noexcept = default;
  CompactVec(std::initializer_list<T> items) {
    reserve(items.size());
    for (const auto& x : items) push_back(x);
  }
  CompactVec(const CompactVec& o) {
    reserve(o.size_);
    for (const auto& x : o) push_back(x);
  }
  CompactVec(CompactVec&& o) noexcept : data_(o.data_), size_(o.size_), cap_(o.cap_) {
    o.data_ = nullptr;
    o.size_ = o.cap_ = 0;
  }
  CompactVec& operator=(CompactVec o) noexcept {
    std::swap(data_, o.data_);
    std::swap(size_, o.size_);
    std::swap(cap_, o.cap_);
    return *this;
  }
  ~CompactVec() {
    clear();
    ::operator delete(data_);
  }

  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  T& back() { return data_[size_ - 1]; }

  void reserve(std::size_t n) {
    if (n <= cap_) return;
    T* fresh = static_cast<T*>(::operator new(n * sizeof(T)));
    for (uint32_t i = 0; i < size_; ++i) {
      ::new (fresh + i) T(std::move(data_[i]));
      data_[i].~T();
    }
    ::operator delete(data_);
    data_ = fresh;
    cap_ = static_cast<uint32_t>(n);
  }
  template <class... A>
  T& emplace_back(A&&... args) {
    if (size_ == cap_) reserve(cap_ < 4 ? cap_ + 1 : cap_ * 2);
    T* slot = ::new (data_ + size_) T(std::forward<A>(args)...);
    ++size_;
    return *slot;
  }
  void push_back(T x) { emplace_back(std::move(x)); }
  void clear() {
    for (uint32_t i = 0; i < size_; ++i) data_[i].~T();
    size_ = 0;
  }
  // Removes the entries for which `pred` holds, keeping the order of the rest.
  template <class P>
  std::size_t erase_if(P pred) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < size_; ++i) {
      if (pred(data_[i])) continue;
      if (kept != i) data_[kept] = std::move(data_[i]);
      ++kept;
    }
    std::size_t removed = size_ - kept;
    for (uint32_t i = kept; i < size_; ++i) data_[i].~T();
    size_ = kept;
    return removed;
  }
  friend bool operator==(const CompactVec& a, const CompactVec& b) {
    if (a.size_ != b.size_) return false;
    for (uint32_t i = 0; i < a.size_; ++i) {
      if (!(a.data_[i] == b.data_[i])) return false;
    }
    return true;
  }

 private:
  T* data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t cap_ = 0;
};

}  // namespace kestrune::ui
