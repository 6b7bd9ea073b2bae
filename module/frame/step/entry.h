// Module entry: the exported routines.
#pragma once
#include "abi/image.h"

extern "C" {

__attribute__((visibility("default"))) image_info_record* pwl_main(host_interface* host, void* module_handle);
__attribute__((visibility("default"))) void pwl_hook_init(void);
__attribute__((visibility("default"))) void pwl_hook_term(void);

}  // extern "C"

// The procedure's main routine, called by the host once per step.
void procedure_main(void* arg1, void* arg2, void* arg3, void* arg4);
