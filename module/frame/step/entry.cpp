/*
 * Describes the module to the host and keeps the link back to it: pwl_main stores the host
 * interface in g_module and returns the static image record, whose module table leads to
 * procedure_main. Code that reaches the host through g_module needs that call first.
 */
#include "frame/step/entry.h"

#include "frame/host/globals.h"

namespace {

const module_record kModuleRecord = {
    0, 0xffff, 1024, 1024, "zebdurvo", &procedure_main, 3, 9683, 0x20019dd6u, 15,
};

image_info_record g_image_info = {
    "ZEB_Image_Information=",
    kImageMagic,
    8,
    "D1.0",
    "DURVOMATICS_1.0",
    "Dec 15 2026",
    g_image_info.modules,
    "Durvomatics life-data analysis module",
    "001",
    {&kModuleRecord, nullptr},
};

}  // namespace

extern "C" image_info_record* pwl_main(host_interface* host, void* module_handle) {
  g_module.host = host;
  g_module.module_handle = module_handle;
  g_module.host_setting_copy = 0;
  // Either pointer may be null; the copy then keeps the 0 set above.
  if (host->settings != nullptr && host->settings->setting != nullptr)
    g_module.host_setting_copy = *host->settings->setting;
  g_module.kernel_ext = host->kernel_ext;
  return &g_image_info;
}

extern "C" void pwl_hook_init(void) {}
extern "C" void pwl_hook_term(void) {}
