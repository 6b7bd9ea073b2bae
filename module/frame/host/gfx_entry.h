// Device-graphics catalogue entries, heading lines and legends as the plot
// code calls them (HV_GFX).
#pragma once
#include <cstdint>

#include "frame/host/gfx.h"

// Drives the catalogue side of a plot: open a catalogue, make an entry in it, open and end that
// entry, and draw titles and legends. The handle stored by the first call is what the new-entry
// call takes as its catalogue, and the entry it stores is what the open call takes. The wrappers
// keep no state, so the caller carries these pointers from step to step and tests each status.
inline int32_t host_gfx_open_catalog(void* unused, const char* libref8, const gfx_name_ref* catalog, void** handle,
                                     int32_t four, int32_t one) {
  return ZEB_GFX_CALL(GFX_OPEN_CATALOG, fn_gfx_open_catalog)(unused, libref8, catalog, handle, four, one);
}
// Two name arguments stand together with opposite roles: entry_name8 is writable, name8 is const.
// The label call later takes an entry_name8 as input, so keep that buffer. The by-lines pointer
// and by_count describe one list and have to agree.
inline int32_t host_gfx_new_entry(void* unused, int32_t size, void* catalog, void** entry, char* entry_name8,
                                  const char* name8, const gfx_long_name* long_name, const char* description256,
                                  int32_t one, int32_t name_given, int32_t zero, const host_text* by_lines,
                                  int32_t by_count) {
  return ZEB_GFX_CALL(GFX_NEW_ENTRY, fn_gfx_new_entry)(unused, size, catalog, entry, entry_name8, name8, long_name,
                                                       description256, one, name_given, zero, by_lines, by_count);
}
inline int32_t host_gfx_open_entry(void* unused, void* entry) {
  return ZEB_GFX_CALL(GFX_OPEN_ENTRY, fn_gfx_open_entry)(unused, entry);
}
// Takes the address of entry pointers, not the entry itself as host_gfx_open_entry does. Since
// void* converts to void** only with a cast, a mix-up is a compile error.
inline int32_t host_gfx_end_entry(void* unused, void** entry_pair, int32_t zero) {
  return ZEB_GFX_CALL(GFX_END_ENTRY, fn_gfx_end_entry)(unused, entry_pair, zero);
}
inline int32_t host_gfx_set_entry_label(const char* entry_name8, host_text description) {
  return ZEB_GFX_CALL(GFX_SET_ENTRY_LABEL, fn_gfx_set_entry_label)(entry_name8, description);
}
inline int32_t host_gfx_draw_titles(void* unused, const host_text* by_lines, int32_t by_count) {
  return ZEB_GFX_CALL(GFX_DRAW_TITLES, fn_gfx_draw_titles)(unused, by_lines, by_count);
}
// Here by_count comes before by_lines, the reverse of host_gfx_draw_titles. The viewport is
// writable and has no length, so the array size is up to the caller.
inline int32_t host_gfx_viewport_after_titles(void* unused, double* viewport, int32_t by_count,
                                              const host_text* by_lines) {
  return ZEB_GFX_CALL(GFX_VIEWPORT_AFTER_TITLES, fn_gfx_viewport_after_titles)(unused, viewport, by_count, by_lines);
}
// The legend is writable while the frame is const, so only the legend can be altered through these
// pointers.
inline int32_t host_gfx_draw_legend(void* unused, gfx_legend* legend, const gfx_plot_frame* frame) {
  return ZEB_GFX_CALL(GFX_DRAW_LEGEND, fn_gfx_draw_legend)(unused, legend, frame);
}
inline int32_t host_resolve_legend_name(const char* name8) {
  return ZEB_GFX_CALL(GFX_RESOLVE_LEGEND_NAME, fn_gfx_resolve_legend_name)(name8);
}
