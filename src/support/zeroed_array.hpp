// A zero-filled array of trivial slots for large tables probed at random
// (hash sets of millions of entries). Past a few megabytes it asks the kernel
// for huge pages where it can: every probe lands on its own page, and with
// small pages nearly every one would miss the TLB as well as the caches.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

namespace nolvex::support {

namespace detail {
// Zeroed bytes, released with release_zeroed; throws std::bad_alloc.
void* allocate_zeroed(std::size_t bytes);
void release_zeroed(void* p, std::size_t bytes) noexcept;
}  // namespace detail

template <class T>
class ZeroedArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  ZeroedArray() = default;
  explicit ZeroedArray(std::size_t n)
      : data_(n ? static_cast<T*>(detail::allocate_zeroed(n * sizeof(T))) : nullptr), size_(n) {}
  ZeroedArray(const ZeroedArray&) = delete;
  ZeroedArray& operator=(const ZeroedArray&) = delete;
  ZeroedArray(ZeroedArray&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  ZeroedArray& operator=(ZeroedArray&& other) noexcept {
    if (this != &other) {
      detail::release_zeroed(data_, size_ * sizeof(T));
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  ~ZeroedArray() {
    if (data_ != nullptr) detail::release_zeroed(data_, size_ * sizeof(T));
  }

  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  [[nodiscard]] std::size_t size() const { return size_; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }

 private:
  T* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace nolvex::support
