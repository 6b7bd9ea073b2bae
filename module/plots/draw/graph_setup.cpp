/*
 * Prepares one output destination for drawing and wraps each graph in a catalog entry.
 * plot_open_device_graph loads the graphics modules, opens the catalog and computes the viewport;
 * plot_begin_graph_entry, the titles and plot_end_graph_entry then follow for a graph. They share
 * the plot's graph record, which carries the catalog, BY lines, description and entry name from
 * one step to the next. A registration with its options already fetched must be in place before
 * the first call.
 */
#include "plots/draw/graph_setup.h"

#include <cstring>

#include "frame/context.h"
#include "frame/host/core.h"
#include "frame/host/data.h"
#include "frame/host/gfx_entry.h"
#include "frame/statement.h"
#include "plots/draw/registration.h"
#include "util/text.h"

namespace {

constexpr int32_t kOptionGoutLibrary = 4;
constexpr int32_t kOptionGoutCatalog = 5;
constexpr int32_t kOptionDescription = 26;
constexpr int32_t kOptionName = 28;

void* session_name_table() {
  host_state* st = g_module.host->state;
  return st == nullptr ? nullptr : st->name_table;
}

const option_slot* given_slot(const statement_node* node, int32_t id) {
  // A slot that exists but was not given counts as absent, so callers need a single null test.
  const option_slot* s = statement_slot(node, id);
  return s != nullptr && s->given ? s : nullptr;
}

// A text option's characters and length; null when it was not given.
const char* option_text(const statement_node* node, int32_t id, int32_t* length) {
  // For a text option the slot's count is the number of characters; the text must be used with
  // that length, not as a terminated string.
  const option_slot* s = given_slot(node, id);
  if (s == nullptr || s->list == nullptr) return nullptr;
  *length = s->value.count < 0 ? 0 : s->value.count;
  return static_cast<const char*>(s->list);
}

}  // namespace

// Answers 0 when the viewport is ready, kSkipDestination when this destination gets no graph, and
// otherwise an error status. The error exits also clear device_graphics_open; the skip leaves it
// alone.
int32_t plot_open_device_graph(proc_context* ctx) {
  graph_setup& g = ctx->plot.graph;
  graph_registration* r = g.registration;
  gfx_destination_entry* d = destination_at(r->destinations, r->destination_index);
  if (d == nullptr || r->options == nullptr) {
    ctx->device_graphics_open = 0;
    return 1;
  }
  r->destination_key = destination_key_text(d->name, d->name_length);

  char libref[8];
  std::memset(libref, ' ', 8);
  // The default target is GSEG with a blank libref. It stands when registration is off, and for
  // the first destination when no output library is given.
  const char* catalog = "GSEG";
  int32_t catalog_length = 4;
  if (!r->no_registration) {
    // Upper case first, since the comparison with DOCUMENT below is exact.
    host_upcase_text(d->name, d->name_length);
    const bool later = r->destination_index > 0;
    if (later && d->name_length == 8 && std::memcmp(d->name, "DOCUMENT", 8) == 0) return kSkipDestination;
    const statement_node* proc = ctx->proc_statement;
    const option_slot* lib = given_slot(proc, kOptionGoutLibrary);
    const option_slot* cat = given_slot(proc, kOptionGoutCatalog);
    // A given library applies to every destination. The catalog option is read just together with
    // it; a library alone keeps GSEG.
    if (lib != nullptr) {
      std::memcpy(libref, lib->value.name, 8);
      if (cat != nullptr) {
        catalog = cat->value.name;
        catalog_length = trimmed_length(catalog, 8);
      }
    } else if (later) {
      // Without a given library, a later destination writes to a catalog named after itself, cut
      // to 32 characters. The name is copied into the registration because `catalog` is still
      // needed when the catalog is opened below.
      int32_t n = d->name_length > 32 ? 32 : d->name_length;
      std::memcpy(r->destination_name, d->name, static_cast<size_t>(n));
      r->destination_name_length = static_cast<int16_t>(n);
      catalog = r->destination_name;
      catalog_length = n;
    }
    take_destination_settings(r->options, d);
    std::memcpy(r->libref, libref, 8);
    r->catalog_length = static_cast<int16_t>(catalog_length);
    std::memcpy(r->catalog, catalog, static_cast<size_t>(catalog_length));
    // Cleared before the modules load so that the bit read afterwards reflects this load and not
    // the previous destination. When it is set, plot_finish_graphs leaves the submitting to the
    // host.
    r->options->flags &= static_cast<uint8_t>(~0x08);
  }

  int32_t rc = load_graphics_modules(r->options, 0, 0);
  if (rc != 0) {
    if (rc == 1) {
      host_log_message(510, 7);
    } else {
      host_log_message(510, 8);
      host_log_message(510, 9);
    }
    ctx->device_graphics_open = 0;
    return rc;
  }
  r->host_registers = r->options->flags & 0x08;

  // A missing annotate module is not fatal: the messages are logged, annotation is switched off
  // and the graph goes on.
  if (ctx->annotate_given && host_load_module(0x40075, "ZEBXGANO", 1) != 0) {
    host_log_message(129, 53, "ZEBXGANO");
    host_log_message(510, 679);
    ctx->annotate_given = 0;
  }

  g.context = host_gfx_get_context(session_name_table(), g_module.host->state);
  plot_layout* l = ctx->plot_layout_record;
  l->graphics_context = g.context;
  if (g.context == nullptr || g.context->state == nullptr) {
    ctx->device_graphics_open = 0;
    return 1;
  }
  g.context->state->data_set = ctx->input_data_set;

  gfx_name_ref name{};
  name.length = name.length2 = static_cast<int16_t>(catalog_length);
  name.chars = catalog;
  g.catalog = nullptr;
  rc = host_gfx_open_catalog(nullptr, libref, &name, &g.catalog, 4, 1);
  if (rc != 0) {
    ctx->device_graphics_open = 0;
    return rc;
  }
  l->graph_catalogue = g.catalog;

  // The viewport comes from the BY group's pool, so it has no free of its own and must not be used
  // after that pool is gone.
  auto* viewport = static_cast<gfx_viewport*>(pool_allocate(ctx->by_group_pool, sizeof(gfx_viewport), 0x3004));
  if (viewport == nullptr) {
    host_report_no_memory(sizeof(gfx_viewport));
    ctx->device_graphics_open = 0;
    return 1016;
  }
  l->viewport = viewport;
  g.by_lines = nullptr;
  g.by_count = 0;
  if (ctx->by_variable_count > 0) {
    int32_t n = host_ds_get_by_lines(ctx->input_data_set, &g.by_lines);
    // The count is forced to 0 when the lines are missing, so count and pointer can be passed on
    // together.
    g.by_count = n > 0 && g.by_lines != nullptr ? n : 0;
  }
  // The host fills the corners through a pointer to the first one, so the order of the viewport's
  // fields matters.
  double* v = &viewport->x0;
  host_gfx_viewport_after_titles(nullptr, v, g.by_count, g.by_lines);

  // One character cell in from every side that is not the area's edge; the
  // bottom always, for the tick labels' descenders.
  const double cw = g.context->state->cell_width, ch = g.context->state->cell_height;
  // With a cell height of 2, a top of 90 becomes 88 and a bottom of 0 becomes 2, while a left edge
  // at 0 and a right edge at 100 stay.
  if (viewport->x0 != 0) viewport->x0 += cw;
  if (viewport->x1 != 100) viewport->x1 -= cw;
  if (viewport->y1 != 100) viewport->y1 -= ch;
  viewport->y0 += ch;
  g.viewport[0] = viewport->x0;
  g.viewport[1] = viewport->y0;
  g.viewport[2] = viewport->x1;
  g.viewport[3] = viewport->y1;
  return 0;
}

void* plot_begin_graph_entry(proc_context* ctx, char* entry_name8) {
  graph_setup& g = ctx->plot.graph;
  graph_registration* r = g.registration;
  const statement_node* st = ctx->current_statement;

  char name8[8];
  std::memset(name8, ' ', 8);
  gfx_long_name long_name{};
  int32_t name_given = 0;
  int32_t length = 0;
  if (const char* text = option_text(st, kOptionName, &length)) {
    if (length > static_cast<int32_t>(sizeof long_name.chars)) length = sizeof long_name.chars;
    // A name over eight characters is kept twice: LIFETIMES2 goes whole into the long name and as
    // LIFETIME into name8. A shorter one leaves the long name's length at 0 and is padded with
    // blanks.
    if (length > 8) {
      long_name.length = static_cast<int16_t>(length);
      std::memcpy(long_name.chars, text, static_cast<size_t>(length));
    }
    copy_blank_padded(text, length > 8 ? 8 : length, name8, 8);
    name_given = 1;
  } else {
    // Without a NAME option the name comes from a message, and name_given stays 0 to tell the host
    // so.
    host_format_message(name8, 8, 510, 37);
  }
  r->graph_name = host_text_from_chars(name8, 8);

  char description[256];
  std::memset(description, ' ', sizeof description);
  if (const char* text = option_text(st, kOptionDescription, &length)) {
    // The description field holds 256 characters, so longer text is cut before both copies are
    // made.
    if (length > 256) length = 256;
    std::memcpy(description, text, static_cast<size_t>(length));
    g.description = host_text_from_chars(text, length);
  } else {
    uint32_t number = ctx->plot_kind == PLOT_KIND_PROBPLOT ? 546
                      : ctx->plot_kind == PLOT_KIND_MCFPLOT ? 547
                      : ctx->plot_kind == PLOT_KIND_RPLOT   ? 548
                                                            : 0;
    if (number != 0) {
      g.description = host_text_from_message(510, number);
      host_format_message(description, sizeof description, 510, number);
    } else if (g.description != nullptr) {
      // Any other kind keeps the description of the graph before.
      const char* chars = nullptr;
      int32_t n = host_text_chars(g.description, &chars);
      if (n > 0 && chars != nullptr) std::memcpy(description, chars, static_cast<size_t>(n > 256 ? 256 : n));
    }
  }

  void* entry = nullptr;
  host_gfx_new_entry(nullptr, 256, g.catalog, &entry, entry_name8, name8, &long_name, description, 1, name_given, 0,
                     g.by_lines, g.by_count);
  host_gfx_open_entry(nullptr, entry);
  r->description = g.description;
  // The entry name is copied after the entry is created, since that call receives the caller's
  // buffer to fill.
  std::memcpy(r->entry_name, entry_name8, 8);
  std::memcpy(g.entry_name, entry_name8, 8);
  return entry;
}

int32_t plot_draw_graph_titles(proc_context* ctx) {
  const graph_setup& g = ctx->plot.graph;
  // These are the same BY lines the viewport was measured with, so the titles fit the space left
  // for them.
  return host_gfx_draw_titles(nullptr, g.by_lines, g.by_count);
}

int32_t plot_end_graph_entry(proc_context* ctx, void* entry, const char* entry_name8) {
  graph_setup& g = ctx->plot.graph;
  void* pair[2] = {entry, nullptr};
  // An answer of 1 stops here, so an entry that failed to close is neither labelled nor
  // registered.
  if (host_gfx_end_entry(nullptr, pair, 0) == 1) {
    host_log_message(510, 39);
    return 1;
  }
  // The label uses the description set by plot_begin_graph_entry, so the two calls must come in
  // pairs.
  host_gfx_set_entry_label(entry_name8, g.description);
  if (!g.registration->no_registration) return register_graph_entry(g.registration);
  return 0;
}
