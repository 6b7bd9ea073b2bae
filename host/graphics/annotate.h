// The annotate interpreter: drawing instructions held in a data set, one per
// observation, drawn on the current entry. It reads only the data set it is
// given and opens nothing that the data names.
//
// Variables (all optional but FUNCTION, X and Y): FUNCTION (LABEL, MOVE, DRAW,
// SYMBOL, POLY, POLYCONT, BAR), X, Y, XSYS, YSYS ("1" percent of the data
// area, "2" axis units, "3" percent of the graphics area; "2" when absent),
// TEXT, COLOR, SIZE (character cells, 1 when missing), STYLE (the font of a
// label, or SOLID/EMPTY for a polygon or bar), POSITION ("1" to "9": the
// columns of a keypad row end at, centre on, start at the point; the rows
// put the text above, on and below it; "5" when absent), LINE (line type)
// and ANGLE (degrees). XSYS, YSYS and POSITION may be character or numeric
// columns: a CSV file gives bare digits as numbers.
#pragma once
#include <array>
#include <optional>
#include <string>

#include "host/graphics/display_list.h"

namespace host::data {
class data_set;
}

namespace host::graphics {

// Where axis units fall on the graph: the data area in graph units and the
// axis range it shows.
struct annotate_frame {
  double x0 = 0, y0 = 0, x1 = 100, y1 = 100;
  double x_min = 0, x_max = 100, y_min = 0, y_max = 100;
  // The graph's own area (x0, y0, x1, y1): nothing is drawn outside it.
  std::optional<std::array<double, 4>> bounds;
};

struct annotate_result {
  int drawn = 0;    // observations that drew something
  int skipped = 0;  // observations with missing or unknown values
  std::string error;  // set when the data set cannot be used at all
};

annotate_result draw_annotate(display_list& dl, color_table& colors, const data::data_set& ds,
                              const annotate_frame& frame);

}  // namespace host::graphics
