// The documents of a run, written from the text of the items already rendered
// and from the items not yet rendered. An item is rendered once, when it is
// finished, however often the documents are written; what a long step has
// rendered waits in spools, not in memory.
#include <algorithm>
#include <cstddef>
#include <exception>
#include <system_error>
#include <thread>

#include "host/core/session.h"
#include "host/output/json_text.h"
#include "host/output/render.h"

namespace host::output {

struct step_rendering {
  text_spool listing, html, json;
  std::string listing_by_line, html_by_line;  // the BY line after the rendered items
  bool with_json = false;                     // the JSON of the items is spooled too
  size_t json_items = 0;
};

namespace {

bool g_keep_items = true;

// Items stand four levels down in the JSON document (root, steps, step, items).
constexpr int kItemDepth = 4;
// Text gathered before it goes on to a sink.
constexpr size_t kChunk = size_t{1} << 16;

void json_item_text(std::string& out, const item& it, const text_spill& spill) {
  out.append(static_cast<size_t>(2 * kItemDepth), ' ');
  append_item_json(out, it, kItemDepth, spill);
}

// Log entries stand two levels down (root, log).
void log_entry_text(std::string& out, const log_entry& e) {
  out += "    ";
  append_log_entry_json(out, e, 2);
}

step_rendering& rendering_of(step_record& step) {
  if (!step.rendering) {
    step.rendering = std::make_shared<step_rendering>();
    // Only a record that lets go of its items needs their JSON kept, and only
    // when a JSON document is written.
    step.rendering->with_json = !g_keep_items && !session::current().settings().json_path.empty();
  }
  return *step.rendering;
}

// Writes the text gathered so far once there is enough of it.
bool flush(std::string& text, text_sink& out, bool all = false) {
  if (text.empty() || (!all && text.size() < kChunk)) return true;
  bool ok = out.write(text);
  text.clear();
  return ok;
}

// A long item's text on its way to a sink while it is written: whether any
// went, and whether the sink took it all.
struct sink_spill {
  bool ok = true;
  bool any = false;
};

text_spill spill_to(text_sink& out, sink_spill& state) {
  return {[&out, &state](std::string& text) {
            if (text.size() < kChunk) return;
            state.any = true;
            state.ok = state.ok && out.write(text);
            text.clear();
          },
          [&out, &state](std::string& text, std::string_view more) {
            state.any = true;
            state.ok = state.ok && out.write(text) && out.write(more);
            text.clear();
          }};
}

bool step_listing(const step_record& step, text_sink& out) {
  std::string text = listing_step_head(step);
  bool any = !text.empty();
  if (!flush(text, out, true)) return false;
  std::string by_line;
  if (step.rendering) {
    if (!step.rendering->listing.copy_to(out)) return false;
    any = any || !step.rendering->listing.empty();
    by_line = step.rendering->listing_by_line;
  }
  sink_spill state;
  const text_spill spill = spill_to(out, state);
  for (size_t i = step.rendered; i < step.items.size(); ++i) {
    shown_cache shown;
    listing_item(text, *step.items[i], by_line, shown, spill);
    any = any || state.any || !text.empty();
    if (!state.ok || !flush(text, out)) return false;
  }
  if (any) text += '\n';
  return flush(text, out, true);
}

bool step_html(const step_record& step, text_sink& out, const std::filesystem::path& html_folder) {
  std::string text = html_step_head(step);
  if (!flush(text, out, true)) return false;
  std::string by_line;
  if (step.rendering) {
    if (!step.rendering->html.copy_to(out)) return false;
    by_line = step.rendering->html_by_line;
  }
  sink_spill state;
  const text_spill spill = spill_to(out, state);
  for (size_t i = step.rendered; i < step.items.size(); ++i) {
    shown_cache shown;
    html_item(text, *step.items[i], by_line, shown, html_folder, spill);
    if (!state.ok || !flush(text, out)) return false;
  }
  text += kHtmlStepFoot;
  return flush(text, out, true);
}

bool step_json(const step_record& step, text_sink& out) {
  std::string text = "    {\n      \"index\": " + std::to_string(step.index) + ",\n      \"titles\": ";
  append_json_strings(text, step.titles, 3);
  text += ",\n      \"procedure_title\": ";
  append_json_string(text, step.procedure_title);
  text += ",\n      \"status\": " + std::to_string(step.status) + ",\n      \"items\": ";
  const step_rendering* r = step.rendering.get();
  const bool spooled = r != nullptr && r->with_json;
  size_t count = spooled ? r->json_items : 0;
  const size_t from = spooled ? step.rendered : 0;
  if (count + (step.items.size() - from) == 0) {
    text += "[]";
  } else {
    text += "[\n";
    if (!flush(text, out, true)) return false;
    if (spooled && !r->json.copy_to(out)) return false;
    sink_spill state;
    const text_spill spill = spill_to(out, state);
    for (size_t i = from; i < step.items.size(); ++i) {
      if (count++ > 0) text += ",\n";
      json_item_text(text, *step.items[i], spill);
      if (!state.ok || !flush(text, out)) return false;
    }
    text += "\n      ]";
  }
  text += "\n    }";
  return flush(text, out, true);
}

void release_item(std::unique_ptr<item> it, const std::function<bool(const table_item&)>& wanted,
                  std::vector<std::unique_ptr<item>>& kept) {
  if (const auto* t = std::get_if<table_item>(&it->content); t != nullptr && wanted(*t)) {
    kept.push_back(std::move(it));
    return;
  }
  if (auto* g = std::get_if<group_item>(&it->content))
    for (auto& child : g->items) release_item(std::move(child), wanted, kept);
}

}  // namespace

// An item whose listing and HTML are written side by side: a long table's
// rows (or a group's), or a graph, whose HTML waits for its text while the
// listing goes on. A thread costs more than a short item's text.
constexpr size_t kRowsSideBySide = 8192;

size_t rows_of(const item& it) {
  if (const auto* t = std::get_if<table_item>(&it.content)) return t->rows.size();
  if (std::holds_alternative<graph_item>(it.content)) return kRowsSideBySide;
  size_t rows = 0;
  if (const auto* g = std::get_if<group_item>(&it.content))
    for (const auto& child : g->items) rows += rows_of(*child);
  return rows;
}

void keep_rendered_items(bool keep) { g_keep_items = keep; }

// Short texts join the text so far: passing them on would only cut the spool's writes small.
void text_spill::append(std::string& text, std::string_view more) const {
  if (pass && more.size() >= kChunk)
    pass(text, more);
  else
    text += more;
}

void render_finished_items(step_record& step, size_t end) {
  end = std::min(end, step.items.size());
  if (step.rendered >= end) return;
  step_rendering& r = rendering_of(step);
  std::string listing, html, json_text;
  // Each document's text goes to its spool as soon as it is a chunk, also
  // while a long table is written, and a large item's text is let go of at
  // once: a table of a million rows is then never held as one text.
  auto spill = [](std::string& text, text_spool& spool, bool all) {
    if (text.empty() || (!all && text.size() < kChunk)) return;
    spool.append(text);
    if (text.capacity() > 4 * kChunk) std::string().swap(text);
    else text.clear();
  };
  const text_spill listing_spill = [&](std::string& text) { spill(text, r.listing, false); };
  const text_spill html_spill = {[&](std::string& text) { spill(text, r.html, false); },
                                 [&](std::string& text, std::string_view more) {
                                   spill(text, r.html, true);
                                   r.html.append(more);
                                 }};
  const text_spill json_spill = [&](std::string& text) { spill(text, r.json, false); };
  // Graph files are linked from where the report goes.
  const std::filesystem::path html_folder = report_html_path().parent_path();
  for (size_t i = step.rendered; i < end; ++i) {
    const item& it = *step.items[i];
    {
      shown_cache shown;  // one item's tables, formatted once for both documents
      auto write_html = [&] {
        html_item(html, it, r.html_by_line, shown, html_folder, html_spill);
        spill(html, r.html, false);
      };
      // Each document has its own text, spool and BY line: only the shown
      // tables are shared.
      std::thread beside;
      std::exception_ptr html_failed;
      if (rows_of(it) >= kRowsSideBySide) {
        try {
          beside = std::thread([&] {
            try {
              write_html();
            } catch (...) {
              html_failed = std::current_exception();
            }
          });
        } catch (const std::system_error&) {
          // No thread to be had: in turn.
        }
      }
      try {
        listing_item(listing, it, r.listing_by_line, shown, listing_spill);
        spill(listing, r.listing, false);
      } catch (...) {
        if (beside.joinable()) beside.join();
        throw;
      }
      if (beside.joinable()) {
        beside.join();
        if (html_failed) std::rethrow_exception(html_failed);
      } else {
        write_html();
      }
    }
    if (r.with_json) {
      if (r.json_items++ > 0) json_text += ",\n";
      json_item_text(json_text, it, json_spill);
      spill(json_text, r.json, false);
    }
  }
  spill(listing, r.listing, true);
  spill(html, r.html, true);
  spill(json_text, r.json, true);
  step.rendered = end;
}

void archive_rendered_text(step_record& step) {
  if (!step.rendering) return;
  text_spool* const texts[] = {&step.rendering->listing, &step.rendering->html, &step.rendering->json};
  text_spool::archive(texts);
}

void release_logged_entries() {
  if (g_keep_items) return;
  document& doc = current_document();
  // Only the JSON document shows the whole log; the HTML shows the errors
  // outside the steps, and a step's errors are counted from the log.
  const bool with_json = !session::current().settings().json_path.empty();
  if (with_json && !doc.archived_log) doc.archived_log = std::make_shared<text_spool>();
  std::string text;
  session::current().archive_log(
      [&](const log_entry& e) {
        if (!with_json) return;
        if (doc.archived_log_entries++ > 0) text += ",\n";
        log_entry_text(text, e);
        if (text.size() >= kChunk) {
          doc.archived_log->append(text);
          text.clear();
        }
      },
      [](const log_entry& e) { return e.step == 0 || e.level == severity::error; });
  if (!text.empty()) doc.archived_log->append(text);
}

void release_rendered_items(step_record& step, const std::function<bool(const table_item&)>& wanted,
                            std::vector<std::unique_ptr<item>>& kept) {
  if (g_keep_items || step.rendered == 0) return;
  for (size_t i = 0; i < step.rendered; ++i) release_item(std::move(step.items[i]), wanted, kept);
  step.items.erase(step.items.begin(), step.items.begin() + static_cast<std::ptrdiff_t>(step.rendered));
  step.released += step.rendered;
  step.rendered = 0;
}

bool write_listing(const step_record& step, text_sink& out) { return step_listing(step, out); }

bool document_parts::write(text_sink& out) const {
  for (size_t i = 0; i < keys.size(); ++i)
    if (!piece(i, out)) return false;
  if (!app) return tail(out);
  return out.write(app->head) && app->text(0, out) && out.write(app->foot);
}

namespace {

// What a step's text depends on once it has ended: the same key, the same
// text. A step still open may yet change.
piece_key step_key(const step_record& s) {
  return {{static_cast<uint64_t>(s.index), s.released + s.items.size(), static_cast<uint32_t>(s.status)}, !s.open};
}

enum class document_kind { listing, html, json };

// The head's key, then a step's each. Only the document's last step record
// changes (it gains items after its output closed, and its status), and a
// record once followed by another stays as it is: the keys of the records
// before the last one of the last call are kept, so that a checkpoint does
// not cost what the document holds.
// Those of records followed by another are final once fixed (a record whose
// output was dropped unclosed never is, and ends them).
std::span<const piece_key> step_keys(const document& doc, document_kind kind, piece_key head,
                                     settled_pieces& settled) {
  std::vector<piece_key>& keys = doc.piece_keys[static_cast<size_t>(kind)];
  const size_t steps = doc.steps.size();
  const size_t last_time = keys.empty() ? 0 : std::min(keys.size() - 1, steps);
  const size_t known = last_time > 0 ? last_time - 1 : 0;
  keys.resize(1 + known);
  keys[0] = head;
  for (size_t i = known; i < steps; ++i) keys.push_back(step_key(*doc.steps[i]));
  // Key i is record i - 1's, which another follows while i < steps.
  size_t& end = doc.settled_keys[static_cast<size_t>(kind)];
  end = std::max<size_t>(end, 1);
  while (end < steps && keys[end].fixed) ++end;
  settled = {&keys, end};
  return keys;
}

const char* const kJsonHead = "{\n  \"format\": \"durvomatics-output\",\n  \"version\": 1,\n  \"steps\": ";

// The log after the steps: the entries the document's spool holds, then those
// the session holds, each after the one before it and ",\n". It only grows
// within a run, so a checkpoint writes the entries since the last one.
appendix json_log(const document& doc) {
  appendix app;
  app.stream = doc.serial;
  const std::vector<log_entry>& log = session::current().log_entries();
  const size_t from = std::min(session::current().log_archived(), log.size());
  size_t count = doc.archived_log_entries;
  auto recent = std::make_shared<std::string>();
  for (size_t i = from; i < log.size(); ++i) {
    if (count++ > 0) *recent += ",\n";
    log_entry_text(*recent, log[i]);
  }
  const uint64_t archived = doc.archived_log ? doc.archived_log->size() : 0;
  app.length = archived + recent->size();
  app.head = doc.steps.empty() ? "[]" : "\n  ]";
  app.head += ",\n  \"log\": ";
  app.head += count == 0 ? "[]" : "[\n";
  app.foot = count == 0 ? "\n}\n" : "\n  ]\n}\n";
  app.text = [spool = doc.archived_log, archived, recent](uint64_t at, text_sink& out) {
    if (at < archived && !spool->copy_to(out, at)) return false;
    const uint64_t skip = at > archived ? at - archived : 0;
    return skip >= recent->size() || out.write(std::string_view(*recent).substr(static_cast<size_t>(skip)));
  };
  return app;
}

}  // namespace

// The listing has no head of its own: its first piece is empty.
document_parts listing_parts(const document& doc) {
  settled_pieces settled;
  std::span<const piece_key> keys = step_keys(doc, document_kind::listing, piece_key{}, settled);
  return {keys, settled, [&doc](size_t i, text_sink& out) { return i == 0 || step_listing(*doc.steps[i - 1], out); },
          [](text_sink&) { return true; }, std::nullopt};
}

// The head shows the errors outside the steps: its key is its length and hash.
document_parts html_parts(const document& doc, const std::string& title, const std::filesystem::path& html_folder) {
  std::string head = html_document_head(title);
  settled_pieces settled;
  std::span<const piece_key> keys =
      step_keys(doc, document_kind::html, {{head.size(), std::hash<std::string>()(head), 0}}, settled);
  return {keys, settled,
          [&doc, head = std::move(head), html_folder](size_t i, text_sink& out) {
            return i == 0 ? out.write(head) : step_html(*doc.steps[i - 1], out, html_folder);
          },
          [](text_sink& out) { return out.write(kHtmlDocumentFoot); }, std::nullopt};
}

document_parts json_parts(const document& doc) {
  settled_pieces settled;
  std::span<const piece_key> keys = step_keys(doc, document_kind::json, piece_key{}, settled);
  return {keys, settled,
          [&doc](size_t i, text_sink& out) {
            if (i == 0) return out.write(kJsonHead);
            return out.write(i == 1 ? "[\n" : ",\n") && step_json(*doc.steps[i - 1], out);
          },
          nullptr, json_log(doc)};
}

bool write_listing(const document& doc, text_sink& out) { return listing_parts(doc).write(out); }

bool write_html(const document& doc, const std::string& title, text_sink& out,
                const std::filesystem::path& html_folder) {
  return html_parts(doc, title, html_folder).write(out);
}

bool write_json(const document& doc, text_sink& out) { return json_parts(doc).write(out); }

std::string render_listing(const step_record& step) {
  std::string out;
  string_sink sink(out);
  write_listing(step, sink);
  return out;
}

std::string render_listing(const document& doc) {
  std::string out;
  string_sink sink(out);
  write_listing(doc, sink);
  return out;
}

std::string render_html(const document& doc, const std::string& title, const std::filesystem::path& html_folder) {
  std::string out;
  string_sink sink(out);
  write_html(doc, title, sink, html_folder);
  return out;
}

std::string render_json(const document& doc) {
  std::string out;
  string_sink sink(out);
  write_json(doc, sink);
  return out;
}

}  // namespace host::output
