// A step run in this process with the drawing calls of its device graphs
// recorded as the module made them, graph by graph: lines, polylines, marker
// batches and texts in graph units. The display list merges and compacts what
// it records; tests of where a module routine draws look at the calls.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "abi/gfx.h"
#include "support/step_in_process.h"

namespace testing_support {

// Each call has its place in the graph's order of drawing (`seq`).
struct drawn_line {
  double x1, y1, x2, y2;
  int32_t line_type, color;
  int seq;
};
struct drawn_polyline {
  std::vector<double> xy;  // (x, y) pairs
  int32_t line_type, color;
  int seq;
};
struct drawn_markers {
  std::vector<double> xy;  // (x, y) pairs
  int seq;
  size_t count() const { return xy.size() / 2; }
};
struct drawn_text {
  std::string text;
  double x, y;
  int32_t placement;
  int seq;
};
struct drawn_graph {
  std::vector<drawn_line> lines;
  std::vector<drawn_polyline> polylines;
  std::vector<drawn_markers> markers;  // one per batch
  std::vector<drawn_text> texts;
  int calls = 0;
  bool has_text(const std::string& t) const {
    for (const drawn_text& d : texts)
      if (d.text == t) return true;
    return false;
  }
  const drawn_text* text(const std::string& t) const {
    for (const drawn_text& d : texts)
      if (d.text == t) return &d;
    return nullptr;
  }
  // The text drawn right after `label` (an inset's value follows its label).
  std::string after(const std::string& label) const {
    for (size_t i = 0; i + 1 < texts.size(); ++i)
      if (texts[i].text == label) return texts[i + 1].text;
    return {};
  }
};

struct watched_step {
  step_result result;
  std::vector<drawn_graph> graphs;  // the ended ones, in order
};

namespace watched_detail {

struct recorder {
  std::vector<drawn_graph> ended;
  drawn_graph current;
  hostabi::fn_gfx_draw_line line = nullptr;
  hostabi::fn_gfx_draw_polyline polyline = nullptr;
  hostabi::fn_gfx_draw_markers markers = nullptr;
  hostabi::fn_gfx_draw_text text = nullptr;
  hostabi::fn_gfx_end_entry end = nullptr;
};

inline recorder& rec() {
  static recorder r;
  return r;
}

inline int32_t on_line(void* u, double x1, double y1, double x2, double y2, int32_t type, int32_t color) {
  rec().current.lines.push_back({x1, y1, x2, y2, type, color, rec().current.calls++});
  return rec().line(u, x1, y1, x2, y2, type, color);
}
inline int32_t on_polyline(void* u, const gfx_polyline* p, int32_t color, const gfx_clip_rect* clip) {
  rec().current.polylines.push_back(
      {std::vector<double>(p->points, p->points + 2 * p->count), p->line_type, color, rec().current.calls++});
  return rec().polyline(u, p, color, clip);
}
inline int32_t on_markers(void* u, const gfx_marker_batch* b, int32_t color, const gfx_clip_rect* clip) {
  rec().current.markers.push_back({std::vector<double>(b->points, b->points + 2 * b->count), rec().current.calls++});
  return rec().markers(u, b, color, clip);
}
inline int32_t on_text(gfx_text_block* b) {
  std::string t(b->text != nullptr ? b->text : "", b->text != nullptr && b->length > 0 ? size_t(b->length) : 0);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  rec().current.texts.push_back({t, b->x, b->y, b->placement, rec().current.calls++});
  return rec().text(b);
}
inline int32_t on_end(void* u, void** pair, int32_t zero) {
  rec().ended.push_back(std::move(rec().current));
  rec().current = {};
  return rec().end(u, pair, zero);
}

template <class P>
void swap_in(void** v, int32_t slot, P* saved, P mine) {
  *saved = reinterpret_cast<P>(v[slot]);
  v[slot] = reinterpret_cast<void*>(mine);
}

}  // namespace watched_detail

// `data`: member name -> CSV text, in WORK; `step`: the whole step.
inline watched_step run_watched_step(const std::map<std::string, std::string>& data, const std::string& step,
                                     std::vector<std::string> options = {}) {
  using namespace watched_detail;
  rec() = recorder{};
  step_setup setup;
  setup.options = std::move(options);
  setup.patch = [](host_interface* iface) {
    void** v = iface->vectors[hostabi::HV_GFX];
    recorder& r = rec();
    swap_in(v, hostabi::GFX_DRAW_LINE, &r.line, on_line);
    swap_in(v, hostabi::GFX_DRAW_POLYLINE, &r.polyline, on_polyline);
    swap_in(v, hostabi::GFX_DRAW_MARKERS, &r.markers, on_markers);
    swap_in(v, hostabi::GFX_DRAW_TEXT, &r.text, on_text);
    swap_in(v, hostabi::GFX_END_ENTRY, &r.end, on_end);
  };
  watched_step out;
  out.result = run_step_in_process(data, step, setup);
  out.graphs = std::move(rec().ended);
  rec() = recorder{};
  return out;
}

}  // namespace testing_support
