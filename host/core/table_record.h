// A table as the output service records it: named columns and rows of cells,
// with the dynamic variables of its template. The template graphs read the
// same record as their plot data, so it lives below both.
#pragma once
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <bit>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "host/core/bulk_memory.h"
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
// The blocks grow to a size and are never moved, so that a table is written
// once into pages touched once. Rows may differ in length. A cell reads as a
// value (a copy); rows change only through push_back, set and the in-place
// builder.
class table_rows {
  // Left unset until written: a new block's pages are not touched before its rows come.
  struct slot {
    cell_ref::kind_t kind;
    uint32_t length;  // texts
    union {
      int32_t i;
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
  table_rows(const table_rows& other);
  table_rows& operator=(const table_rows& other);
  table_rows(table_rows&&) = default;
  table_rows& operator=(table_rows&&) = default;

  size_t size() const { return rows_; }
  bool empty() const { return rows_ == 0; }
  row_ref operator[](size_t r) const {
    if (ends_.empty()) return row_ref(this, r * width_, (r + 1) * width_);
    return row_ref(this, r == 0 ? 0 : ends_[r - 1], ends_[r]);
  }
  row_ref front() const { return (*this)[0]; }
  row_ref back() const { return (*this)[size() - 1]; }
  iterator begin() const { return iterator(row_at{this}, 0); }
  iterator end() const { return iterator(row_at{this}, size()); }

  void push_back(const row& r);
  void set(size_t r, size_t c, const cell& v);
  void clear();

  // A row made in place, a cell at a time; end_row() ends it.
  void add(int32_t v) {
    slot& s = next();
    s.kind = cell_ref::i32;
    s.i = v;
  }
  void add(double v) {
    slot& s = next();
    s.kind = cell_ref::f64;
    s.d = v;
  }
  void add(std::string_view v);
  void end_row();

 private:
  // Blocks of 64 cells, 64, 128 and so on doubling to 65536, then 65536 each:
  // a small table takes a small block, a long one few.
  static constexpr unsigned kFirstBits = 6, kLastBits = 16;
  static size_t block_size(size_t b) {
    return size_t{1} << (b == 0 ? kFirstBits : std::min<size_t>(b + kFirstBits - 1, kLastBits));
  }
  // The block of cell `at`, and its place there.
  static std::pair<size_t, size_t> place(size_t at) {
    constexpr size_t doubling_end = size_t{1} << (kLastBits + 1);
    if (at < (size_t{1} << kFirstBits)) return {0, at};
    if (at < doubling_end) {
      const unsigned high = static_cast<unsigned>(std::bit_width(at)) - 1;
      return {high - kFirstBits + 1, at - (size_t{1} << high)};
    }
    const size_t past = at - doubling_end;
    return {kLastBits - kFirstBits + 2 + (past >> kLastBits), past & ((size_t{1} << kLastBits) - 1)};
  }
  const slot& at(size_t cell) const {
    const auto [b, i] = place(cell);
    return std::launder(reinterpret_cast<const slot*>(blocks_[b].get()))[i];
  }
  slot& next() {
    const auto [b, i] = place(cells_);
    if (b == blocks_.size()) new_block(b);
    ++cells_;
    return std::launder(reinterpret_cast<slot*>(blocks_[b].get()))[i];
  }
  void new_block(size_t b);
  cell_ref read(size_t cell) const {
    const slot& s = at(cell);
    if (s.kind == cell_ref::i32) return cell_ref(s.i);
    if (s.kind == cell_ref::f64) return cell_ref(s.d);
    return cell_ref(std::string_view(text_.data() + s.at, s.length));
  }
  void put(slot& s, const cell& v);

  // The large blocks are bulk memory, so that a long table fills pages that
  // the step's data and sorts have touched and given back.
  std::vector<bulk_bytes> blocks_;
  size_t cells_ = 0, rows_ = 0;
  // While every row has the same number of cells (width_), rows need no ends;
  // the first row of another width gives every row its end in ends_.
  size_t width_ = 0;
  std::vector<size_t> ends_;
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
