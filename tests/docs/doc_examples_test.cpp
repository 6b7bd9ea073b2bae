// Every program shown in README.md, docs/ and examples/ runs through the built
// durvo, and what a page shows as its output is what durvo prints.
//
// A page marks a program with a ```durvo block (attributes: data=FOLDER, copied
// so that MAKE writes nowhere but a scratch folder; file=PATH, a program file the
// block must repeat; args="...", where out/NAME is a file of the run's out folder;
// status=fail) and its output with the blocks that
// follow it: ```output (the listing, or table="TITLE" for a table's title and
// body), ```log (NOTE/WARNING/ERROR lines, match="TEXT" to keep some) and
// ```file name=NAME (a file the step wrote). With DURVO_UPDATE_DOCS=1 the test
// writes what durvo printed into the pages instead (scripts/update-doc-outputs).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "docs/doc_pages.h"
#include "support/run_durvo.h"

namespace {

namespace fs = std::filesystem;
using testing_support::durvo_result;
using testing_support::read_file;
using testing_support::run_durvo;
using testing_support::scratch_dir;

const fs::path kSource = DURVO_SOURCE_DIR;

bool updating() {
  const char* v = std::getenv("DURVO_UPDATE_DOCS");
  return v != nullptr && *v != '\0' && std::string(v) != "0";
}

std::string rstrip(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.pop_back();
  return s;
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  if (from.empty()) return s;
  for (std::size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
    s.replace(p, from.size(), to);
  return s;
}

std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// Paragraphs: runs of non-blank lines, trailing blanks removed.
std::vector<std::vector<std::string>> paragraphs(const std::string& text) {
  std::vector<std::vector<std::string>> out(1);
  for (const std::string& raw : doc_pages::split_lines(text)) {
    std::string l = rstrip(raw);
    if (l.empty()) {
      if (!out.back().empty()) out.emplace_back();
    } else {
      out.back().push_back(l);
    }
  }
  if (out.back().empty()) out.pop_back();
  return out;
}

std::string trim_left(const std::string& s) {
  std::size_t i = s.find_first_not_of(' ');
  return i == std::string::npos ? std::string() : s.substr(i);
}

struct run {
  scratch_dir dir;
  durvo_result result;
  std::string fault;  // set when the run could not be made
  std::string tidy(const std::string& s) const {
    std::string t = replace_all(s, (dir.path() / "out").string(), "out");
    t = replace_all(t, (dir.path() / "data").string(), "data");
    return replace_all(t, dir.path().string(), ".");
  }
};

std::unique_ptr<run> run_block(const doc_pages::block& b) {
  auto r = std::make_unique<run>();
  fs::path data = r->dir.path() / "data";
  fs::create_directories(data);
  std::string from = b.attr("data");
  if (!from.empty()) {
    if (!fs::is_directory(kSource / from)) {
      r->fault = "no data folder " + from;
      return r;
    }
    fs::copy(kSource / from, data, fs::copy_options::recursive);
  }
  std::string name = "program.durvo";
  std::string file = b.attr("file");
  if (!file.empty()) name = fs::path(file).filename().string();
  fs::path program = r->dir.write(name, b.text);
  std::vector<std::string> args{program.string(), "--data", data.string(), "--out",
                                (r->dir.path() / "out").string()};
  // An argument under out/ names a file in the run's own out folder, where a
  // ```file block finds it.
  std::istringstream extra(b.attr("args"));
  for (std::string a; extra >> a;) args.push_back(a.rfind("out/", 0) == 0 ? (r->dir.path() / a).string() : a);
  r->result = run_durvo(args);
  return r;
}

// The tables named by table= attributes: each a title paragraph and the body
// paragraphs after it (paragraphs=N counts both, default 2).
std::string select_tables(const doc_pages::block& b, const std::string& listing, std::string& fault) {
  auto paras = paragraphs(listing);
  auto it = b.attrs.find("table");
  if (it == b.attrs.end()) {
    std::vector<std::string> all;
    for (std::size_t i = 0; i < paras.size(); ++i) {
      if (i) all.emplace_back();
      all.insert(all.end(), paras[i].begin(), paras[i].end());
    }
    return join(all);
  }
  std::size_t count = static_cast<std::size_t>(std::max(1, std::atoi(b.attr("paragraphs", "2").c_str())));
  std::vector<std::string> out;
  std::size_t from = 0;
  for (const std::string& title : it->second) {
    std::size_t k = from;
    while (k < paras.size() && trim_left(paras[k].front()).rfind(title, 0) != 0) ++k;
    if (k == paras.size()) {
      fault += "no table \"" + title + "\" in the listing\n";
      continue;
    }
    for (std::size_t n = 0; n < count && k + n < paras.size(); ++n) {
      if (!out.empty()) out.emplace_back();
      out.insert(out.end(), paras[k + n].begin(), paras[k + n].end());
    }
    from = k + count;
  }
  return join(out);
}

std::string select_log(const doc_pages::block& b, const std::string& log) {
  auto it = b.attrs.find("match");
  std::vector<std::string> out;
  for (const std::string& raw : doc_pages::split_lines(log)) {
    std::string l = rstrip(raw);
    bool message = l.rfind("NOTE:", 0) == 0 || l.rfind("WARNING:", 0) == 0 || l.rfind("ERROR:", 0) == 0;
    if (!message) continue;
    bool keep = it == b.attrs.end();
    if (!keep)
      for (const std::string& m : it->second) keep = keep || l.find(m) != std::string::npos;
    if (keep) out.push_back(l);
  }
  return join(out);
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A file the step wrote, found without regard to case (member files are named
// as the program names them or in lower case).
std::string select_file(const doc_pages::block& b, const run& r, std::string& fault) {
  std::string name = lower(b.attr("name"));
  for (const auto& e : fs::recursive_directory_iterator(r.dir.path())) {
    if (!e.is_regular_file() || lower(e.path().filename().string()) != name) continue;
    auto lines = doc_pages::split_lines(read_file(e.path()));
    int head = std::atoi(b.attr("head", "0").c_str());
    if (head > 0 && lines.size() > static_cast<std::size_t>(head)) lines.resize(head);
    for (std::string& l : lines) l = rstrip(l);
    return join(lines);
  }
  fault += "the step wrote no file " + b.attr("name") + "\n";
  return "";
}

class DocPage : public testing::TestWithParam<std::string> {};

TEST_P(DocPage, ExamplesRunAndShowWhatDurvoPrints) {
  fs::path page = kSource / GetParam();
  auto lines = doc_pages::split_lines(read_file(page));
  auto blocks = doc_pages::blocks(lines);
  std::unique_ptr<run> last;
  std::string last_where;
  // Blocks to rewrite in update mode: the lines [from, to) become the text.
  struct rewrite {
    std::size_t from, to;
    std::string text;
  };
  std::vector<rewrite> rewrites;
  for (const doc_pages::block& b : blocks) {
    std::string where = GetParam() + ":" + std::to_string(b.first + 1);
    if (b.lang == "durvo") {
      std::string file = b.attr("file");
      if (!file.empty()) {
        EXPECT_EQ(b.text, read_file(kSource / file)) << where << ": the page does not show " << file << " as it is";
      }
      last = run_block(b);
      last_where = where;
      ASSERT_EQ(last->fault, "") << where;
      // status=fail: the run fails (a step that logs an ERROR fails the run).
      std::string status = b.attr("status");
      if (status == "fail") {
        EXPECT_NE(last->result.exit_code, 0) << where << ": the program was shown failing but succeeded";
      } else {
        EXPECT_EQ(last->result.exit_code, 0) << where << "\n" << last->result.err;
        EXPECT_EQ(last->result.err.find("ERROR"), std::string::npos) << where << "\n" << last->result.err;
      }
      continue;
    }
    if (b.lang != "output" && b.lang != "log" && b.lang != "file") continue;
    ASSERT_TRUE(last) << where << ": output shown before any durvo program";
    std::string fault;
    std::string actual;
    if (b.lang == "output")
      actual = select_tables(b, last->tidy(last->result.out), fault);
    else if (b.lang == "log")
      actual = select_log(b, last->tidy(last->result.err));
    else
      actual = select_file(b, *last, fault);
    EXPECT_EQ(fault, "") << where << " (program at " << last_where << ")";
    if (updating()) {
      if (actual != b.text && fault.empty()) rewrites.push_back({b.first + 1, b.last, actual});
      continue;
    }
    EXPECT_EQ(actual, b.text) << where << ": the page's shown output is stale (program at " << last_where
                              << "); run scripts/update-doc-outputs and review the diff";
  }
  if (rewrites.empty()) return;
  // From the last block back, so the earlier blocks' line numbers still hold.
  for (auto r = rewrites.rbegin(); r != rewrites.rend(); ++r) {
    std::vector<std::string> body = doc_pages::split_lines(r->text);
    lines.erase(lines.begin() + r->from, lines.begin() + r->to);
    lines.insert(lines.begin() + r->from, body.begin(), body.end());
  }
  std::ofstream(page, std::ios::binary) << join(lines);
  // Flushed now: a buffered line would be written again by the next run's fork.
  std::cout << "rewrote " << rewrites.size() << " shown output(s) in " << GetParam() << std::endl;
}

std::vector<std::string> pages() {
  std::vector<std::string> out{"README.md"};
  if (fs::is_directory(kSource / "docs"))
    for (const auto& e : fs::recursive_directory_iterator(kSource / "docs"))
      if (e.path().extension() == ".md") out.push_back(fs::relative(e.path(), kSource).string());
  std::sort(out.begin(), out.end());
  return out;
}

std::string test_name(const testing::TestParamInfo<std::string>& info) {
  std::string n;
  for (char c : info.param) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Reference, DocPage, testing::ValuesIn(pages()), test_name);

// The bundled example programs run as their pages say: each against
// examples/data, without an error.
class ExampleProgram : public testing::TestWithParam<std::string> {};

TEST_P(ExampleProgram, RunsWithoutAnError) {
  doc_pages::block b;
  b.text = read_file(kSource / GetParam());
  b.attrs["data"] = {"examples/data"};
  b.attrs["file"] = {GetParam()};
  auto r = run_block(b);
  ASSERT_EQ(r->fault, "");
  EXPECT_EQ(r->result.exit_code, 0) << r->result.err;
  EXPECT_EQ(r->result.err.find("ERROR"), std::string::npos) << r->result.err;
}

std::vector<std::string> examples() {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(kSource / "examples"))
    if (e.path().extension() == ".durvo") out.push_back(fs::relative(e.path(), kSource).string());
  std::sort(out.begin(), out.end());
  return out;
}

INSTANTIATE_TEST_SUITE_P(Bundled, ExampleProgram, testing::ValuesIn(examples()), test_name);

}  // namespace
