// Where the kernel-extension object comes from: host/kernel registers it from
// a static initialiser; a host built without that part hands the module an
// empty object, and the module then runs everything on its own thread.
#pragma once
#include "abi/kernel.h"

namespace host {

void register_kernel_extension(const host_kernel_ext* ext);
// The registered object, or null.
const host_kernel_ext* registered_kernel_extension();

}  // namespace host
