// Reading a data set from CSV (RFC 4180: quoted cells with embedded commas,
// quotes and line breaks; CRLF or LF; an optional UTF-8 byte-order mark) and its
// optional schema.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <unordered_map>
#include <nlohmann/json.hpp>

#if defined(__SSE2__) && !defined(DURVO_SCALAR)
#include <emmintrin.h>
#endif

#include "host/core/interface.h"
#include "host/core/options.h"
#include "host/core/parts.h"
#include "host/core/session.h"
#include "host/data/data_messages.h"
#include "host/data/data_set.h"

namespace host::data {
namespace {

using hostabi::kReasonCell;
using hostabi::kReasonSchema;

// A cell's place in the (unquoted) buffer: offset in the high 40 bits, length
// in the low 24, so that a million rows of cells stay small.
struct cell {
  uint64_t packed;
  uint64_t offset() const { return packed >> 24; }
  uint32_t length() const { return static_cast<uint32_t>(packed & 0xFFFFFF); }
};
constexpr uint64_t kMaxCellLength = 0xFFFFFF;

// The cells of the rows, row by row, each in 8 bytes: the layout of the data
// set's records, one 8-byte slot a variable, so the block becomes the records
// and each cell is replaced by its value where it lies.
class cell_store {
 public:
  size_t size() const { return used_ / sizeof(cell); }
  cell operator[](size_t k) const {
    cell c;
    std::memcpy(&c, bytes_.data() + k * sizeof(cell), sizeof c);
    return c;
  }
  void push_back(cell c) {
    if (used_ + sizeof c > bytes_.size()) bytes_.resize(std::max(2 * bytes_.size(), size_t{1} << 16));
    std::memcpy(bytes_.data() + used_, &c, sizeof c);
    used_ += sizeof c;
  }
  void resize(size_t k) { used_ = k * sizeof(cell); }  // only ever shrinks
  void clear() { used_ = 0; }
  // Room for k cells: the block's bytes are not touched until written.
  void reserve(size_t k) {
    if (k * sizeof(cell) > bytes_.size()) bytes_.resize(k * sizeof(cell));
  }
  // Where cell k goes: up to the room reserved, for parts writing their rows side by side.
  std::byte* slot(size_t k) { return bytes_.data() + k * sizeof(cell); }
  raw_vector<std::byte> take() {
    bytes_.resize(used_);
    used_ = 0;
    return std::move(bytes_);
  }

 private:
  raw_vector<std::byte> bytes_;  // its size is the room; used_ bytes hold cells
  size_t used_ = 0;
};
constexpr uint64_t kMaxFileBytes = uint64_t{1} << 40;

struct schema_var {
  std::optional<var_type> type;
  std::optional<int> length;
  std::string label;
  std::optional<display_format> format;
  bool used = false;
  std::string name;
};

struct schema {
  std::string label;
  std::map<std::string, schema_var> vars;  // by upper-case name
};

enum class parsed { number, missing, bad, underflow };

inline bool is_digit(char c) { return static_cast<unsigned>(static_cast<unsigned char>(c) - '0') < 10; }

// Bytes past the end of a file's text that are always there (and zero), so
// that sixteen of them may be read at any byte of the text.
constexpr size_t kTextPadding = 16;

// Files from this size have their read's memory made ready ahead (a small
// read would only pay for the helper); the sample that sizes it.
constexpr size_t kPreparedFrom = size_t{4} << 20;
constexpr size_t kSampleBytes = size_t{16} << 10;
constexpr size_t kPreparedSlack = size_t{2} << 20;

// A file's rows from this many bytes are cut into cells, and its columns'
// numbers read, in parts side by side (a thread costs more on less).
constexpr size_t kPartsFrom = size_t{4} << 20;
constexpr size_t kRowsForParts = size_t{1} << 16;
constexpr size_t kMostParts = 8;

std::atomic<size_t> g_set_parts{0};

size_t parts_for(size_t units, size_t unit_from) {
  if (const size_t set = g_set_parts.load(std::memory_order_relaxed); set > 0) return std::clamp<size_t>(units, 1, set);
  return parts_worth(units, unit_from, kMostParts);
}

// The high bit of each byte of w that is not a digit. A carry out of such a
// byte reaches only the bytes after it, so the lowest mark is always exact.
inline uint64_t non_digit_bytes(uint64_t w) {
  const uint64_t other = ((w & 0xF0F0F0F0F0F0F0F0ull) ^ 0x3030303030303030ull) |
                         (((w + 0x0606060606060606ull) & 0xF0F0F0F0F0F0F0F0ull) ^ 0x3030303030303030ull);
  return (((other & 0x7F7F7F7F7F7F7F7Full) + 0x7F7F7F7F7F7F7F7Full) | other) & 0x8080808080808080ull;
}

// The value of the first k (1 to 8) bytes of w, all digits, the first the most
// significant: they move to the top, and the bytes shifted in read as zeros.
inline uint64_t digits_value(uint64_t w, size_t k) {
  uint64_t v = w << (8 * (8 - k));
  v = ((v & 0x0F0F0F0F0F0F0F0Full) * 2561) >> 8;
  v = ((v & 0x00FF00FF00FF00FFull) * 6553601) >> 16;
  return ((v & 0x0000FFFF0000FFFFull) * 42949672960001ull) >> 32;
}

// The common cell at once: at most eight digits with at most one point among
// them, in at most nine bytes at d (padded text). False for any other shape,
// which the digit loop then decides.
inline bool short_plain_decimal(const char* d, size_t len, double& out) {
  static constexpr double kPowers[8] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7};
  if constexpr (std::endian::native != std::endian::little) return false;
  if (len == 0 || len > 9) return false;
  if (len == 1) {  // a code or a count
    if (!is_digit(*d)) return false;
    out = static_cast<double>(*d - '0');
    return true;
  }
  uint64_t w;
  std::memcpy(&w, d, sizeof w);
  const size_t in_word = len < 8 ? len : 8;
  const uint64_t inside = in_word == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * in_word)) - 1;
  const uint64_t marks = non_digit_bytes(w) & inside;
  if (marks == 0) {
    if (len == 9) return false;  // nine digits
    out = static_cast<double>(digits_value(w, len));
    return true;
  }
  const size_t point = static_cast<size_t>(std::countr_zero(marks) >> 3);
  // One mark, a point, with digits on both sides of it.
  if (d[point] != '.' || (marks & (marks - 1)) != 0 || point == 0 || point + 1 == len) return false;
  if (len == 9 && !is_digit(d[8])) return false;
  const uint64_t before = (uint64_t{1} << (8 * point)) - 1;
  uint64_t digits = (w & before) | ((w >> 8) & ~before);
  if (len == 9)
    digits = (digits & 0x00FFFFFFFFFFFFFFull) | (static_cast<uint64_t>(static_cast<unsigned char>(d[8])) << 56);
  out = static_cast<double>(digits_value(digits, len - 1)) / kPowers[len - 1 - point];
  return true;
}

// Digits with at most one point inside them (d..e, d at a digit) whose digits
// make an integer below 2^53 with at most 22 behind the point: that integer
// and the power of ten are exact doubles, so their one correctly rounded
// quotient is the nearest double to the text, as from_chars gives it.
bool exact_short_decimal(const char* d, const char* e, double& out) {
  static constexpr double kPowers[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  // The digits before the point, then those after it; a value of more than 19
  // digits is refused before its wrapped sum is used.
  uint64_t m = 0;
  const char* p = d;
  for (; p < e && is_digit(*p); ++p) m = m * 10 + static_cast<unsigned>(*p - '0');
  ptrdiff_t after = 0;
  if (p < e) {
    if (*p != '.') return false;
    const char* f = ++p;
    for (; p < e && is_digit(*p); ++p) m = m * 10 + static_cast<unsigned>(*p - '0');
    after = p - f;
    if (p < e || after == 0) return false;
  }
  const ptrdiff_t digits = (p - d) - (after > 0 ? 1 : 0);
  if (digits > 19 || after > 22 || m >= (uint64_t{1} << 53)) return false;
  out = after > 0 ? static_cast<double>(m) / kPowers[after] : static_cast<double>(m);
  return true;
}

// Digits with at most one point (d..e, d at a digit) read exactly, the common
// short shape at once; false when the general reading must decide.
inline bool plain_decimal(const char* d, const char* e, double& out) {
  return short_plain_decimal(d, static_cast<size_t>(e - d), out) || exact_short_decimal(d, e, out);
}

parsed parse_number(const char* p, size_t n, double& out) {
  // Most cells are plain unsigned decimals: those take the short way first.
  if (n > 0 && is_digit(*p) && plain_decimal(p, p + n, out)) return parsed::number;
  while (n > 0 && (*p == ' ' || *p == '\t')) ++p, --n;
  while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\t')) --n;
  // NA is how R and pandas write a missing value.
  if (n == 0 || (n == 1 && p[0] == '.') || (n == 2 && p[0] == 'N' && p[1] == 'A')) {
    out = missing_value();
    return parsed::missing;
  }
  if (n == 2 && p[0] == '.' && (std::isalpha(static_cast<unsigned char>(p[1])) || p[1] == '_')) {
    out = missing_of_kind(static_cast<char>(std::toupper(static_cast<unsigned char>(p[1]))));
    return parsed::missing;
  }
  const char* b = p;
  const char* e = p + n;
  if (*b == '+') ++b;
  const char* d = *b == '-' ? b + 1 : b;
  // Only plain decimal numbers: no "inf", "nan" or hexadecimal.
  if (d >= e || !(is_digit(*d) || (*d == '.' && d + 1 < e && is_digit(d[1])))) return parsed::bad;
  if (b != p && *b == '-') return parsed::bad;
  if (is_digit(*d) && plain_decimal(d, e, out)) {
    if (d != b) out = -out;
    return parsed::number;
  }
  auto r = std::from_chars(b, e, out, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range && r.ptr == e) {
    // Too small to hold reads as zero, as strtod gives it; too large stays refused.
    std::string copy(b, e);
    double v = std::strtod(copy.c_str(), nullptr);
    if (std::isfinite(v)) {
      out = v;
      return parsed::underflow;
    }
  }
  if (r.ec != std::errc() || r.ptr != e) return parsed::bad;
  return parsed::number;
}

// The number of '\n' in [b, e): a file's worth of bytes, where a byte loop
// cost more than the rest of the split. Sixteen bytes at a time where the
// vector unit is there, the matches summed bytewise for up to 255 rounds.
size_t line_breaks(const char* b, const char* e) {
  size_t count = 0;
#if defined(__SSE2__) && !defined(DURVO_SCALAR)
  const __m128i breaks = _mm_set1_epi8('\n'), zero = _mm_setzero_si128();
  while (e - b >= 16) {
    __m128i sums = zero;  // each byte counts its lane's matches, -1 a match
    for (int round = 0; round < 255 && e - b >= 16; ++round, b += 16)
      sums = _mm_sub_epi8(sums, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), breaks));
    const __m128i halves = _mm_sad_epu8(sums, zero);
    count += static_cast<size_t>(_mm_cvtsi128_si32(halves)) + static_cast<size_t>(_mm_extract_epi16(halves, 4));
  }
#else
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full, kBreaks = 0x0A0A0A0A0A0A0A0Aull;
  for (; e - b >= 8; b += 8) {
    uint64_t w;
    std::memcpy(&w, b, sizeof w);
    w ^= kBreaks;  // a line break is now a zero byte
    // The high bit of each byte set exactly where the byte is zero; their sum
    // gathered in the top byte by a multiply.
    const uint64_t zero = ~(((w & kLow7) + kLow7) | w | kLow7);
    count += static_cast<size_t>(((zero >> 7) * 0x0101010101010101ull) >> 56);
  }
#endif
  for (; b < e; ++b) count += *b == '\n';
  return count;
}

// The first of ',', '\n' and '\r' at or after p (n when none) in the file's
// text s of n bytes, since most cells are short: sixteen bytes at a time where
// the vector unit is there (the text is padded for that), else eight.
size_t cell_end(const char* s, size_t p, size_t n) {
#if defined(__SSE2__) && !defined(DURVO_SCALAR)
  static_assert(kTextPadding >= 15);
  const __m128i comma = _mm_set1_epi8(','), lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
  for (; p < n; p += 16) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p));
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(w, comma), _mm_cmpeq_epi8(w, lf)), _mm_cmpeq_epi8(w, cr));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    // The padding holds none of the three, so a hit is inside the text.
    if (mask != 0) return p + static_cast<size_t>(std::countr_zero(mask));
  }
  return n;
#else
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    // High bits where a byte may be zero: exact at the lowest one, which is all we use.
    auto zero = [](uint64_t x) { return (x - kOnes) & ~x & kHigh; };
    for (; p + 8 <= n; p += 8) {
      uint64_t w;
      std::memcpy(&w, s + p, sizeof w);
      const uint64_t hit = zero(w ^ (kOnes * ',')) | zero(w ^ (kOnes * '\n')) | zero(w ^ (kOnes * '\r'));
      if (hit != 0) return p + static_cast<size_t>(std::countr_zero(hit) >> 3);
    }
  }
  while (p < n && s[p] != ',' && s[p] != '\n' && s[p] != '\r') ++p;
  return p;
#endif
}

// Letters, digits and '_' of ASCII: a name's bytes whatever the locale.
inline bool name_byte(char c) {
  return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

constexpr size_t kMaxNameLength = 32;

// A header cell as a variable name: each character a name cannot hold becomes
// '_' (one for a whole UTF-8 character), a leading digit gets a '_' before it,
// and the name is cut to 32 bytes; an empty cell is VARn, n its column. So the
// headers R and pandas write (Sepal.Length, "time to failure", R's "" over the
// row names) read as they stand.
std::string header_name(std::string_view cell, size_t column) {
  if (cell.empty()) return "VAR" + std::to_string(column);
  std::string name;
  if (is_digit(cell[0])) name += '_';
  for (size_t i = 0; i < cell.size() && name.size() < kMaxNameLength;) {
    const unsigned char c = static_cast<unsigned char>(cell[i++]);
    if (name_byte(static_cast<char>(c))) {
      name += static_cast<char>(c);
      continue;
    }
    name += '_';
    if (c >= 0xC0)
      while (i < cell.size() && (static_cast<unsigned char>(cell[i]) & 0xC0) == 0x80) ++i;
  }
  return name;
}

// At most `most` bytes of a text for a message, cut at a character boundary
// (with "..." when cut), control characters shown as blanks.
std::string shown_text(std::string_view t, size_t most = 40) {
  bool cut = t.size() > most;
  if (cut) {
    size_t n = most;
    while (n > 0 && (static_cast<unsigned char>(t[n]) & 0xC0) == 0x80) --n;
    t = t.substr(0, n);
  }
  std::string out(t);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  return cut ? out + "..." : out;
}

class reader {
 public:
  reader(const std::string& path, data_set& d) : path_(path), d_(d) {}
  reader(const reader&) = delete;
  reader& operator=(const reader&) = delete;

  bool run(const std::string& schema_path) {
    if (!load()) return false;
    if (!schema_path.empty() && !read_schema(schema_path)) return false;
    if (!split()) return false;
    return build();
  }

 private:
  void csv_error(int64_t line, int column, const std::string& why) {
    session::current().log(kDataGroup, kMsgCsvError, severity::error,
                           format_message(kDataGroup, kMsgCsvError, static_cast<int>(path_.size()), path_.data(),
                                          static_cast<long long>(line), column, why.c_str()));
  }
  void schema_error(const std::string& why) {
    session::current().log(kDataGroup, kMsgSchemaError, severity::error,
                           format_message(kDataGroup, kMsgSchemaError, static_cast<int>(schema_path_.size()),
                                          schema_path_.data(), why.c_str()));
  }

  bool load() {
    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      std::string why = std::strerror(errno);
      session::current().log(
          kDataGroup, kMsgUnreadable, severity::error,
          format_message(kDataGroup, kMsgUnreadable, static_cast<int>(path_.size()), path_.data(), why.c_str()));
      return false;
    }
    // Read whole into memory of our own: unquoting in place needs a copy,
    // and the block goes back for reuse once the records are built.
    struct stat st {};
    size_t expected = 0;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) expected = static_cast<size_t>(st.st_size);
    if (expected >= kPreparedFrom) prepare_memory(fd, expected);
    // One more: the end of the file is seen without a second block.
    owned_.reserve(expected + 1 + kTextPadding);
    size_t have = 0;
    bool bad = false;
    for (;;) {
      if (owned_.size() == have) owned_.resize(std::max(owned_.capacity(), have + (size_t{1} << 16)));
      ssize_t got = ::read(fd, owned_.data() + have, owned_.size() - have);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        bad = got < 0;
        break;
      }
      have += static_cast<size_t>(got);
    }
    ::close(fd);
    if (bad) {
      session::current().log(
          kDataGroup, kMsgUnreadable, severity::error,
          format_message(kDataGroup, kMsgUnreadable, static_cast<int>(path_.size()), path_.data(), "a read error"));
      return false;
    }
    owned_.resize(have + kTextPadding);
    std::memset(owned_.data() + have, 0, kTextPadding);
    base_ = owned_.data();
    size_ = have;
    return is_utf8_text();
  }

  // The fresh memory a large file's read fills: its text, then its cells and
  // a column of values, which a sample of its first lines sizes (the header's
  // cells, the bytes a row takes). Made ready beside the read of the text.
  void prepare_memory(int fd, size_t bytes) {
    char sample[kSampleBytes];
    const ssize_t got = ::pread(fd, sample, sizeof sample, 0);
    if (got <= 0) return;
    const char* const end = sample + got;
    const char* const header_end = static_cast<const char*>(std::memchr(sample, '\n', static_cast<size_t>(got)));
    if (header_end == nullptr) return;
    const char* rows_end = end;
    while (rows_end > header_end + 1 && rows_end[-1] != '\n') --rows_end;
    const size_t sampled_rows = line_breaks(header_end + 1, rows_end);
    if (sampled_rows == 0) return;
    const size_t columns = static_cast<size_t>(std::count(static_cast<const char*>(sample), header_end, ',')) + 1;
    const size_t header = static_cast<size_t>(header_end + 1 - sample);
    const double row_bytes = static_cast<double>(rows_end - (header_end + 1)) / static_cast<double>(sampled_rows);
    const auto rows = static_cast<size_t>(static_cast<double>(bytes > header ? bytes - header : 0) / row_bytes);
    const size_t text = bytes + 1 + kTextPadding;
    // A sample that is no guide (a first row of many line breaks) asks for no more than a few times the text.
    // With room for a sample a little short, for the blocks' rounding, and for
    // the small blocks that come between.
    const size_t need = std::min(text + rows * (columns * sizeof(cell) + sizeof(double)) * 65 / 64 + kPreparedSlack, 8 * text);
    prepared_.prepare(need, text);
  }

  // UTF-16 (and UTF-32) text holds NUL bytes, which no UTF-8 text of a CSV
  // file does: such a file is refused whole, before a NUL cuts a message.
  bool is_utf8_text() {
    std::string why;
    const auto* b = reinterpret_cast<const unsigned char*>(base_);
    if (size_ >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
      why = "it begins with a UTF-16 byte-order mark";
    } else if (const void* nul = std::memchr(base_, 0, size_)) {
      const size_t line = line_breaks(base_, static_cast<const char*>(nul)) + 1;
      why = "line " + std::to_string(line) + " holds a NUL byte, as UTF-16 text does";
    } else {
      return true;
    }
    why = "it is not UTF-8 text (" + why + "); save it as UTF-8";
    session::current().log(
        kDataGroup, kMsgUnreadable, severity::error,
        format_message(kDataGroup, kMsgUnreadable, static_cast<int>(path_.size()), path_.data(), why.c_str()));
    return false;
  }

  bool read_schema(const std::string& path) {
    schema_path_ = path;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      schema_error("the file cannot be read");
      return false;
    }
    nlohmann::json j;
    try {
      j = nlohmann::json::parse(in);
    } catch (const nlohmann::json::exception& e) {
      schema_error(std::string("not valid JSON: ") + e.what());
      return false;
    }
    if (!j.is_object()) {
      schema_error("the schema must be a JSON object");
      return false;
    }
    for (auto it = j.begin(); it != j.end(); ++it) {
      if (it.key() == "label") {
        if (!it->is_string()) return schema_error("\"label\" must be a string"), false;
        schema_.label = it->get<std::string>();
      } else if (it.key() == "made_by") {
        // MAKE's mark: which program wrote the data set.
        if (!it->is_string()) return schema_error("\"made_by\" must be a string"), false;
      } else if (it.key() == "variables") {
        if (!it->is_array()) return schema_error("\"variables\" must be an array"), false;
        for (const auto& v : *it)
          if (!read_schema_var(v)) return false;
      } else {
        return schema_error("unknown key \"" + it.key() + "\""), false;
      }
    }
    if (schema_.label.size() > 256) return schema_error("the data set label is longer than 256 bytes"), false;
    return true;
  }

  bool read_schema_var(const nlohmann::json& v) {
    if (!v.is_object() || !v.contains("name") || !v["name"].is_string())
      return schema_error("each variable must be an object with a \"name\""), false;
    schema_var sv;
    sv.name = v["name"].get<std::string>();
    std::string who = "variable " + sv.name + ": ";
    for (auto it = v.begin(); it != v.end(); ++it) {
      const std::string& k = it.key();
      if (k == "name") continue;
      if (k == "type") {
        std::string t = it->is_string() ? upper(it->get<std::string>()) : std::string();
        if (t == "NUMERIC")
          sv.type = var_type::numeric;
        else if (t == "CHARACTER")
          sv.type = var_type::character;
        else
          return schema_error(who + "\"type\" must be \"numeric\" or \"character\""), false;
      } else if (k == "length") {
        if (!it->is_number_integer()) return schema_error(who + "\"length\" must be an integer"), false;
        sv.length = it->get<int>();
      } else if (k == "label") {
        if (!it->is_string()) return schema_error(who + "\"label\" must be a string"), false;
        sv.label = it->get<std::string>();
        if (sv.label.size() > 256) return schema_error(who + "the label is longer than 256 bytes"), false;
      } else if (k == "format") {
        if (!it->is_string()) return schema_error(who + "\"format\" must be a string"), false;
        std::string err;
        sv.format = parse_format(it->get<std::string>(), err);
        if (!sv.format) return schema_error(who + err), false;
      } else {
        return schema_error(who + "unknown key \"" + k + "\""), false;
      }
    }
    if (sv.format && !sv.format->name.empty()) {
      bool fchar = sv.format->character();
      if (!sv.type) sv.type = fchar ? var_type::character : var_type::numeric;
      if (fchar != (*sv.type == var_type::character))
        return schema_error(who + "the format " + sv.format->text() + " does not fit the variable's type"), false;
    }
    // Without a type the data decide it (build checks the length then).
    if (sv.length) {
      if (sv.type == var_type::numeric && *sv.length != 8)
        return schema_error(who + "a numeric variable has length 8"), false;
      if (sv.type != var_type::numeric && (*sv.length < 1 || *sv.length > 32767))
        return schema_error(who + "a character length must be 1 to 32767"), false;
    }
    std::string key = upper(sv.name);
    if (!schema_.vars.emplace(key, std::move(sv)).second) return schema_error(who + "named twice"), false;
    return true;
  }

  // Cuts the file into rows of cells, unquoting in place.
  bool split() {
    char* s = base_;
    const size_t n = size_;
    size_t p = 0;
    if (n >= 3 && std::memcmp(s, "\xEF\xBB\xBF", 3) == 0) p = 3;
    int64_t line = 1;
    size_t columns = 0;
    bool header = true;
    if (p >= n) {
      csv_error(1, 1, "the file is empty: it has no header line");
      return false;
    }
    while (p < n) {
      size_t first = cells_.size();
      int64_t row_line = line;
      int64_t extra_line = 0;  // where a cell beyond the header's count begins
      bool quoted_any = false;
      bool multiline = false;  // a quoted cell of the row holds a line break
      for (;;) {
        int column = static_cast<int>(cells_.size() - first) + 1;
        if (!header && static_cast<size_t>(column) == columns + 1) extra_line = line;
        if (p < n && s[p] == '"') {
          quoted_any = true;
          int64_t open_line = line;
          const size_t text_start = p + 1;
          size_t q = text_start, w = text_start;
          for (;;) {
            const char* found = static_cast<const char*>(std::memchr(s + q, '"', n - q));
            if (found == nullptr) {
              csv_error(open_line, column, "the quote that opens this cell is never closed");
              return false;
            }
            size_t f = static_cast<size_t>(found - s);
            for (size_t k = q; k < f; ++k)
              if (s[k] == '\n') ++line;
            multiline = multiline || line != open_line;
            if (w != q) std::memmove(s + w, s + q, f - q);
            w += f - q;
            if (f + 1 < n && s[f + 1] == '"') {
              s[w++] = '"';
              q = f + 2;
              continue;
            }
            p = f + 1;
            break;
          }
          if (!push_cell(text_start, w - text_start, open_line, column)) return false;
          if (p < n && s[p] != ',' && s[p] != '\n' && s[p] != '\r') {
            csv_error(line, column, "text follows the closing quote of a quoted cell");
            return false;
          }
        } else {
          const size_t e = cell_end(s, p, n);
          if (!push_cell(p, e - p, line, column)) return false;
          p = e;
        }
        if (p >= n) break;
        if (s[p] == ',') {
          ++p;
          if (p >= n) {
            push_cell(p, 0, line, column + 1);
            break;
          }
          continue;
        }
        if (s[p] == '\r') {
          ++p;
          if (p < n && s[p] == '\n') ++p;
        } else {
          ++p;
        }
        ++line;
        break;
      }
      size_t count = cells_.size() - first;
      if (header) {
        header = false;
        columns = count;
        if (!read_header(first, row_line)) return false;
        cells_.clear();
        if (split_in_parts(p, line, columns)) return true;
        // Room for the rows the line breaks promise, so the cells are not moved as they grow.
        size_t breaks = line_breaks(s + p, s + n) + 1;
        cells_.reserve(breaks * columns);
        continue;
      }
      // A blank line carries no observation (unless the one column is empty on purpose).
      if (count == 1 && cells_[first].length() == 0 && !quoted_any && columns > 1) {
        cells_.resize(first);
        continue;
      }
      if (count > columns) {
        csv_error(extra_line, static_cast<int>(columns) + 1,
                  "the row has " + std::to_string(count) + " cells, more than the " + std::to_string(columns) +
                      " of the header");
        return false;
      }
      if (count < columns) {
        int64_t last_line = row_line;
        for (size_t k = first; k < cells_.size(); ++k) {
          std::string_view t = text(cells_[k]);
          last_line += static_cast<int64_t>(line_breaks(t.data(), t.data() + t.size()));
        }
        csv_error(last_line, static_cast<int>(count),
                  "the row has " + std::to_string(count) + " cells, fewer than the " + std::to_string(columns) +
                      " of the header");
        return false;
      }
      if (multiline) {
        // Where each cell begins, kept while the cells are whole: the values replace them.
        std::vector<int64_t>& at_line = cell_lines_[static_cast<int64_t>(lines_.size())];
        int64_t cell_line = row_line;
        for (size_t k = first; k < cells_.size(); ++k) {
          at_line.push_back(cell_line);
          std::string_view t = text(cells_[k]);
          cell_line += static_cast<int64_t>(line_breaks(t.data(), t.data() + t.size()));
        }
      }
      lines_.push(row_line);
    }
    return true;
  }

  // The rows after the header, from p (on line `line`), cut in parts side by
  // side where every row is plain: no quote, each row of `columns` cells that
  // end at its line break (so no carriage return and no blank line), none too
  // long. Those rows come out as the loop in split cuts them. False, with
  // nothing kept, where a part meets anything else: the loop then reads the
  // rows, and says what is wrong.
  bool split_in_parts(size_t p, int64_t line, size_t columns) {
    const char* const s = base_;
    const size_t n = size_;
    const size_t parts = parts_for(n - p, kPartsFrom);
    if (parts < 2 || columns == 0) return false;
    // Each part begins after a line break.
    std::vector<size_t> from(parts + 1, n);
    from[0] = p;
    for (size_t k = 1; k < parts; ++k) {
      const size_t guess = std::max(p + (n - p) / parts * k, from[k - 1]);
      const void* br = guess < n ? std::memchr(s + guess, '\n', n - guess) : nullptr;
      from[k] = br == nullptr ? n : static_cast<size_t>(static_cast<const char*>(br) - s) + 1;
    }
    std::vector<size_t> rows(parts, 0);
    std::vector<char> plain(parts, 0);
    run_in_parts(parts, [&](size_t k) {
      const size_t b = from[k], e = from[k + 1];
      if (b >= e) return;
      if (std::memchr(s + b, '"', e - b) != nullptr) return;
      rows[k] = line_breaks(s + b, s + e) + (s[e - 1] != '\n' ? 1 : 0);
      plain[k] = 1;
    });
    size_t total = 0;
    for (size_t k = 0; k < parts; ++k) {
      if (from[k] < from[k + 1] && plain[k] == 0) return false;
      total += rows[k];
    }
    // The parts' line breaks count the rows exactly: room for them, so that
    // each part writes its cells where they stay.
    cells_.reserve(total * columns);
    run_in_parts(parts, [&](size_t k) {
      if (rows[k] == 0) return;
      plain[k] = 0;
      size_t at = 0;
      for (size_t j = 0; j < k; ++j) at += rows[j];
      at *= columns;
      const size_t end = from[k + 1];
      size_t q = from[k];
      for (size_t r = 0; r < rows[k]; ++r) {
        for (size_t c = 0; c < columns; ++c) {
          const size_t e = cell_end(s, q, end);
          // The row's cells end where the header's do, at its line's end.
          const bool row_end = e == end || s[e] == '\n';
          if (row_end != (c + 1 == columns) || e - q > kMaxCellLength || q >= kMaxFileBytes) return;
          const cell cl{(static_cast<uint64_t>(q) << 24) | (e - q)};
          std::memcpy(cells_.slot(at++), &cl, sizeof cl);
          q = e + 1;
        }
      }
      plain[k] = q >= end ? 1 : 0;
    });
    for (size_t k = 0; k < parts; ++k)
      if (rows[k] > 0 && plain[k] == 0) return false;
    cells_.resize(total * columns);
    for (size_t r = 0; r < total; ++r) lines_.push(line + static_cast<int64_t>(r));
    return true;
  }

  bool read_header(size_t first, int64_t line) {
    const size_t count = cells_.size() - first;
    names_.reserve(count);
    // Each name's column by its upper case: the check stays linear in the columns.
    std::unordered_map<std::string, size_t> columns;
    columns.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      const std::string cell = trimmed(std::string(text(cells_[first + i])));
      std::string name = header_name(cell, i + 1);
      if (name != cell) renamed_.emplace_back(i, cell);
      auto [at, fresh] = columns.emplace(upper(name), i);
      if (!fresh) {
        const size_t k = at->second;
        const std::string earlier = original_header(k);
        csv_error(line, static_cast<int>(i) + 1,
                  name == cell && earlier == names_[k]
                      ? "the variable " + name + " is named twice in the header"
                      : "the header cells \"" + shown_text(earlier) + "\" (column " + std::to_string(k + 1) +
                            ") and \"" + shown_text(cell) + "\" (column " + std::to_string(i + 1) +
                            ") would both be read as the variable " + name + "; rename one of them");
        return false;
      }
      names_.push_back(std::move(name));
    }
    if (!renamed_.empty()) note_renamed();
    return true;
  }

  // The header cell of column k as written (blanks trimmed).
  std::string original_header(size_t k) const {
    auto it = std::lower_bound(renamed_.begin(), renamed_.end(), k,
                               [](const std::pair<size_t, std::string>& r, size_t c) { return r.first < c; });
    return it != renamed_.end() && it->first == k ? it->second : names_[k];
  }

  // One note for the header cells read under other names: the first few, then a count.
  void note_renamed() {
    constexpr size_t kListed = 10;
    std::string list;
    for (size_t j = 0; j < renamed_.size() && j < kListed; ++j) {
      const auto& [k, cell] = renamed_[j];
      if (!list.empty()) list += ", ";
      list += cell.empty() ? "the empty cell of column " + std::to_string(k + 1)
                           : "\"" + shown_text(cell) + "\"";
      list += " as " + names_[k];
    }
    if (renamed_.size() > kListed) list += ", and " + std::to_string(renamed_.size() - kListed) + " more";
    session::current().log(kDataGroup, kMsgRenamedColumns, severity::note,
                           format_message(kDataGroup, kMsgRenamedColumns, static_cast<int>(path_.size()),
                                          path_.data(), static_cast<long long>(renamed_.size()), list.c_str()));
  }

  bool push_cell(size_t offset, size_t length, int64_t line, int column) {
    if (length > kMaxCellLength) {
      csv_error(line, column,
                "the cell is longer than " + std::to_string(kMaxCellLength) + " bytes, the most a cell may hold");
      return false;
    }
    if (offset >= kMaxFileBytes) {
      csv_error(line, column, "the file is longer than 1 TiB, the most the reader takes");
      return false;
    }
    cells_.push_back(cell{(static_cast<uint64_t>(offset) << 24) | length});
    return true;
  }

  std::string_view text(const cell& c) const { return std::string_view(base_ + c.offset(), c.length()); }
  // The cell of a variable whose slots still hold cells.
  cell at(size_t row, size_t col) const {
    cell c;
    std::memcpy(&c, records_ + row * names_.size() * sizeof(cell) + col * sizeof(cell), sizeof c);
    return c;
  }

  // Line breaks inside the row's earlier (quoted) cells move the cell down.
  int64_t line_of(size_t row, size_t col) const {
    auto it = cell_lines_.find(static_cast<int64_t>(row));
    return it != cell_lines_.end() ? it->second[col] : lines_[static_cast<int64_t>(row)];
  }

  // A column's cells as the texts of its values.
  struct column_cells {
    const reader* from;
    size_t column;
    static std::string_view text_of(const void* context, size_t row) {
      const auto* cells = static_cast<const column_cells*>(context);
      const std::string_view t = cells->from->text(cells->from->at(row, cells->column));
      return t == "." ? std::string_view() : t;  // a missing character value is blank
    }
  };

  // The rows [0, nrows) cut in parts to be read side by side: part k is
  // [bounds[k], bounds[k + 1]).
  static std::vector<size_t> row_parts(size_t nrows) {
    const size_t parts = parts_for(nrows, kRowsForParts);
    std::vector<size_t> bounds(parts + 1);
    for (size_t k = 0; k <= parts; ++k) bounds[k] = part_start(nrows, parts, k);
    return bounds;
  }

  // Column c's cells read as numbers into values, in the parts of rows that
  // bounds gives, side by side: the first row whose cell is no number (nrows
  // when every one is), and the number of values before it read as zero, too
  // small to hold.
  size_t read_numbers(size_t c, double* values, const std::vector<size_t>& bounds, int64_t& underflows) const {
    const size_t parts = bounds.size() - 1;
    const size_t nrows = bounds[parts];
    std::vector<size_t> bad(parts, nrows);
    std::vector<int64_t> under(parts, 0);
    run_in_parts(parts, [&](size_t k) {
      for (size_t r = bounds[k]; r < bounds[k + 1]; ++r) {
        const cell cl = at(r, c);
        const parsed how = parse_number(base_ + cl.offset(), cl.length(), values[r]);
        if (how == parsed::bad) {
          bad[k] = r;
          return;
        }
        if (how == parsed::underflow) ++under[k];
      }
    });
    size_t first = nrows;
    for (size_t k = 0; k < parts && first == nrows; ++k) {
      underflows += under[k];
      first = bad[k];
    }
    return first;
  }

  bool build() {
    const size_t ncols = names_.size();
    const size_t nrows = static_cast<size_t>(lines_.size());
    if (!schema_.vars.empty()) {
      std::unordered_map<std::string, size_t> column_of;
      column_of.reserve(ncols);
      for (size_t c = 0; c < ncols; ++c) column_of.emplace(upper(names_[c]), c);
      for (auto& [key, sv] : schema_.vars) {
        if (column_of.count(key) != 0) continue;
        std::string why = "variable " + sv.name + " is not a column of " + path_;
        // A header cell that is not a name is listed under the name it is read as.
        for (const auto& [k, cell] : renamed_)
          if (upper(cell) == key) why += " (its header cell is read as the variable " + names_[k] + ")";
        return schema_error(why), false;
      }
    }
    // Each column is read straight into the records while its cells all
    // prove numbers; a column that turns out to hold text is typed again and
    // its values stored as text. Every slot is written, so the records are
    // not cleared first.
    d_.reserve_variables(ncols);
    for (size_t c = 0; c < ncols; ++c) {
      variable v;
      v.name = names_[c];
      d_.add_variable(std::move(v));
    }
    d_.set_label(schema_.label);
    std::byte* records = d_.adopt_unset_records(cells_.take(), static_cast<int64_t>(nrows));
    if (records == nullptr) {
      csv_error(1, 1, "the cells do not make whole records (an internal fault)");
      return false;
    }
    records_ = records;
    const size_t reclen = static_cast<size_t>(d_.record_length());
    // A column's values wait here until all its cells have proved numbers:
    // until then the cells are still needed, should it hold text.
    raw_vector<double> values;
    std::vector<int64_t> underflows(ncols);
    const std::vector<size_t> bounds = row_parts(nrows);
    for (size_t c = 0; c < ncols; ++c) {
      variable v = d_.variables()[c];
      const schema_var* sv = nullptr;
      auto it = schema_.vars.find(upper(v.name));
      if (it != schema_.vars.end()) sv = &it->second;
      std::optional<var_type> want = sv != nullptr ? sv->type : std::nullopt;
      bool numeric = want.value_or(var_type::numeric) == var_type::numeric;
      if (!numeric)
        v.why_character = std::make_shared<const character_reason>(
            character_reason{kReasonSchema, 0, "the schema " + schema_path_ + " gives it the type character"});
      if (numeric) {
        values.resize(nrows);
        const size_t bad = read_numbers(c, values.data(), bounds, underflows[c]);
        for (size_t r = bad; r < nrows; ++r) {
          const cell cl = at(r, c);
          double& value = values[r];
          const parsed how = parse_number(base_ + cl.offset(), cl.length(), value);
          if (how == parsed::bad) {
            if (want) {
              csv_error(line_of(r, c), static_cast<int>(c) + 1,
                        "\"" + shown_text(text(cl)) + "\" is not a number, and variable " + v.name + " is numeric");
              return false;
            }
            // Kept for the message that refuses the variable where a number is needed.
            const int64_t line = line_of(r, c);
            std::string why = "line " + std::to_string(line) + " of " + path_ + " holds '" + shown_text(text(cl)) + "'";
            v.why_character = std::make_shared<const character_reason>(character_reason{kReasonCell, line, why});
            numeric = false;
            break;
          }
          if (how == parsed::underflow) ++underflows[c];
        }
        if (numeric && sv != nullptr && sv->length && *sv->length != 8) {
          schema_error("variable " + v.name + ": every value is a number, so it is numeric, and a numeric variable " +
                       "has length 8; give it \"type\": \"character\" to read its values as text");
          return false;
        }
        if (numeric) {
          std::byte* const first = records + v.offset;
          run_in_parts(bounds.size() - 1, [&](size_t k) {
            for (size_t r = bounds[k]; r < bounds[k + 1]; ++r)
              std::memcpy(first + r * reclen, &values[r], sizeof(double));
          });
        }
      }
      if (!numeric) {
        underflows[c] = 0;
        v.type = var_type::character;
        size_t widest = 1;
        for (size_t r = 0; r < nrows; ++r) widest = std::max<size_t>(widest, at(r, c).length());
        if (sv != nullptr && sv->length) {
          for (size_t r = 0; r < nrows; ++r) {
            const cell cl = at(r, c);
            if (cl.length() > static_cast<uint32_t>(*sv->length)) {
              csv_error(line_of(r, c), static_cast<int>(c) + 1,
                        "the value is " + std::to_string(cl.length()) + " bytes long, longer than the length " +
                            std::to_string(*sv->length) + " of variable " + v.name);
              return false;
            }
          }
          v.length = *sv->length;
        } else {
          if (widest > 32767) {
            csv_error(nrows == 0 ? 1 : lines_[0], static_cast<int>(c) + 1, "a value is longer than 32767 bytes");
            return false;
          }
          v.length = static_cast<int>(widest);
        }
      }
      if (sv != nullptr) {
        v.label = sv->label;
        if (sv->format) v.format = *sv->format;
      }
      d_.redefine_variable(static_cast<int>(c), std::move(v));
      if (!numeric) {
        const column_cells cells{this, c};
        d_.set_column_chars(static_cast<int>(c), bounds, &column_cells::text_of, &cells);
      }
    }
    const auto& dv = d_.variables();
    for (size_t c = 0; c < ncols; ++c)
      if (underflows[c] > 0)
        session::current().log(kDataGroup, kMsgUnderflow, severity::note,
                               format_message(kDataGroup, kMsgUnderflow, static_cast<long long>(underflows[c]),
                                              static_cast<int>(dv[c].name.size()), dv[c].name.c_str()));
    d_.set_source_lines(std::move(lines_));
    return true;
  }

  std::string path_, schema_path_;
  data_set& d_;
  prepared_memory prepared_;
  raw_vector<char> owned_;  // the file's bytes
  char* base_ = nullptr;
  size_t size_ = 0;
  cell_store cells_;
  std::byte* records_ = nullptr;  // the data set's records, once the cells are they
  // The line each cell begins on, for the rows whose quoted cells hold line breaks.
  std::unordered_map<int64_t, std::vector<int64_t>> cell_lines_;
  source_lines lines_;  // the line each row begins on
  std::vector<std::string> names_;
  // The header cells read under other names (column, the cell as written), by column.
  std::vector<std::pair<size_t, std::string>> renamed_;
  schema schema_;
};

}  // namespace

void set_csv_read_parts(size_t parts) { g_set_parts.store(parts, std::memory_order_relaxed); }

bool read_csv_data_set(const std::string& csv_path, const std::string& schema_path, data_set& d) {
  reader r(csv_path, d);
  return r.run(schema_path);
}

}  // namespace host::data
