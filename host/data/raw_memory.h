// Memory for bulk records that is written before it is read. It is not
// cleared, and a large block lies on large-page boundaries with large pages
// asked for: on a fresh block the faults of the small pages cost far more than
// the bytes written into them.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace host::data {

// Null when the memory cannot be had. raw_release takes the same size back.
std::byte* raw_allocate(std::size_t bytes);
void raw_release(std::byte* block, std::size_t bytes);

// Fresh bulk memory for a pass about to need `bytes` of it, made ready on
// helper threads while the caller goes on: the system's first touch of a page
// (fault, clearing, and on a virtual machine the host's backing) is most of
// what filling fresh memory costs. The blocks taken next are carved from it.
// The first `own` bytes are those the caller fills at once itself. The
// helpers stop and are joined when the object goes; nothing is prepared
// where blocks do not come from our own mappings (the address sanitizer).
class prepared_memory {
 public:
  prepared_memory() = default;
  prepared_memory(const prepared_memory&) = delete;
  prepared_memory& operator=(const prepared_memory&) = delete;
  ~prepared_memory() { finish(); }

  // Once per object; false when nothing is being prepared.
  bool prepare(std::size_t bytes, std::size_t own);
  // Stops the helpers after the piece each is at and waits for them.
  void finish();

 private:
  std::atomic<bool> stop_{false};
  std::thread helpers_[2];
};

// Allocates through raw_allocate; a vector's new elements are left unset by
// resize instead of being cleared.
template <class T>
struct raw_allocator {
  using value_type = T;
  raw_allocator() = default;
  template <class U>
  raw_allocator(const raw_allocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    std::byte* p = raw_allocate(n * sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    return reinterpret_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) noexcept { raw_release(reinterpret_cast<std::byte*>(p), n * sizeof(T)); }

  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
  template <class U>
  bool operator==(const raw_allocator<U>&) const noexcept {
    return true;
  }
};

template <class T>
using raw_vector = std::vector<T, raw_allocator<T>>;

// One block of bulk bytes that can be handed on whole (a sorted block becomes
// the output store's memory instead of being copied into it).
class raw_block {
 public:
  raw_block() = default;
  raw_block(const raw_block&) = delete;
  raw_block& operator=(const raw_block&) = delete;
  ~raw_block() { reset(); }

  // False, holding nothing, when the memory cannot be had.
  bool allocate(std::size_t bytes) {
    reset();
    if (bytes == 0) return true;
    data_ = raw_allocate(bytes);
    if (data_ != nullptr) size_ = bytes;
    return data_ != nullptr;
  }
  void reset() {
    raw_release(data_, size_);
    data_ = nullptr;
    size_ = 0;
  }
  // The block is the caller's from here: raw_release(block, size()) lets it go.
  std::byte* release() {
    std::byte* p = data_;
    data_ = nullptr;
    size_ = 0;
    return p;
  }
  std::byte* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  std::byte* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace host::data
