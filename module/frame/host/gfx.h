// Device graphics as the module calls them (HV_GFX, HV_GMODULES).
#pragma once
#include <cstdint>

#include "abi/gfx.h"
#include "frame/host/call.h"

// Calls the host's device-graphics, module-loading and annotate routines, passing arguments and
// results straight through. Options and context are fetched for a name table and session, and the
// options then go to the device preparation. Each macro ties an entry number to a function type in
// its vector. They are left defined at the end because the drawing and catalogue-entry headers
// build their wrappers from them.
#define ZEB_GFX_CALL(entry, type) hostcall::routine<hostabi::type>(hostabi::HV_GFX, hostabi::entry)
// Same form as the macro above but for another vector; an entry given to the wrong macro would
// pick an unrelated routine without a compile error.
#define ZEB_GMOD_CALL(entry, type) hostcall::routine<hostabi::type>(hostabi::HV_GMODULES, hostabi::entry)

inline gfx_options* host_gfx_get_options(void* name_table, void* session) {
  return ZEB_GFX_CALL(GFX_GET_OPTIONS, fn_gfx_get_options)(name_table, session);
}
inline gfx_context* host_gfx_get_context(void* name_table, void* session) {
  return ZEB_GFX_CALL(GFX_GET_CONTEXT, fn_gfx_get_context)(name_table, session);
}
// The word is passed by address and writable, so the caller's own copy may change during the call.
inline int32_t host_gfx_device_module_init(uint64_t* word, int32_t mode) {
  return ZEB_GFX_CALL(GFX_DEVICE_MODULE_INIT, fn_gfx_device_module_init)(word, mode);
}
inline int32_t host_gfx_prepare_device(gfx_options* options) {
  return ZEB_GFX_CALL(GFX_PREPARE_DEVICE, fn_gfx_prepare_device)(options);
}
inline void host_gfx_library_found(int32_t code) { ZEB_GFX_CALL(GFX_LIBRARY_FOUND, fn_gfx_library_found)(code); }
inline int32_t host_gfx_terminate() { return ZEB_GFX_CALL(GFX_TERMINATE, fn_gfx_terminate)(); }
// The parameters one and two are ordinary arguments: nothing here supplies those values, so the
// caller does.
inline int32_t host_graphics_precheck(void* unused, int32_t one, int32_t two) {
  return ZEB_GFX_CALL(GFX_PRECHECK, fn_gfx_precheck)(unused, one, two);
}
inline gfx_output_state* host_get_output_state(void* unused) {
  return ZEB_GFX_CALL(GFX_GET_OUTPUT_STATE, fn_gfx_get_output_state)(unused);
}
// No length goes with name8, unlike the name in host_name_table_find, which carries one.
inline int32_t host_load_module(uint32_t code, const char* name8, int32_t mode) {
  return ZEB_GMOD_CALL(GMODULE_LOAD, fn_gmodule_load)(code, name8, mode);
}
inline int32_t host_name_table_find(void* name_table, const char* name, int32_t length, int32_t scope,
                                    host_name_entry** entry) {
  return ZEB_GMOD_CALL(GMODULE_NAME_TABLE_FIND, fn_name_table_find)(name_table, name, length, scope, entry);
}
// Written out in full because it uses a third vector, which neither macro covers.
inline int32_t host_annotate_draw(const gfx_annotate_request* request) {
  return hostcall::routine<hostabi::fn_annotate_draw>(hostabi::HV_ANNOTATE, hostabi::ANNOTATE_DRAW)(request);
}
