/*
 * Stores cells as tagged slots in blocks, with the text of the whole table in one buffer, and
 * converts them to and from the plain row form. A row's cells are taken one by one from next(),
 * and end_row closes the row. Slots keep text as an offset, so the buffer may move as it grows,
 * but a cell_ref already read from the table points into it and does not survive that.
 */
#include "host/core/table_record.h"

#include <cmath>
#include <new>

#include "host/core/interface.h"

namespace host {

// Text is viewed, not copied, so the cell must outlive this reference.
cell_ref::cell_ref(const cell& c) {
  if (const int32_t* v = std::get_if<int32_t>(&c)) {
    kind = i32;
    i = *v;
  } else if (const double* v = std::get_if<double>(&c)) {
    kind = f64;
    d = *v;
  } else {
    kind = text;
    s = std::get<std::string>(c);
  }
}

cell cell_ref::value() const {
  switch (kind) {
    case i32:
      return i;
    case f64:
      return d;
    case text:
      break;
  }
  return std::string(s);
}

bool cell_is_missing(const cell_ref& c) { return c.kind == cell_ref::f64 && (is_missing(c.d) || !std::isfinite(c.d)); }

table_rows::row_ref::operator row() const {
  row r;
  r.reserve(size());
  for (size_t c = 0; c < size(); ++c) r.push_back((*this)[c]);
  return r;
}

// Cells compare as variants: an int32_t 1 differs from a double 1.0, and a NaN equals nothing,
// itself included.
bool table_rows::row_ref::operator==(const row& r) const {
  if (r.size() != size()) return false;
  for (size_t c = 0; c < size(); ++c)
    if ((*this)[c] != r[c]) return false;
  return true;
}

table_rows::table_rows(std::initializer_list<row> rows) {
  for (const row& r : rows) push_back(r);
}

table_rows& table_rows::operator=(std::initializer_list<row> rows) {
  clear();
  for (const row& r : rows) push_back(r);
  return *this;
}

table_rows::table_rows(const table_rows& other) : rows_(other.rows_), width_(other.width_), ends_(other.ends_), text_(other.text_) {
  // next() counts cells_ up from 0 as it makes the blocks. Text offsets stay right because text_
  // is copied whole.
  for (size_t c = 0; c < other.cells_; ++c) next() = other.at(c);
}

table_rows& table_rows::operator=(const table_rows& other) {
  // The copy is complete before it is moved in, so a failed allocation leaves this table as it
  // was.
  if (this != &other) *this = table_rows(other);
  return *this;
}

void table_rows::new_block(size_t b) {
  bulk_bytes block = take_bulk_bytes(block_size(b) * sizeof(slot));
  if (!block) throw std::bad_alloc();
  // Its slots are made, not written: their pages are first touched by the rows.
  std::uninitialized_default_construct_n(reinterpret_cast<slot*>(block.get()), block_size(b));
  blocks_.push_back(std::move(block));
}

void table_rows::add(std::string_view v) {
  slot& s = next();
  s.kind = cell_ref::text;
  s.length = static_cast<uint32_t>(v.size());
  s.at = text_.size();
  text_.append(v);
}

void table_rows::end_row() {
  const size_t begin = rows_ == 0 ? 0 : ends_.empty() ? rows_ * width_ : ends_.back();
  if (rows_ == 0) width_ = cells_;
  // Rows of 3, 3 and 2 cells: the third begins at 6 and ends at 8, so ends_ is filled with 3 and
  // 6, then gets 8.
  if (ends_.empty() && cells_ - begin != width_) {
    ends_.reserve(rows_ + 1);
    for (size_t r = 1; r <= rows_; ++r) ends_.push_back(r * width_);
  }
  if (!ends_.empty()) ends_.push_back(cells_);
  ++rows_;
}

void table_rows::put(slot& s, const cell& v) {
  const cell_ref r(v);
  s.kind = r.kind;
  s.length = 0;
  if (r.kind == cell_ref::i32) {
    s.i = r.i;
  } else if (r.kind == cell_ref::f64) {
    s.d = r.d;
  } else {
    s.length = static_cast<uint32_t>(r.s.size());
    s.at = text_.size();
    text_.append(r.s);
  }
}

void table_rows::push_back(const row& r) {
  for (const cell& c : r) put(next(), c);
  end_row();
}

// A text set anew goes after the others; the one it replaces stays unread.
void table_rows::set(size_t r, size_t c, const cell& v) { put(const_cast<slot&>(at((*this)[r].begin_ + c)), v); }

// Also forgets width_ and ends_, so the next first row sets the width anew.
void table_rows::clear() { *this = table_rows(); }

}  // namespace host
