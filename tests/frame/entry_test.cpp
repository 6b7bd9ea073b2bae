/*
 * Checks the module entry from two sides: through the built shared library, found with dlopen and
 * dlsym, and through pwl_main called directly. The first side covers the exported symbols and the
 * contents of the returned record. The second covers g_module, which a call fills from the host
 * interface and handle it is given. Both call the entry with two separate hosts and expect the
 * same record back.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frame/step/entry.h"
#include "frame/host/globals.h"
#include "host/core/interface.h"
#include "host/core/session.h"

namespace {

const std::string kModulePath = std::string(DURVO_BUILD_DIR "/zebdurvo.so");

TEST(ModuleEntry, LoadedLibraryAnswersWithItsRecord) {
  // RTLD_NOW binds every function at load, so an unresolved one fails here with dlerror's text and
  // not at a later call.
  void* lib = dlopen(kModulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  using entry_fn = image_info_record* (*)(host_interface*, void*);
  auto entry = reinterpret_cast<entry_fn>(dlsym(lib, "pwl_main"));
  ASSERT_NE(entry, nullptr);
  // Nothing but the entry and its two hooks is exported.
  EXPECT_EQ(dlsym(lib, "procedure_main"), nullptr);
  EXPECT_EQ(dlsym(lib, "g_module"), nullptr);
  ASSERT_NE(dlsym(lib, "pwl_hook_init"), nullptr);
  ASSERT_NE(dlsym(lib, "pwl_hook_term"), nullptr);
  reinterpret_cast<void (*)()>(dlsym(lib, "pwl_hook_init"))();
  reinterpret_cast<void (*)()>(dlsym(lib, "pwl_hook_term"))();

  host::interface_owner first, second;
  image_info_record* r1 = entry(first.get(), &first);
  image_info_record* r2 = entry(second.get(), &second);
  ASSERT_NE(r1, nullptr);
  EXPECT_EQ(r1, r2);
  EXPECT_STREQ(r1->marker, "ZEB_Image_Information=");
  EXPECT_EQ(r1->magic, 0xb0bdebedu);
  EXPECT_EQ(r1->version, 8u);
  EXPECT_STREQ(r1->level, "001");
  ASSERT_EQ(r1->module_list, r1->modules);
  ASSERT_NE(r1->modules[0], nullptr);
  EXPECT_EQ(r1->modules[1], nullptr);
  const module_record* m = r1->modules[0];
  // The name may fill its field with no terminating null, so strnlen bounds the read.
  EXPECT_EQ(std::string(m->name, strnlen(m->name, sizeof m->name)), "zebdurvo");
  EXPECT_EQ(m->zero, 0);
  EXPECT_EQ(m->all_ones, 0xffff);
  EXPECT_EQ(m->size_a, 1024u);
  EXPECT_EQ(m->size_b, 1024u);
  EXPECT_EQ(m->field_24, 9683u);
  EXPECT_EQ(m->field_28, 0x20019dd6u);
  // The main function lives in the module itself.
  Dl_info info{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(m->main), &info), 0);
  Dl_info lib_info{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(entry), &lib_info), 0);
  // Equal load bases prove that main comes from the library and not from a copy in the test
  // program.
  EXPECT_EQ(info.dli_fbase, lib_info.dli_fbase);
  dlclose(lib);
}

TEST(ModuleEntry, SecondCallReplacesEveryGlobal) {
  host::interface_owner first, second;
  int handle1 = 0, handle2 = 0;
  image_info_record* r1 = pwl_main(first.get(), &handle1);
  EXPECT_EQ(g_module.host, first.get());
  EXPECT_EQ(g_module.module_handle, &handle1);
  EXPECT_EQ(g_module.kernel_ext, first.get()->kernel_ext);

  // A distinct setting value shows the copy is taken afresh.
  static const int32_t setting = 77;
  // Must precede the second call, which copies the value 77 behind this pointer.
  second.get()->settings->setting = &setting;
  image_info_record* r2 = pwl_main(second.get(), &handle2);
  EXPECT_EQ(r1, r2);
  EXPECT_EQ(g_module.host, second.get());
  EXPECT_EQ(g_module.module_handle, &handle2);
  EXPECT_EQ(g_module.kernel_ext, second.get()->kernel_ext);
  // Rules out two hosts sharing one kernel_ext, which would let the check above pass on a stale
  // value.
  EXPECT_NE(g_module.kernel_ext, first.get()->kernel_ext);
  EXPECT_EQ(g_module.host_setting_copy, 77);
}

}  // namespace
