// The module's globals: written only by pwl_main, read everywhere.
#pragma once
#include <cstdint>

#include "abi/interface.h"

struct module_globals {
  host_interface* host;
  void* module_handle;
  int32_t host_setting_copy;
  void* kernel_ext;
};

extern module_globals g_module;
