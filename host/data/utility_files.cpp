#include "host/data/utility_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "host/core/session.h"
#include "host/core/vectors.h"
#include "host/data/data_messages.h"
#include "host/data/temp_folder.h"

extern "C" struct host_utility_file_object {
  std::FILE* file = nullptr;
  int64_t position = 0;
  int64_t size = 0;
  enum { none, reading, writing } last = none;
};

namespace host::data {
namespace {

using namespace hostabi;

constexpr size_t kBufferBytes = 1 << 20;

std::unordered_map<host_utility_file, std::unique_ptr<host_utility_file_object>>& files() {
  static std::unordered_map<host_utility_file, std::unique_ptr<host_utility_file_object>> f;
  return f;
}

host_utility_file_object* live(host_utility_file h) {
  auto it = files().find(h);
  return it == files().end() ? nullptr : it->second.get();
}

void log_io(const char* what, const char* why) {
  session::current().log(kDataGroup, kMsgUfileIo, severity::error,
                         format_message(kDataGroup, kMsgUfileIo, what, why));
}

// A stream switching between reading and writing must be repositioned first.
bool switch_to(host_utility_file_object& f, int mode) {
  if (f.last != host_utility_file_object::none && f.last != mode) {
    if (std::fseek(f.file, static_cast<long>(f.position), SEEK_SET) != 0) return false;
  }
  f.last = static_cast<decltype(f.last)>(mode);
  return true;
}

}  // namespace

int32_t ufile_create(host_utility_file* handle, const host_ufile_attributes* attributes) {
  if (handle == nullptr) return kStatusInvalidArgument;
  *handle = nullptr;
  if (attributes == nullptr) return kStatusInvalidArgument;
  const std::string& dir = temp_folder();
  if (dir.empty()) return kStatusUfileIo;
  std::string name = dir + "/ufile-XXXXXX";
  int fd = ::mkstemp(name.data());
  if (fd < 0) {
    log_io("created", std::strerror(errno));
    return kStatusUfileIo;
  }
  // The name goes at once: the open descriptor is the file.
  ::unlink(name.c_str());
  std::FILE* fp = ::fdopen(fd, "w+b");
  if (fp == nullptr) {
    ::close(fd);
    log_io("created", std::strerror(errno));
    return kStatusUfileIo;
  }
  std::setvbuf(fp, nullptr, _IOFBF, kBufferBytes);
  auto obj = std::make_unique<host_utility_file_object>();
  obj->file = fp;
  host_utility_file h = obj.get();
  files().emplace(h, std::move(obj));
  session::current().on_step_end([h] {
    if (live(h) != nullptr) ufile_close(h, 1);
  });
  *handle = h;
  return 0;
}

int32_t ufile_write(host_utility_file handle, const void* buffer, int64_t bytes) {
  host_utility_file_object* f = live(handle);
  if (f == nullptr || bytes < 0 || (bytes > 0 && buffer == nullptr)) return kStatusInvalidArgument;
  if (bytes == 0) return 0;
  if (!switch_to(*f, host_utility_file_object::writing) ||
      std::fwrite(buffer, 1, static_cast<size_t>(bytes), f->file) != static_cast<size_t>(bytes)) {
    log_io("written", std::strerror(errno));
    std::clearerr(f->file);
    f->last = host_utility_file_object::none;
    return kStatusUfileIo;
  }
  f->position += bytes;
  if (f->position > f->size) f->size = f->position;
  return 0;
}

int32_t ufile_read(host_utility_file handle, void* buffer, int64_t bytes) {
  host_utility_file_object* f = live(handle);
  if (f == nullptr || bytes < 0 || (bytes > 0 && buffer == nullptr)) return kStatusInvalidArgument;
  int64_t available = f->size - f->position;
  int64_t want = bytes < available ? bytes : available;
  if (want > 0) {
    if (!switch_to(*f, host_utility_file_object::reading) ||
        std::fread(buffer, 1, static_cast<size_t>(want), f->file) != static_cast<size_t>(want)) {
      log_io("read", std::strerror(errno));
      std::clearerr(f->file);
      f->last = host_utility_file_object::none;
      return kStatusUfileIo;
    }
    f->position += want;
  }
  if (want < bytes) {
    std::memset(static_cast<char*>(buffer) + want, 0, static_cast<size_t>(bytes - want));
    return kStatusUfileEndOfData;
  }
  return 0;
}

int32_t ufile_rewind(host_utility_file handle, int32_t mode) {
  if (mode != 0) return kStatusInvalidArgument;
  return ufile_seek(handle, 0.0);
}

int32_t ufile_seek(host_utility_file handle, double position) {
  host_utility_file_object* f = live(handle);
  if (f == nullptr || !(position >= 0) || position != std::floor(position) ||
      position > static_cast<double>(f->size))
    return kStatusInvalidArgument;
  int64_t p = static_cast<int64_t>(position);
  if (std::fseek(f->file, static_cast<long>(p), SEEK_SET) != 0) {
    log_io("positioned", std::strerror(errno));
    return kStatusUfileIo;
  }
  f->position = p;
  f->last = host_utility_file_object::none;
  return 0;
}

int32_t ufile_tell(host_utility_file handle, double* position) {
  host_utility_file_object* f = live(handle);
  if (f == nullptr || position == nullptr) return kStatusInvalidArgument;
  *position = static_cast<double>(f->position);
  return 0;
}

int32_t ufile_close(host_utility_file handle, int32_t) {
  auto it = files().find(handle);
  if (it == files().end()) return kStatusInvalidArgument;
  std::fclose(it->second->file);
  files().erase(it);
  return 0;
}

int64_t ufile_remaining(host_utility_file handle) {
  host_utility_file_object* f = live(handle);
  return f == nullptr ? -1 : f->size - f->position;
}

std::size_t open_utility_files() { return files().size(); }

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
