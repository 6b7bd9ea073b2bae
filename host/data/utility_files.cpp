#include "host/data/utility_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "host/core/session.h"
#include "host/core/vectors.h"
#include "host/data/data_messages.h"
#include "host/data/raw_memory.h"
#include "host/data/temp_folder.h"

// A file is held in memory, in chunks, until the chunks of all open files
// would pass the memory budget; the file that would pass it moves to disk
// then and stays there. Chunks grow with the file, so small stores stay small.
extern "C" struct host_utility_file_object {
  struct chunk {
    std::byte* data;
    int64_t start;     // byte position of its first byte
    int64_t capacity;
  };
  std::vector<chunk> chunks;
  int64_t held = 0;  // bytes of the chunks
  std::FILE* file = nullptr;  // set once the file is on disk
  std::byte* file_buffer = nullptr;  // the stream's buffer, of kBufferBytes
  int64_t position = 0;
  int64_t size = 0;
  enum { none, reading, writing } last = none;
  // Lets the memory and the file go, also for a file still open when the process ends.
  ~host_utility_file_object();
};

namespace host::data {
namespace {

using namespace hostabi;
using file_object = host_utility_file_object;

constexpr size_t kBufferBytes = 1 << 20;
constexpr int64_t kFirstChunk = int64_t{64} << 10;
constexpr int64_t kLargestChunk = int64_t{16} << 20;

std::unordered_map<host_utility_file, std::unique_ptr<file_object>>& files() {
  static std::unordered_map<host_utility_file, std::unique_ptr<file_object>> f;
  return f;
}

int64_t& held_in_memory() {
  static int64_t bytes = 0;
  return bytes;
}

file_object* live(host_utility_file h) {
  auto it = files().find(h);
  return it == files().end() ? nullptr : it->second.get();
}

void log_io(const char* what, const char* why) {
  session::current().log(kDataGroup, kMsgUfileIo, severity::error,
                         format_message(kDataGroup, kMsgUfileIo, what, why));
}

void free_chunks(file_object& f) {
  for (const file_object::chunk& c : f.chunks) raw_release(c.data, static_cast<size_t>(c.capacity));
  f.chunks.clear();
  held_in_memory() -= f.held;
  f.held = 0;
}

}  // namespace
}  // namespace host::data

host_utility_file_object::~host_utility_file_object() {
  host::data::free_chunks(*this);
  if (file != nullptr) {
    std::fclose(file);
    host::data::raw_release(file_buffer, host::data::kBufferBytes);
  }
}

namespace host::data {
namespace {

// The chunk that holds byte position p (p below the held bytes).
size_t chunk_at(const file_object& f, int64_t p) {
  auto it = std::upper_bound(f.chunks.begin(), f.chunks.end(), p,
                             [](int64_t at, const file_object::chunk& c) { return at < c.start; });
  return static_cast<size_t>(it - f.chunks.begin()) - 1;
}

// A stream switching between reading and writing must be repositioned first.
bool switch_to(file_object& f, int mode) {
  if (f.last != file_object::none && f.last != mode) {
    if (std::fseek(f.file, static_cast<long>(f.position), SEEK_SET) != 0) return false;
  }
  f.last = static_cast<decltype(f.last)>(mode);
  return true;
}

// Moves a file held in memory to an unnamed file of the temporary folder.
bool move_to_disk(file_object& f) {
  const std::string& dir = temp_folder();
  if (dir.empty()) return false;
  std::string name = dir + "/ufile-XXXXXX";
  int fd = ::mkstemp(name.data());
  if (fd < 0) {
    log_io("created", std::strerror(errno));
    return false;
  }
  // The name goes at once: the open descriptor is the file.
  ::unlink(name.c_str());
  std::FILE* fp = ::fdopen(fd, "w+b");
  if (fp == nullptr) {
    ::close(fd);
    log_io("created", std::strerror(errno));
    return false;
  }
  // The stream's buffer is bulk memory too: the allocator's own would be
  // fresh pages for every file.
  std::byte* buffer = raw_allocate(kBufferBytes);
  std::setvbuf(fp, reinterpret_cast<char*>(buffer), _IOFBF, kBufferBytes);
  auto fail = [&](const char* what) {
    log_io(what, std::strerror(errno));
    std::fclose(fp);
    raw_release(buffer, kBufferBytes);
    return false;
  };
  int64_t left = f.size;
  for (const file_object::chunk& c : f.chunks) {
    const int64_t n = std::min(left, c.capacity);
    if (n <= 0) break;
    if (std::fwrite(c.data, 1, static_cast<size_t>(n), fp) != static_cast<size_t>(n)) return fail("written");
    left -= n;
  }
  if (std::fseek(fp, static_cast<long>(f.position), SEEK_SET) != 0) return fail("positioned");
  free_chunks(f);
  f.file = fp;
  f.file_buffer = buffer;
  f.last = file_object::none;
  return true;
}

// Room in memory for the file to reach byte end; false when the file went to
// disk instead (or could not: then logged), so the caller writes there.
bool make_room(file_object& f, int64_t end, bool* failed) {
  const std::optional<double> budget_option = session::current().opts().number("UTILMEM");
  const double budget = budget_option ? *budget_option : 0;
  while (f.held < end) {
    // Each chunk is as large as the file so far: a file of n bytes has O(log n) of them.
    int64_t want = std::clamp(f.held, kFirstChunk, kLargestChunk);
    want = std::max(want, std::min(end - f.held, kLargestChunk));
    const bool fits = static_cast<double>(held_in_memory() + want) <= budget;
    std::byte* block = fits ? raw_allocate(static_cast<size_t>(want)) : nullptr;
    if (block == nullptr) {
      if (!move_to_disk(f)) *failed = true;
      return false;
    }
    f.chunks.push_back({block, f.held, want});
    f.held += want;
    held_in_memory() += want;
  }
  return true;
}

void copy_in(file_object& f, const std::byte* from, int64_t bytes) {
  size_t k = chunk_at(f, f.position);
  int64_t at = f.position - f.chunks[k].start;
  while (bytes > 0) {
    const file_object::chunk& c = f.chunks[k];
    const int64_t n = std::min(bytes, c.capacity - at);
    std::memcpy(c.data + at, from, static_cast<size_t>(n));
    from += n;
    bytes -= n;
    f.position += n;
    ++k;
    at = 0;
  }
}

void copy_out(file_object& f, std::byte* to, int64_t bytes) {
  size_t k = chunk_at(f, f.position);
  int64_t at = f.position - f.chunks[k].start;
  while (bytes > 0) {
    const file_object::chunk& c = f.chunks[k];
    const int64_t n = std::min(bytes, c.capacity - at);
    std::memcpy(to, c.data + at, static_cast<size_t>(n));
    to += n;
    bytes -= n;
    f.position += n;
    ++k;
    at = 0;
  }
}

}  // namespace

int32_t ufile_create(host_utility_file* handle, const host_ufile_attributes* attributes) {
  if (handle == nullptr) return kStatusInvalidArgument;
  *handle = nullptr;
  if (attributes == nullptr) return kStatusInvalidArgument;
  auto obj = std::make_unique<file_object>();
  host_utility_file h = obj.get();
  files().emplace(h, std::move(obj));
  session::current().on_step_end([h] {
    if (live(h) != nullptr) ufile_close(h, 1);
  });
  *handle = h;
  return 0;
}

int32_t ufile_write(host_utility_file handle, const void* buffer, int64_t bytes) {
  file_object* f = live(handle);
  if (f == nullptr || bytes < 0 || (bytes > 0 && buffer == nullptr)) return kStatusInvalidArgument;
  if (bytes == 0) return 0;
  if (f->file == nullptr) {
    bool failed = false;
    if (make_room(*f, f->position + bytes, &failed)) {
      copy_in(*f, static_cast<const std::byte*>(buffer), bytes);
      f->size = std::max(f->size, f->position);
      return 0;
    }
    if (failed) return kStatusUfileIo;
  }
  if (!switch_to(*f, file_object::writing) ||
      std::fwrite(buffer, 1, static_cast<size_t>(bytes), f->file) != static_cast<size_t>(bytes)) {
    log_io("written", std::strerror(errno));
    std::clearerr(f->file);
    f->last = file_object::none;
    return kStatusUfileIo;
  }
  f->position += bytes;
  if (f->position > f->size) f->size = f->position;
  return 0;
}

int32_t ufile_read(host_utility_file handle, void* buffer, int64_t bytes) {
  file_object* f = live(handle);
  if (f == nullptr || bytes < 0 || (bytes > 0 && buffer == nullptr)) return kStatusInvalidArgument;
  int64_t available = f->size - f->position;
  int64_t want = bytes < available ? bytes : available;
  if (want > 0) {
    if (f->file == nullptr) {
      copy_out(*f, static_cast<std::byte*>(buffer), want);
    } else {
      if (!switch_to(*f, file_object::reading) ||
          std::fread(buffer, 1, static_cast<size_t>(want), f->file) != static_cast<size_t>(want)) {
        log_io("read", std::strerror(errno));
        std::clearerr(f->file);
        f->last = file_object::none;
        return kStatusUfileIo;
      }
      f->position += want;
    }
  }
  if (want < bytes) {
    std::memset(static_cast<char*>(buffer) + want, 0, static_cast<size_t>(bytes - want));
    return kStatusUfileEndOfData;
  }
  return 0;
}

bool ufile_adopt(host_utility_file handle, std::byte* block, int64_t capacity, int64_t bytes) {
  file_object* f = live(handle);
  if (f == nullptr || f->file != nullptr || f->size != 0 || f->held != 0 || block == nullptr || bytes < 0 ||
      capacity < bytes)
    return false;
  const std::optional<double> budget = session::current().opts().number("UTILMEM");
  if (static_cast<double>(held_in_memory() + capacity) > (budget ? *budget : 0)) return false;
  f->chunks.push_back({block, 0, capacity});
  f->held = capacity;
  held_in_memory() += capacity;
  f->size = bytes;
  f->position = 0;
  return true;
}

int32_t ufile_rewind(host_utility_file handle, int32_t mode) {
  if (mode != 0) return kStatusInvalidArgument;
  return ufile_seek(handle, 0.0);
}

int32_t ufile_seek(host_utility_file handle, double position) {
  file_object* f = live(handle);
  if (f == nullptr || !(position >= 0) || position != std::floor(position) ||
      position > static_cast<double>(f->size))
    return kStatusInvalidArgument;
  int64_t p = static_cast<int64_t>(position);
  if (f->file != nullptr) {
    if (std::fseek(f->file, static_cast<long>(p), SEEK_SET) != 0) {
      log_io("positioned", std::strerror(errno));
      return kStatusUfileIo;
    }
    f->last = file_object::none;
  }
  f->position = p;
  return 0;
}

int32_t ufile_tell(host_utility_file handle, double* position) {
  file_object* f = live(handle);
  if (f == nullptr || position == nullptr) return kStatusInvalidArgument;
  *position = static_cast<double>(f->position);
  return 0;
}

int32_t ufile_close(host_utility_file handle, int32_t) {
  auto it = files().find(handle);
  if (it == files().end()) return kStatusInvalidArgument;
  files().erase(it);
  return 0;
}

int64_t ufile_remaining(host_utility_file handle) {
  file_object* f = live(handle);
  return f == nullptr ? -1 : f->size - f->position;
}

std::size_t open_utility_files() { return files().size(); }

bool ufile_on_disk(host_utility_file handle) {
  file_object* f = live(handle);
  return f != nullptr && f->file != nullptr;
}

int64_t utility_bytes_in_memory() { return held_in_memory(); }

namespace {
HOST_ROUTINE(HV_UFILE, UFILE_CREATE, fn_ufile_create, ufile_create);
HOST_ROUTINE(HV_UFILE, UFILE_WRITE, fn_ufile_write, ufile_write);
HOST_ROUTINE(HV_UFILE, UFILE_READ, fn_ufile_read, ufile_read);
HOST_ROUTINE(HV_UFILE, UFILE_REWIND, fn_ufile_rewind, ufile_rewind);
HOST_ROUTINE(HV_UFILE, UFILE_SEEK, fn_ufile_seek, ufile_seek);
HOST_ROUTINE(HV_UFILE, UFILE_TELL, fn_ufile_tell, ufile_tell);
HOST_ROUTINE(HV_UFILE, UFILE_CLOSE, fn_ufile_close, ufile_close);
}  // namespace

}  // namespace host::data
