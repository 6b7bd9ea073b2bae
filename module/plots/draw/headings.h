// The level labels of panel plots in boxed strips above or beside each panel,
// and once per page the labels of the group variables in long strips along
// the top and the left of all panels.
#pragma once
#include <cstdint>

struct proc_context;

void draw_group_variable_headings(proc_context* ctx);
// `level` is the level's label: its shown bytes (length), left-aligned.
void draw_group_label_strip_top(proc_context* ctx, const char* level, int32_t length);
void draw_group_label_strip_side(proc_context* ctx, const char* level, int32_t length);
