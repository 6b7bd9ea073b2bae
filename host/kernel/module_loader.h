// Loads the procedure module from its fixed place beside the durvo program.
#pragma once
#include <string>

#include "abi/interface.h"
#include "abi/image.h"

namespace host {

class loaded_module {
 public:
  loaded_module() = default;
  ~loaded_module();
  loaded_module(const loaded_module&) = delete;
  loaded_module& operator=(const loaded_module&) = delete;

  // Opens the library at path, calls pwl_main and checks the record it answers.
  // An empty string on success, else the reason.
  std::string load(const std::string& path, host_interface* interface);
  const module_record* record() const { return record_; }
  void run_step(void* a1, void* a2, void* a3, void* a4) const { record_->main(a1, a2, a3, a4); }

 private:
  void* handle_ = nullptr;
  const image_info_record* image_ = nullptr;
  const module_record* record_ = nullptr;
};

// The module's fixed path: zebdurvo.so in the folder of the running program.
std::string module_path();

}  // namespace host
