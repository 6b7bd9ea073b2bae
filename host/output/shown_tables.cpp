#include <algorithm>
#include <cmath>

#include "host/core/number_text.h"
#include "host/core/parts.h"
#include "host/data/data_set.h"
#include "host/output/render.h"
#include "host/output/templates.h"

namespace host::output {

namespace {

constexpr size_t kSampleRows = 64;

bool is_text(column_type t) { return t == column_type::chars || t == column_type::text; }

using data::trimmed;

// A row that only separates blocks of rows: its numbers are all the
// underscore missing value and its texts are blank. It shows as a blank row.
bool is_separator_row(const table_item& t, const table_rows::row_ref& r) {
  bool any_number = false;
  for (size_t i = 0; i < t.columns.size() && i < r.size(); ++i) {
    const cell_ref c = r.ref(i);
    if (c.kind == cell_ref::text) {
      if (c.s.find_first_not_of(' ') != std::string_view::npos) return false;
    } else if (c.kind == cell_ref::f64) {
      if (missing_kind(c.d) != '_') return false;
      any_number = true;
    } else {
      return false;
    }
  }
  return any_number;
}

// What every row of a table needs to be formatted, fixed before the first.
struct row_formatting {
  const table_item& t;
  std::vector<size_t> keep, qualifiers;
  std::vector<cell_format> formats;
  size_t first_text = 0;  // the first shown text column, which carries the qualifiers
};

// Rows [from, to) of the table, formatted straight into the cells' one text;
// only a cell that takes qualifiers is made on its own first.
void format_rows(const row_formatting& f, size_t from, size_t to, shown_cells& cells) {
  const table_item& t = f.t;
  const size_t count = to - from;
  cells.reserve(count, f.keep.size());
  std::string qualified;
  for (size_t row = from; row < to; ++row) {
    // A long table's text has room made once, from what its first rows take,
    // rather than being copied as it doubles.
    if (row - from == kSampleRows) cells.reserve_text(cells.cell_text().size() / kSampleRows * count * 5 / 4);
    const table_rows::row_ref r = t.rows[row];
    const bool separator = is_separator_row(t, r);
    for (size_t k = 0; k < f.keep.size(); ++k) {
      const size_t i = f.keep[k];
      auto put = [&](std::string& out) {
        if (i < r.size())
          append_cell_text(out, r.ref(i), t.columns[i].type, f.formats[k]);
        else
          out += '.';
      };
      if (separator) {
        // a blank cell
      } else if (k == f.first_text && !f.qualifiers.empty()) {
        qualified.clear();
        put(qualified);
        for (size_t q : f.qualifiers) {
          if (q >= r.size() || q >= t.rows.front().size()) continue;
          const std::string mine = trimmed(format_cell(r.ref(q), t.columns[q].type, ""));
          const std::string first = trimmed(format_cell(t.rows.front().ref(q), t.columns[q].type, ""));
          if (mine != first && !mine.empty()) qualified = trimmed(qualified) + " (" + mine + ")";
        }
        cells.cell_text() += qualified;
      } else {
        put(cells.cell_text());
      }
      cells.end_cell();
    }
    cells.end_row();
  }
}

// Below this many rows a table is formatted in turn: a thread costs more than it saves.
constexpr size_t kRowsForParts = 8192;
constexpr size_t kMostParts = 4;

}  // namespace

shown_table show_table(const table_item& t, size_t parts) {
  const table_template* tt = find_template(t.template_name);
  shown_table s;
  s.title = table_title(tt, t.dyn, t.label);
  row_formatting f{t, {}, {}, {}, 0};
  for (size_t i = 0; i < t.columns.size(); ++i) {
    column_layout l = layout_of(tt, t.columns[i]);
    if (l.hidden) {
      if (l.qualifies_rows) f.qualifiers.push_back(i);
      continue;
    }
    f.keep.push_back(i);
    s.headers.push_back(l.header);
    bool num = t.columns[i].type == column_type::i32 || t.columns[i].type == column_type::f64;
    s.numeric.push_back(num);
    f.formats.push_back(read_cell_format(t.columns[i].type == column_type::f64 ? number_format_of(tt, l) : l.format));
  }
  f.first_text = f.keep.size();
  for (size_t k = 0; k < f.keep.size() && f.first_text == f.keep.size(); ++k)
    if (is_text(t.columns[f.keep[k]].type)) f.first_text = k;
  const size_t rows = t.rows.size();
  if (parts == 0) parts = parts_worth(rows, kRowsForParts, kMostParts);
  parts = std::max<size_t>(1, std::min(parts, rows));
  // Each part is a run of whole rows; the first is this thread's.
  std::vector<shown_cells> later(parts - 1);
  auto bound = [&](size_t p) { return part_start(rows, parts, p); };
  // The parts' cell indexes are sized here, on the calling thread, so that
  // they come from its heap (large pages, memory freed before) rather than
  // from fresh small pages of each thread's own arena...
  for (size_t p = 1; p < parts; ++p) later[p - 1].reserve(bound(p + 1) - bound(p), f.keep.size());
  // So is their text, from what the first rows take.
  if (parts > 1) {
    shown_cells sample;
    const size_t n = std::min(kSampleRows, rows);
    format_rows(f, 0, n, sample);
    for (size_t p = 1; p < parts; ++p)
      later[p - 1].reserve_text(sample.cell_text().size() / n * (bound(p + 1) - bound(p)) * 5 / 4);
  }
  // A part that fails (out of memory) fails the table once every part is done.
  run_in_parts(parts, [&](size_t p) { format_rows(f, bound(p), bound(p + 1), p == 0 ? s.cells : later[p - 1]); });
  for (shown_cells& c : later) s.cells.add_part(std::move(c));
  return s;
}

shown_table show_keyvalue(const keyvalue_item& k) {
  shown_table s;
  if (!k.title.empty()) s.title.push_back(k.title);
  bool second = false;
  for (const keyvalue_line& l : k.lines) second = second || l.has_second;
  s.headers = {"", ""};
  s.numeric = {false, false};
  if (second) {
    s.headers.push_back("");
    s.numeric.push_back(false);
  }
  for (const keyvalue_line& l : k.lines) {
    std::vector<std::string> line{l.label, l.has_value ? format_cell(l.value, column_type::f64, "") : std::string()};
    if (second) line.push_back(l.second);
    s.cells.add_row(line);
  }
  return s;
}

shown_table show_matrix(const matrix_item& m) {
  const table_template* tt = find_template(m.template_name);
  std::string format;
  if (m.decimals >= 0)
    format = "12." + std::to_string(m.decimals);
  else if (tt != nullptr)
    format = tt->number_format;
  shown_table s;
  if (!m.title.empty()) s.title.push_back(m.title);
  if (s.title.empty() && !m.label.empty()) s.title.push_back(m.label);
  bool row_labels = !m.row_labels.empty();
  if (row_labels) {
    s.headers.push_back("");
    s.numeric.push_back(false);
  }
  size_t cols = m.values.empty() ? m.column_labels.size() : m.values.front().size();
  for (size_t c = 0; c < cols; ++c) {
    s.headers.push_back(c < m.column_labels.size() ? m.column_labels[c] : "Col" + std::to_string(c + 1));
    s.numeric.push_back(true);
  }
  const cell_format f = read_cell_format(format);
  for (size_t r = 0; r < m.values.size(); ++r) {
    std::vector<std::string> line;
    if (row_labels) line.push_back(r < m.row_labels.size() ? m.row_labels[r] : std::string());
    for (double v : m.values[r]) line.push_back(format_cell(v, column_type::f64, f));
    s.cells.add_row(line);
  }
  return s;
}

std::string_view shown_cells::row_view::operator[](size_t i) const {
  const size_t cell = begin_ + i;
  const size_t from = cell == 0 ? 0 : of_->cell_ends_[cell - 1];
  return std::string_view(of_->text_).substr(from, of_->cell_ends_[cell] - from);
}

bool shown_cells::row_view::operator==(const std::vector<std::string>& cells) const {
  if (cells.size() != size()) return false;
  for (size_t i = 0; i < cells.size(); ++i)
    if ((*this)[i] != cells[i]) return false;
  return true;
}

void shown_cells::add_row(const std::vector<std::string>& cells) {
  for (const std::string& c : cells) {
    text_ += c;
    end_cell();
  }
  end_row();
}

shown_cells::row_view shown_cells::part_row(size_t r) const {
  for (const shown_cells& p : parts_) {
    if (r < p.size()) return p[r];
    r -= p.size();
  }
  return row_view(*this, 0, 0);  // past the end: no cells
}

void shown_cells::add_part(shown_cells&& rows) {
  part_rows_ += rows.size();
  parts_.push_back(std::move(rows));
}

void shown_cells::reserve(size_t rows, size_t cells_per_row) {
  row_ends_.reserve(rows);
  cell_ends_.reserve(rows * cells_per_row);
}

const shown_table& shown_cache::of(const table_item& t) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto [at, made] = made_.try_emplace(&t);
  if (made) at->second = show_table(t);
  return at->second;
}

const shown_table& shown_cache::of(const keyvalue_item& k) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto [at, made] = made_.try_emplace(&k);
  if (made) at->second = show_keyvalue(k);
  return at->second;
}

const shown_table& shown_cache::of(const matrix_item& m) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto [at, made] = made_.try_emplace(&m);
  if (made) at->second = show_matrix(m);
  return at->second;
}

}  // namespace host::output
