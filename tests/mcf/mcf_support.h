// Runs MCFPLOT programs through durvo and reads their tables from the JSON
// output; closed forms of the estimates for checking them.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "support/run_durvo.h"

namespace mcf_testing {

using nlohmann::json;

// One recorded table: its columns by name, its rows (missing numbers are null).
struct table {
  std::string name;
  json item;
  std::vector<std::string> columns;
  int col(const std::string& c) const {
    auto it = std::find(columns.begin(), columns.end(), c);
    return it == columns.end() ? -1 : static_cast<int>(it - columns.begin());
  }
  size_t size() const { return item["rows"].size(); }
  const json& cell(size_t r, const std::string& c) const { return item["rows"][r][static_cast<size_t>(col(c))]; }
  double num(size_t r, const std::string& c) const {
    const json& v = cell(r, c);
    return v.is_null() ? NAN : v.get<double>();
  }
  std::string text(size_t r, const std::string& c) const {
    std::string s = cell(r, c).get<std::string>();
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
};

struct run_result {
  int exit_code = -1;
  std::string err;
  json doc;
  std::string group_path;  // of the last table found

  void collect(const json& items, const std::string& name, std::vector<table>& out,
               std::vector<std::string>* groups, const std::string& group) const {
    for (const json& it : items) {
      if (it["kind"] == "group") {
        collect(it["items"], name, out, groups, it["label"].get<std::string>());
      } else if (it["kind"] == "table" && it["name"] == name) {
        table t;
        t.name = name;
        t.item = it;
        for (const json& c : it["columns"]) t.columns.push_back(c["name"].get<std::string>());
        out.push_back(std::move(t));
        if (groups != nullptr) groups->push_back(group);
      }
    }
  }
  // Every table of that name, in order; with groups the output-group label of each.
  std::vector<table> tables(const std::string& name, std::vector<std::string>* groups = nullptr) const {
    std::vector<table> out;
    if (doc.contains("steps"))
      for (const json& s : doc["steps"]) collect(s["items"], name, out, groups, "");
    return out;
  }
  // Log entries of group 510 as "number text".
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    if (doc.contains("log"))
      for (const json& e : doc["log"])
        if (e["group"] == 510) out.push_back(std::to_string(e["number"].get<int>()) + " " + e["text"].get<std::string>());
    return out;
  }
  bool has_message(int number) const {
    for (const std::string& m : messages())
      if (m.rfind(std::to_string(number) + " ", 0) == 0) return true;
    return false;
  }
};

// The graphs of a run, inside output groups too, in order.
inline void collect_graphs(const json& items, std::vector<json>& out) {
  for (const json& it : items) {
    if (it["kind"] == "graph") out.push_back(it);
    if (it["kind"] == "group") collect_graphs(it["items"], out);
  }
}

inline std::vector<json> graphs(const run_result& r) {
  std::vector<json> out;
  if (r.doc.contains("steps"))
    for (const json& s : r.doc["steps"]) collect_graphs(s["items"], out);
  return out;
}

// A graph's dynamic variable as recorded, "<none>" when it has none.
inline std::string dyn(const json& g, const std::string& name) {
  const json& d = g["dynamics"];
  if (d.is_object()) return d.contains(name) ? d[name].get<std::string>() : "<none>";
  for (const json& p : d)
    if (p[0] == name) return p[1].get<std::string>();
  return "<none>";
}

// Runs the program with the data sets (member name -> CSV text) in WORK.
inline run_result run_program(const std::map<std::string, std::string>& data, const std::string& program,
                              const std::vector<std::string>& extra = {}) {
  testing_support::scratch_dir dir;
  // A name with an extension is written as it stands (a schema beside its CSV file).
  for (const auto& [member, csv] : data)
    dir.write(member.find('.') == std::string::npos ? member + ".csv" : member, csv);
  auto p = dir.write("p.durvo", program);
  auto out = dir.path() / "out";
  std::vector<std::string> args = {p.string(), "--data", dir.path().string(), "--out", out.string(),
                                   "--json", (dir.path() / "out.json").string()};
  args.insert(args.end(), extra.begin(), extra.end());
  auto r = testing_support::run_durvo(args);
  run_result res;
  res.exit_code = r.exit_code;
  res.err = r.err;
  std::string text = testing_support::read_file(dir.path() / "out.json");
  res.doc = json::parse(text, nullptr, false);
  if (res.doc.is_discarded()) res.doc = json::object();
  return res;
}

// Four units in two batches, events and ends of observation: MCFs 0.25 at
// t=2, 0.5 at 3, 0.75 at 4, then two events at 5 and one at 6.
inline constexpr const char* kRepairs =
    "unit,t,status,batch\n"
    "1,2,1,a\n1,5,1,a\n1,9,0,a\n"
    "2,4,1,a\n2,7,0,a\n"
    "3,3,1,b\n3,6,1,b\n3,8,0,b\n"
    "4,5,1,b\n4,10,0,b\n";

inline std::string read_example(const std::string& name) {
  return testing_support::read_file(std::string(DURVO_SOURCE_DIR "/examples/data/") + name);
}

// ---- Closed forms ------------------------------------------------------------

struct unit_record {
  double time;
  std::string id;
  bool end;
  double value;  // the cost of an event
};

struct estimate {
  double mcf, nelson, indinc, lawless, poisson;  // standard errors
};

// The records in the order the estimator walks them: by time, then by value
// descending (events before end records), then by unit id descending.
inline void order_records(std::vector<unit_record>& r) {
  std::stable_sort(r.begin(), r.end(), [](const unit_record& a, const unit_record& b) {
    if (a.time != b.time) return a.time < b.time;
    if (a.end != b.end) return !a.end;
    if (!a.end && a.value != b.value) return a.value > b.value;
    return a.id > b.id;
  });
}

// Per event record, each from its definition over the whole history: the MCF
// as the sum of B/n, POISSON as the sum of B/n^2, LAWLESS as the sum over
// units of the squared per-unit contributions, NELSON and INDINC as the sums
// over the risk sets (runs of events between end records) of the within-set
// and cross-set covariance terms. Unit weights are 1.
inline std::vector<estimate> closed_forms(std::vector<unit_record> r) {
  order_records(r);
  std::set<std::string> at_risk;
  for (const auto& x : r) at_risk.insert(x.id);
  struct risk_set {
    double n;
    std::set<std::string> members;
    std::map<std::string, double> x;
  };
  std::vector<risk_set> sets;
  struct event {
    double b, n;
    std::string id;
    std::set<std::string> members;
  };
  std::vector<event> events;
  std::set<std::string> all_units = at_risk;
  bool fresh = true;
  std::vector<estimate> out;
  for (const auto& rec : r) {
    if (rec.end) {
      at_risk.erase(rec.id);
      fresh = true;
      continue;
    }
    const double n = static_cast<double>(at_risk.size());
    if (fresh) sets.push_back({n, at_risk, {}}), fresh = false;
    sets.back().x[rec.id] += rec.value;
    events.push_back({rec.value, n, rec.id, at_risk});
    estimate e{};
    double poisson = 0;
    for (const auto& ev : events) e.mcf += ev.b / ev.n, poisson += ev.b / (ev.n * ev.n);
    double lawless = 0;
    for (const std::string& j : all_units) {
      double c = 0;
      for (const auto& ev : events)
        if (ev.members.count(j)) c += ((ev.id == j ? ev.b : 0) - ev.b / ev.n) / ev.n;
      lawless += c * c;
    }
    double within = 0, cross = 0;
    for (size_t s = 0; s < sets.size(); ++s) {
      const risk_set& set = sets[s];
      const double h = set.n;
      if (h <= 1) continue;
      double mean = 0;
      for (const auto& [id, v] : set.x) mean += v;
      mean /= h;
      auto x_of = [](const risk_set& q, const std::string& j) {
        auto it = q.x.find(j);
        return it == q.x.end() ? 0.0 : it->second;
      };
      for (const std::string& j : set.members) {
        const double d = x_of(set, j) - mean;
        within += d * d / (h * (h - 1));
        for (size_t q = 0; q < s; ++q) cross += 2 * d * x_of(sets[q], j) / (sets[q].n * (h - 1));
      }
    }
    auto root = [](double v) { return v > 0 ? std::sqrt(v) : 0.0; };
    e.nelson = root(within + cross);
    e.indinc = root(within);
    e.lawless = root(lawless);
    e.poisson = root(poisson);
    out.push_back(e);
  }
  return out;
}

}  // namespace mcf_testing
