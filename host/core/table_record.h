// A table as the output service records it: named columns and rows of cells,
// with the dynamic variables of its template. The template graphs read the
// same record as their plot data, so it lives below both.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "host/core/by_value.h"

namespace host {

enum class column_type : uint8_t { i32, f64, chars, text };

using dynamics = std::vector<std::pair<std::string, std::string>>;  // in the order set

struct column {
  std::string name;
  std::string label;
  column_type type = column_type::f64;
  int32_t length = 8;  // characters columns: their width; numbers 8; texts their widest value
  std::string column_template;
  dynamics dyn;
};

// A missing double stays a double (the host's missing value or another NaN).
using cell = std::variant<int32_t, double, std::string>;
using row = std::vector<cell>;

// A cell read in place: its text stays where the table keeps it. Made from a
// cell too, so that one reader serves both.
struct cell_ref {
  enum kind_t : uint8_t { i32, f64, text };
  kind_t kind = f64;
  int32_t i = 0;
  double d = 0;
  std::string_view s;

  cell_ref() = default;
  cell_ref(const cell& c);  // NOLINT: a cell reads as itself
  cell_ref(int32_t v) : kind(i32), i(v) {}
  cell_ref(double v) : kind(f64), d(v) {}
  cell_ref(std::string_view v) : kind(text), s(v) {}
  cell value() const;
};

// Walks the indexes of a sequence, reading each as it goes.
template <typename Read, typename Value>
class index_iterator {
 public:
  using value_type = Value;
  using difference_type = std::ptrdiff_t;
  index_iterator() = default;
  index_iterator(Read read, size_t at) : read_(read), at_(at) {}
  auto operator*() const { return read_(at_); }
  index_iterator& operator++() {
    ++at_;
    return *this;
  }
  index_iterator operator++(int) {
    index_iterator before = *this;
    ++at_;
    return before;
  }
  bool operator==(const index_iterator& o) const { return at_ == o.at_; }

 private:
  Read read_{};
  size_t at_ = 0;
};

// The rows of a table in one array of small cells, their texts in one buffer:
// a long table is a few large blocks, not a vector and a heap block per row.
// Rows may differ in length. A cell reads as a value (a copy); rows change
// only through push_back, set and the in-place builder.
class table_rows {
  struct slot {
    cell_ref::kind_t kind = cell_ref::f64;
    uint32_t length = 0;  // texts
    union {
      int32_t i = 0;
      double d;
      size_t at;  // texts: where in text_
    };
  };

 public:
  class row_ref {
   public:
    size_t size() const { return end_ - begin_; }
    bool empty() const { return begin_ == end_; }
    const cell operator[](size_t c) const { return ref(c).value(); }
    cell_ref ref(size_t c) const { return of_->read(begin_ + c); }
    operator row() const;  // NOLINT: a copy as the plain form
    bool operator==(const row& r) const;

    struct cell_at {
      const table_rows* of;
      const cell operator()(size_t at) const { return of->read(at).value(); }
    };
    using iterator = index_iterator<cell_at, cell>;
    iterator begin() const { return iterator(cell_at{of_}, begin_); }
    iterator end() const { return iterator(cell_at{of_}, end_); }

   private:
    friend class table_rows;
    row_ref(const table_rows* of, size_t begin, size_t end) : of_(of), begin_(begin), end_(end) {}
    const table_rows* of_;
    size_t begin_, end_;  // the row's cells, as indexes into cells_
  };

  struct row_at {
    const table_rows* of;
    row_ref operator()(size_t r) const { return (*of)[r]; }
  };
  using iterator = index_iterator<row_at, row_ref>;

  table_rows() = default;
  table_rows(std::initializer_list<row> rows);
  table_rows& operator=(std::initializer_list<row> rows);

  size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  row_ref operator[](size_t r) const { return row_ref(this, r == 0 ? 0 : ends_[r - 1], ends_[r]); }
  row_ref front() const { return (*this)[0]; }
  row_ref back() const { return (*this)[size() - 1]; }
  iterator begin() const { return iterator(row_at{this}, 0); }
  iterator end() const { return iterator(row_at{this}, size()); }

  void push_back(const row& r);
  void set(size_t r, size_t c, const cell& v);
  void clear();
  void reserve(size_t rows, size_t cells_per_row);

  // A row made in place, a cell at a time; end_row() ends it.
  void add(int32_t v) {
    slot& s = cells_.emplace_back();
    s.kind = cell_ref::i32;
    s.i = v;
  }
  void add(double v) {
    slot& s = cells_.emplace_back();
    s.kind = cell_ref::f64;
    s.d = v;
  }
  void add(std::string_view v);
  void end_row() { ends_.push_back(cells_.size()); }

 private:
  cell_ref read(size_t at) const {
    const slot& s = cells_[at];
    if (s.kind == cell_ref::i32) return cell_ref(s.i);
    if (s.kind == cell_ref::f64) return cell_ref(s.d);
    return cell_ref(std::string_view(text_.data() + s.at, s.length));
  }
  void put(slot& s, const cell& v);

  std::vector<slot> cells_;
  std::vector<size_t> ends_;  // where each row ends in cells_
  std::string text_;
};

struct table_item {
  std::string name, label, template_name;
  dynamics dyn;
  std::vector<column> columns;
  table_rows rows;
  bool continued = false;  // the table goes on in the next group's piece
  bool shown = true;       // phantom data of a template graph is kept but not shown
  std::vector<by_value> by;  // the BY group the rows belong to
};

// A double cell the record shows as missing: a missing value or another NaN or infinity.
bool cell_is_missing(const cell_ref& c);

}  // namespace host
