// Writes an HTML report with two device graphs (and their SVG files beside
// it), for opening in a browser: graph_report_sample OUT_FOLDER [DEVICE].
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "host/core/atomic_file.h"
#include "host/core/session.h"
#include "host/graphics/service.h"
#include "host/output/document.h"
#include "host/output/render.h"

namespace hg = host::graphics;

namespace {

void draw(hg::display_list& dl, int kind) {
  hg::stroke axis;
  dl.draw_titles({"Two graphs <&> \"quoted\""}, {"lot='A'"}, {}, 4);
  dl.box(12, 12, 92, 80, &axis, nullptr);
  hg::text_run t;
  t.height = 3.5;
  t.text = kind == 0 ? "Hours" : "Stress";
  t.x = 52;
  t.y = 3;
  t.place = hg::anchor::center;
  dl.text(t);
  t.text = "Percent";
  t.angle = 90;
  t.x = 6;
  t.y = 46;
  dl.text(t);
  dl.push_clip({12, 12, 92, 80, false});
  std::vector<hg::point> line;
  hg::marker_run m;
  m.color = {0.0, 0.2, 0.8};
  m.shape = kind == 0 ? hg::marker_shape::circle : hg::marker_shape::triangle;
  m.size = 2;
  for (int i = 0; i <= 20; ++i) {
    double x = 12 + 4 * i;
    double y = kind == 0 ? 14 + 3.2 * i : 14 + 64 * (1 - std::exp(-i / 6.0));
    line.push_back({x, y});
    if (i % 3 == 0) m.points.push_back({x, y + (i % 2 ? 2 : -2)});
  }
  hg::stroke fit;
  fit.color = {0.8, 0, 0};
  fit.width = 1.5;
  dl.polyline(line, fit);
  dl.markers(m);
  dl.pop_clip();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: graph_report_sample OUT_FOLDER [svg|png|pdf]\n");
    return 2;
  }
  if (argc == 3 && !host::session::current().opts().set(std::string("DEVICE=") + argv[2]).empty()) return 2;
  std::filesystem::path out = argv[1];
  std::filesystem::create_directories(out);
  host::session::current().settings().out_dir = out.string();
  host::step_info step;
  step.index = 1;
  host::session::current().begin_step(step);
  for (int k = 0; k < 2; ++k) {
    hg::open_entry& e = hg::begin_entry("WORK", "GSEG", k == 0 ? "PROB" : "RELATION",
                                        k == 0 ? "Probability plot of 'fans' <&>" : "Relation plot", {});
    draw(e.list, k);
    if (hg::end_current_entry() != 0) return 1;
  }
  // As a run ends: the graphs rendered and written behind are in place before
  // the report names them and before the process, and cairo's caches, go.
  host::wait_for_files_behind();
  std::ofstream(out / "report.html") << host::output::render_html(host::output::current_document(), "report", out);
  return 0;
}
