/*
 * Keeps one process-wide pointer to the kernel extension; a later registration replaces an earlier
 * one.
 */
#include "host/core/kernel_slot.h"

namespace host {
namespace {
// A local static is ready even when another file's static initialiser registers first.
const host_kernel_ext*& slot() {
  static const host_kernel_ext* ext = nullptr;
  return ext;
}
}  // namespace

void register_kernel_extension(const host_kernel_ext* ext) { slot() = ext; }
const host_kernel_ext* registered_kernel_extension() { return slot(); }

}  // namespace host
