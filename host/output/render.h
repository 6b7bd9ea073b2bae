// Destinations: the recorded document as a listing (plain text), as one
// self-contained HTML file, and as JSON.
#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "host/output/growing_file.h"
#include "host/output/document.h"
#include "host/output/text_spool.h"

namespace host::output {

// The cells of a shown table row by row, kept in one text: a table of a
// million rows is then not millions of strings.
class shown_cells {
 public:
  class row_view {
   public:
    size_t size() const { return end_ - begin_; }
    std::string_view operator[](size_t i) const;
    bool operator==(const std::vector<std::string>& cells) const;
    // Every cell of the row's part is printable ASCII: a column a byte, nothing to make one line.
    bool printable() const { return (of_->seen_ & kNotPrintable) == 0; }
    // ...and none is markup in HTML: the cells stand in a page as they are.
    bool plain_html() const { return of_->seen_ == 0; }

   private:
    friend class shown_cells;
    row_view(const shown_cells& of, size_t begin, size_t end) : of_(&of), begin_(begin), end_(end) {}
    const shown_cells* of_;
    size_t begin_, end_;  // the row's cells, as indexes into cell_ends_
  };

  void add_row(const std::vector<std::string>& cells);
  // A row made in place: each cell's text appended to cell_text() and ended
  // by end_cell(), the row by end_row(). Rows are made before any part is added.
  std::string& cell_text() { return text_; }
  void end_cell() {
    const size_t from = cell_ends_.empty() ? 0 : cell_ends_.back();
    uint8_t seen = seen_;
    for (size_t i = from; i < text_.size(); ++i) seen |= kByteKinds[static_cast<unsigned char>(text_[i])];
    seen_ = seen;
    cell_ends_.push_back(text_.size());
  }
  void end_row() { row_ends_.push_back(cell_ends_.size()); }
  size_t size() const { return row_ends_.size() + part_rows_; }
  row_view operator[](size_t r) const {
    if (r < row_ends_.size()) return row_view(*this, r == 0 ? 0 : row_ends_[r - 1], row_ends_[r]);
    return part_row(r - row_ends_.size());
  }
  void reserve(size_t rows, size_t cells_per_row);
  void reserve_text(size_t bytes) { text_.reserve(bytes); }
  // Rows made apart (on another thread) follow as they are, not copied in.
  void add_part(shown_cells&& rows);

 private:
  row_view part_row(size_t r) const;

  std::string text_;
  std::vector<size_t> cell_ends_;  // where each cell ends in text_
  std::vector<size_t> row_ends_;   // where each row ends in cell_ends_
  std::vector<shown_cells> parts_;  // the rows after these, in order
  size_t part_rows_ = 0;
  // What the bytes of these rows' cells are (a part has its own): not
  // printable ASCII, or markup in HTML.
  static constexpr uint8_t kNotPrintable = 1, kMarkup = 2;
  static constexpr std::array<uint8_t, 256> kByteKinds = [] {
    std::array<uint8_t, 256> k{};
    for (int c = 0; c < 256; ++c) k[c] = c < ' ' || c > '~' ? kNotPrintable : 0;
    for (unsigned char c : {'&', '<', '>', '"', '\''}) k[c] = kMarkup;
    return k;
  }();
  uint8_t seen_ = 0;
};

// What a table shows: its title lines, the headers and cells of the columns
// that are not hidden, and which of them are numbers.
struct shown_table {
  std::vector<std::string> title;
  std::vector<std::string> headers;
  std::vector<bool> numeric;
  shown_cells cells;
};
// A long table's rows are formatted in parts side by side; `parts` sets how
// many (1: in turn), 0 lets the table's length and the machine decide.
shown_table show_table(const table_item& t, size_t parts = 0);
shown_table show_keyvalue(const keyvalue_item& k);
shown_table show_matrix(const matrix_item& m);
// Each table of an item as shown, made once for all the destinations that
// render the item (also when they render it side by side: the first to ask
// makes it, the other waits).
class shown_cache {
 public:
  const shown_table& of(const table_item& t);
  const shown_table& of(const keyvalue_item& k);
  const shown_table& of(const matrix_item& m);

 private:
  std::mutex mutex_;
  std::unordered_map<const void*, shown_table> made_;
};

std::string render_listing(const step_record& step);
std::string render_listing(const document& doc);
// Graph files are linked relative to html_folder, the folder the HTML file
// is written to (empty: the working folder).
std::string render_html(const document& doc, const std::string& title, const std::filesystem::path& html_folder = {});
std::string render_json(const document& doc);

// The same, a piece at a time into a sink; false when the sink fails.
bool write_listing(const step_record& step, text_sink& out);
bool write_listing(const document& doc, text_sink& out);
bool write_html(const document& doc, const std::string& title, text_sink& out,
                const std::filesystem::path& html_folder = {});
bool write_json(const document& doc, text_sink& out);

// A document as a growing file keeps it between writes: pieces (a head, then
// one for each step), each with a key that says what it holds, and the tail
// after them. A piece with the key it had is the same text, so a file that
// holds it need not be written it again.
struct document_parts {
  std::span<const piece_key> keys;
  settled_pieces settled;  // the keys that are final (a step followed by another)
  std::function<bool(size_t piece, text_sink& out)> piece;
  std::function<bool(text_sink& out)> tail;
  std::optional<appendix> app;  // instead of the tail: the JSON document's log
  bool write(text_sink& out) const;  // the whole document
};
document_parts listing_parts(const document& doc);
document_parts html_parts(const document& doc, const std::string& title, const std::filesystem::path& html_folder);
document_parts json_parts(const document& doc);

// Renders the step's items before `end` that are not rendered yet (finished
// items: nothing changes them any more), so that each item is rendered once
// however often the documents are written.
void render_finished_items(step_record& step, size_t end);
// Moves the step's rendered text to the run's archive of spools (see
// text_spool::archive): for a step whose text every document's files hold, so
// that it is read again only should a document be made anew.
void archive_rendered_text(step_record& step);
// Frees the rendered items, unless the document keeps them. An item for which
// `wanted` is true (a table a MAKE request still needs) goes to `kept` instead,
// also from inside an output group.
void release_rendered_items(step_record& step, const std::function<bool(const table_item&)>& wanted,
                            std::vector<std::unique_ptr<item>>& kept);
// Unless the document keeps items: lets the session's log go of the entries
// logged so far but its errors, which the JSON document then takes from its
// spool of their text.
void release_logged_entries();
// Whether the record keeps items once they are rendered (the default, for
// tests that read it); durvo does not, so that a step's memory does not grow
// with its output.
void keep_rendered_items(bool keep);

// Called by the writers as an item's text grows (after each row of a table)
// with the text so far; it may take the text on, leaving `text` empty, so that
// a table of a million rows is never held as one text. A long text that is
// already made (an inline graph) goes on through `pass` after the text so far,
// never copied into it.
struct text_spill {
  std::function<void(std::string& text)> take;
  std::function<void(std::string& text, std::string_view more)> pass;

  text_spill() = default;
  template <typename Take>
    requires(!std::is_same_v<std::remove_cvref_t<Take>, text_spill>)
  text_spill(Take take_text) : take(std::move(take_text)) {}  // NOLINT: a spill that only takes
  text_spill(std::function<void(std::string&)> take_text, std::function<void(std::string&, std::string_view)> pass_text)
      : take(std::move(take_text)), pass(std::move(pass_text)) {}
  explicit operator bool() const { return static_cast<bool>(take); }
  void operator()(std::string& text) const { take(text); }
  // `more` after `text`: passed on when it is long and there is a way, else appended.
  void append(std::string& text, std::string_view more) const;
};

// One item of a step (BY line carried from the item before), and the parts
// around the items of a step and of the document.
void listing_item(std::string& out, const item& it, std::string& by_line, shown_cache& shown,
                  const text_spill& spill = {});
std::string listing_step_head(const step_record& step);
void html_item(std::string& out, const item& it, std::string& by_line, shown_cache& shown,
               const std::filesystem::path& html_folder, const text_spill& spill = {});
// The HTML report's path: the HTML= setting, or the program's name in the output folder.
std::filesystem::path report_html_path();
// The documents written after a step are made durable at most once in this
// interval (a second; tests set it); the end of the run makes every one
// durable. `documents_synced` counts the document files synced so far.
void set_checkpoint_sync_interval(std::chrono::nanoseconds interval);
size_t documents_synced();
std::string html_document_head(const std::string& title);
std::string html_step_head(const step_record& step);
extern const char* const kHtmlStepFoot;
extern const char* const kHtmlDocumentFoot;

// Text made safe for HTML: markup characters escaped, broken UTF-8 replaced.
std::string html_escape(std::string_view s);
void append_html_escaped(std::string& out, std::string_view s);
// Columns of a UTF-8 text as a terminal shows it.
size_t display_width(std::string_view s);
// The same, every character decoded: the answer display_width must give.
size_t decoded_display_width(std::string_view s);

}  // namespace host::output
