// Template-driven graphs: the plot data go to the host as phantom data objects
// (filled like tables, never shown) and the host renders a named graph
// template over them with the graph's dynamic variables.
#pragma once
#include <cstddef>
#include <cstdint>

#include "frame/context.h"
#include "frame/output_writer.h"

// The phantoms of one graph, in the slots the render call hands over.
struct graph_data_sources {
  output_object* slots[4];
  int32_t count;
};

// Missing when either is missing, else the smaller (larger).
double min_or_missing(double a, double b);
double max_or_missing(double a, double b);

// Creates the phantom (class "data") and makes it the current data object.
int32_t phantom_create(proc_context* ctx, const char* name, const char* label);
// One bound column; descriptor is the response variable of a first column, else null.
int32_t phantom_add_column(proc_context* ctx, int32_t type, const char* name, host_text label, int32_t length,
                           const char* column_template, void* buffer, const host_variable_info* descriptor);
// Outputs the current data object under the phantom template into a slot.
void phantom_begin_output(proc_context* ctx, output_object** slot);
int32_t phantom_add_row(proc_context* ctx);
// Ends the rows and the output of the current data object.
int32_t phantom_end(proc_context* ctx);

// Dynamic-variable pairs of a render call.
void dynamic_text(out_args* a, const char* name, host_text value);
void dynamic_i32(out_args* a, const char* name, int32_t value);
void dynamic_f64(out_args* a, const char* name, double value);

// The fixed arguments of a render call: name, labels, template, the data
// sources and, when with_inset, the inset pairs (count 0 without an array).
void render_call_head(out_args* a, const char* name, host_text label, host_text label2, const char* template_name,
                      graph_data_sources* sources, bool with_inset, out_arg* inset, int32_t inset_count);
// Opens the output group that holds the pages of panels (in
// ctx->output_group): 0 or the host's negative status.
int32_t open_page_group(proc_context* ctx, const char* name, host_text label);

// Writes that the ANNOTATE= data (when given) are not drawn: only device
// graphs draw them.
void note_annotate_not_drawn(bool given);

// The plot statements that draw template graphs.
enum template_statement : uint8_t { TEMPLATE_PROBPLOT, TEMPLATE_RPLOT, TEMPLATE_MCFPLOT };
// Writes one note for the current statement (not again in later BY groups)
// naming the options it gives that the template graph has no form for;
// cenbin and ccenbin: those two are in force.
void note_options_not_followed(proc_context* ctx, template_statement kind, bool cenbin, bool ccenbin);

// CENBIN has no template form: while a template graph is built its censored
// lifetimes are marked one by one instead (the note names CENBIN), so that
// censoring is never left out of the graph altogether.
struct censor_marks_for_bins {
  uint8_t& marks;
  uint8_t saved;
  censor_marks_for_bins(uint8_t& censor_marks, bool bins) : marks(censor_marks), saved(censor_marks) {
    if (bins) marks = 1;
  }
  ~censor_marks_for_bins() { marks = saved; }
  censor_marks_for_bins(const censor_marks_for_bins&) = delete;
  censor_marks_for_bins& operator=(const censor_marks_for_bins&) = delete;
};

// Blank buffers (statement pool) for a graph's group texts: group, group1 and
// group2 of *size bytes, the overlay text of *overlay_size; 0 or 1016.
int32_t make_group_texts(proc_context* ctx, char** group, char** group1, char** group2, int32_t* size, char** overlay,
                         int32_t* overlay_size);
// The same for a phantom's buffers of those names.
template <class Buffers>
int32_t make_group_texts(proc_context* ctx, Buffers* b) {
  return make_group_texts(ctx, &b->group, &b->group1, &b->group2, &b->group_size, &b->overlay_group, &b->overlay_size);
}
// A group column's buffer of `width` blanks holding a level's label (its
// shown bytes, left-aligned).
void put_level(char* field, int32_t width, const char* level, int32_t length);
// The overlay text of a cell: "row  column", both labels.
void overlay_two(char* field, int32_t width, const char* row_level, int32_t row_length, const char* column_level,
                 int32_t column_length);
// A phantom's group texts of cell (r, c): its two levels and their overlay text.
template <class Buffers>
void put_cell_levels(const proc_context* ctx, Buffers* b, int32_t r, int32_t c) {
  const char* row = ctx->row_level_names[r];
  const char* column = ctx->column_level_names[c];
  const int32_t rn = ctx->row_level_lengths[r], cn = ctx->column_level_lengths[c];
  put_level(b->group1, b->group_size, row, rn);
  put_level(b->group2, b->group_size, column, cn);
  overlay_two(b->overlay_group, b->overlay_size, row, rn, column, cn);
}
