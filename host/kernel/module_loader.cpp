#include "host/kernel/module_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "host/core/sanitizers.h"

namespace host {
namespace {

// The module's libraries are searched before the program's for their own
// symbols: its BLAS alone makes some 14,000 references to itself, each of which
// would otherwise be looked up in every library of the program first, half of
// a short run's start-up. Of the C library's data that the program holds copies
// of, they read only the stream pointers stdin, stdout and stderr, which are
// never assigned, so they see the same either way. The sanitizers' runtimes
// must see every call, and refuse it.
constexpr int kOwnSymbolsFirst =
    DURVO_ADDRESS_SANITIZER || DURVO_THREAD_SANITIZER || DURVO_MEMORY_SANITIZER ? 0 : RTLD_DEEPBIND;

}  // namespace

loaded_module::~loaded_module() {
  if (handle_ != nullptr) dlclose(handle_);
}

std::string module_path() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Without our own folder there is no fixed path; a bare name would be looked
  // up on the linker's search path, which the user controls.
  if (ec || !exe.is_absolute()) return std::string();
  return (exe.parent_path() / "zebdurvo.so").string();
}

std::string loaded_module::load(const std::string& path, host_interface* interface) {
  if (path.empty()) return "the folder of the durvo program cannot be read, so the module has no fixed path";
  if (path.front() != '/') return "the module is loaded only from an absolute path, not " + path;
  // The module's matrices are parameter-sized: BLAS worker threads, made when the library
  // loads, would only spin in sched_yield and double a large fit's CPU time. A user's own
  // setting is kept.
  setenv("OPENBLAS_NUM_THREADS", "1", 0);
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | kOwnSymbolsFirst);
  if (handle_ == nullptr) {
    const char* e = dlerror();
    return e != nullptr ? e : "dlopen failed";
  }
  auto entry = reinterpret_cast<pwl_main_fn>(dlsym(handle_, "pwl_main"));
  if (entry == nullptr) return "the library has no entry point pwl_main";
  image_ = entry(interface, handle_);
  if (image_ == nullptr || std::strncmp(image_->marker, "ZEB_Image_Information=", 24) != 0 ||
      image_->magic != kImageMagic)
    return "the library's image information is not valid";
  if (image_->module_list == nullptr || image_->module_list[0] == nullptr) return "the library names no module";
  record_ = image_->module_list[0];
  if (std::strncmp(record_->name, "zebdurvo", sizeof record_->name) != 0 || record_->main == nullptr)
    return "the library is not the zebdurvo module";
  return std::string();
}

}  // namespace host
