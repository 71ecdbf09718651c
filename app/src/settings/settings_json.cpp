#include "settings/settings_json.h"

#include <locale.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <span>
#include <vector>

#include "text/json_events.h"
#include "text/json_string.h"
#include "text/utf8.h"

namespace settings {

namespace {

using json = nlohmann::json;

// What a JSON value in a given place must be.
enum class Kind {
  U32,
  U64,
  F64,
  Bool,
  Text,
  ServerList,   // `servers`: an array of server records
  SettingsRec,  // the root
  ServerRec,    // one element of `servers`
  WindowRec,    // `window`
  Ignore,       // the value of a key that is not a field: any JSON value
  TooMany,      // an array-form record with more elements than fields
};

enum class Rec { Settings, Server, Window };

struct Field {
  std::string_view name;
  Kind kind;
};

constexpr Field SETTINGS_FIELDS[] = {{"version", Kind::U32},
                                     {"active", Kind::Text},
                                     {"auto_open", Kind::Bool},
                                     {"servers", Kind::ServerList},
                                     {"window", Kind::WindowRec}};
constexpr Field SERVER_FIELDS[] = {{"url", Kind::Text},
                                   {"label", Kind::Text},
                                   {"last_ok", Kind::U64},
                                   {"last_latency_ms", Kind::U64},
                                   {"last_opened", Kind::U64}};
constexpr Field WINDOW_FIELDS[] = {
    {"width", Kind::F64}, {"height", Kind::F64}, {"maximized", Kind::Bool}, {"zoom", Kind::F64}};

std::span<const Field> fields_of(Rec rec) {
  switch (rec) {
    case Rec::Settings:
      return SETTINGS_FIELDS;
    case Rec::Server:
      return SERVER_FIELDS;
    case Rec::Window:
      return WINDOW_FIELDS;
  }
  return {};
}

// Fields that must be given, as a bit mask over the field order.
unsigned required_of(Rec rec) {
  switch (rec) {
    case Rec::Settings:
      return 0;
    case Rec::Server:
      return 1u << 0;  // url
    case Rec::Window:
      return (1u << 0) | (1u << 1);  // width, height
  }
  return 0;
}

// Whether `token` is a number by the JSON grammar:
// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool is_json_number(std::string_view token) {
  std::size_t i = 0;
  const std::size_t n = token.size();
  auto digits = [&] {
    const std::size_t start = i;
    while (i < n && token[i] >= '0' && token[i] <= '9') ++i;
    return i > start;
  };
  if (i < n && token[i] == '-') ++i;
  if (i < n && token[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < n && token[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < n && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    if (i < n && (token[i] == '+' || token[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == n;
}

// The value of a JSON number token as the C library reads it, whatever the
// program's locale.
double read_number(const std::string& token) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  return strtod_l(token.c_str(), nullptr, c_locale);
}

// Numbers of the text beyond the range of a double (1e400, -1e309, an integer
// of 400 digits). The parser refuses them, but they are valid JSON: they are
// handed to it as 0 and read back as ±infinity, by their rank among the
// text's numbers.
struct WideNumbers {
  std::string text;                     // the text with each of them written 0
  std::map<std::size_t, double> value;  // rank among all numbers -> ±infinity
};

std::optional<WideNumbers> find_wide_numbers(std::string_view text) {
  std::optional<WideNumbers> found;
  std::size_t rank = 0;
  std::size_t copied = 0;  // text[0, copied) is in found->text
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const char c = text[i];
    if (c == '"') {
      for (++i; i < n && text[i] != '"'; ++i) {
        if (text[i] == '\\') ++i;
      }
      ++i;
      continue;
    }
    if (c != '-' && (c < '0' || c > '9')) {
      ++i;
      continue;
    }
    // Outside strings, only numbers hold these characters; a run that is not
    // one number makes the text invalid, which the parser reports.
    const std::size_t start = i;
    while (i < n && ((text[i] >= '0' && text[i] <= '9') || text[i] == '-' || text[i] == '+' ||
                     text[i] == '.' || text[i] == 'e' || text[i] == 'E')) {
      ++i;
    }
    const std::string_view token = text.substr(start, i - start);
    if (is_json_number(token)) {
      const double value = read_number(std::string(token));
      if (std::isinf(value)) {
        if (!found) found.emplace();
        found->text.append(text.substr(copied, start - copied));
        found->text += '0';
        copied = i;
        found->value[rank] = value;
      }
    }
    ++rank;
  }
  if (found) found->text.append(text.substr(copied));
  return found;
}

// Builds a Settings from the parser's events. Every object and array open in
// the text has a frame here, so nesting costs no native stack.
class Reader final : public text::JsonEventReader {
 public:
  Settings result;
  bool done = false;

  // `wide`: the numbers to read as ±infinity, by rank (may be null).
  explicit Reader(const std::map<std::size_t, double>* wide) : wide_(wide) {
    result.version = 0;  // an absent version reads as 0
  }

  bool null() override { return expect().kind == Kind::Ignore; }

  bool boolean(bool value) override {
    Slot slot = expect();
    if (slot.kind == Kind::Ignore) return true;
    if (slot.kind != Kind::Bool) return false;
    if (slot.rec == Rec::Settings) {
      result.auto_open = value;
    } else {
      result.window.maximized = value;
    }
    return true;
  }

  bool number_unsigned(number_unsigned_t value) override {
    if (auto wide = next_number_is_wide()) return take_float(*wide);
    Slot slot = expect();
    switch (slot.kind) {
      case Kind::Ignore:
        return true;
      case Kind::U32:
        if (value > std::numeric_limits<std::uint32_t>::max()) return false;
        result.version = static_cast<std::uint32_t>(value);
        return true;
      case Kind::U64:
        store_time(slot.field, value);
        return true;
      case Kind::F64:
        store_float(slot.field, static_cast<double>(value));
        return true;
      default:
        return false;
    }
  }

  // Only negative integers come here; the integer fields are unsigned.
  bool number_integer(number_integer_t value) override {
    if (auto wide = next_number_is_wide()) return take_float(*wide);
    Slot slot = expect();
    if (slot.kind == Kind::Ignore) return true;
    if (slot.kind != Kind::F64) return false;
    store_float(slot.field, static_cast<double>(value));
    return true;
  }

  // A number written with a fraction or an exponent, an integer too large for
  // 64 bits, or one beyond the range of a double: only the window values take
  // it.
  bool number_float(number_float_t value, const string_t&) override {
    if (auto wide = next_number_is_wide()) value = *wide;
    return take_float(value);
  }

  bool string(string_t& value) override {
    Slot slot = expect();
    if (slot.kind == Kind::Ignore) return true;
    if (slot.kind != Kind::Text) return false;
    if (slot.rec == Rec::Settings) {
      result.active = std::move(value);
    } else if (slot.field == 0) {
      result.servers.back().url = std::move(value);
    } else {
      result.servers.back().label = std::move(value);
    }
    return true;
  }

  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override { return open(/*array=*/false); }
  bool start_array(std::size_t) override { return open(/*array=*/true); }

  bool key(string_t& name) override {
    Frame& top = stack_.back();
    if (!top.keys.insert(name).second) return false;  // duplicate key
    top.pending = -1;
    if (top.type == Frame::Type::Record) {
      auto fields = fields_of(top.rec);
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].name == name) top.pending = static_cast<int>(i);
      }
    }
    return true;
  }

 private:
  struct Frame {
    enum class Type { Record, List, Skip } type;
    Rec rec = Rec::Settings;
    bool array = false;
    std::size_t next = 0;        // array form: index of the next element's field
    int pending = -1;            // object form: field of the last key, -1 for an unknown key
    unsigned given = 0;          // fields given, as a bit mask
    std::set<std::string> keys;  // object form: keys seen so far
  };

  struct Slot {
    Kind kind;
    Rec rec = Rec::Settings;
    std::size_t field = 0;
  };

  std::vector<Frame> stack_;
  const std::map<std::size_t, double>* wide_;
  std::size_t numbers_ = 0;  // numbers seen so far

  bool take_float(double value) {
    Slot slot = expect();
    if (slot.kind == Kind::Ignore) return true;
    if (slot.kind != Kind::F64) return false;
    store_float(slot.field, value);
    return true;
  }

  // Counts a number event; ±infinity when that number is one of the wide ones.
  std::optional<double> next_number_is_wide() {
    const std::size_t rank = numbers_++;
    if (!wide_) return std::nullopt;
    const auto it = wide_->find(rank);
    if (it == wide_->end()) return std::nullopt;
    return it->second;
  }

  // Where the next value goes, and marks that field as given.
  Slot expect() {
    if (stack_.empty()) return {done ? Kind::TooMany : Kind::SettingsRec};
    Frame& top = stack_.back();
    switch (top.type) {
      case Frame::Type::Skip:
        return {Kind::Ignore};
      case Frame::Type::List:
        return {Kind::ServerRec};
      case Frame::Type::Record:
        break;
    }
    auto fields = fields_of(top.rec);
    std::size_t index;
    if (top.array) {
      if (top.next >= fields.size()) return {Kind::TooMany};
      index = top.next++;
    } else {
      if (top.pending < 0) return {Kind::Ignore};
      index = static_cast<std::size_t>(top.pending);
    }
    top.given |= 1u << index;
    return {fields[index].kind, top.rec, index};
  }

  bool open(bool array) {
    Slot slot = expect();
    Frame frame{};
    switch (slot.kind) {
      case Kind::Ignore:
        frame.type = Frame::Type::Skip;
        break;
      case Kind::ServerList:
        if (!array) return false;
        frame.type = Frame::Type::List;
        break;
      case Kind::SettingsRec:
        frame.type = Frame::Type::Record;
        frame.rec = Rec::Settings;
        break;
      case Kind::ServerRec:
        frame.type = Frame::Type::Record;
        frame.rec = Rec::Server;
        result.servers.emplace_back();
        break;
      case Kind::WindowRec:
        frame.type = Frame::Type::Record;
        frame.rec = Rec::Window;
        result.window = WindowState{};
        break;
      default:
        return false;
    }
    frame.array = array;
    stack_.push_back(std::move(frame));
    return true;
  }

  bool close() override {
    const Frame& top = stack_.back();
    bool complete =
        top.type != Frame::Type::Record || (top.given & required_of(top.rec)) == required_of(top.rec);
    stack_.pop_back();
    if (stack_.empty()) done = true;
    return complete;
  }

  void store_time(std::size_t field, std::uint64_t value) {
    ServerProfile& server = result.servers.back();
    if (field == 2) {
      server.last_ok = value;
    } else if (field == 3) {
      server.last_latency_ms = value;
    } else {
      server.last_opened = value;
    }
  }

  void store_float(std::size_t field, double value) {
    if (field == 0) {
      result.window.width = value;
    } else if (field == 1) {
      result.window.height = value;
    } else {
      result.window.zoom = value;
    }
  }
};

// One member line: indentation, key, value, and the separator for the next.
void member(std::string& out, int level, std::string_view key, std::string_view value, bool last) {
  out.append(static_cast<std::size_t>(level) * 2, ' ');
  out += '"';
  out += key;
  out += "\": ";
  out += value;
  out += last ? "\n" : ",\n";
}

}  // namespace

std::optional<Settings> parse_settings_json(std::string_view text) {
  // The parser skips a byte-order mark and stops at a NUL byte as if the text
  // ended there; neither belongs in the file (JSON text has no raw NUL).
  if (text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string_view::npos) return std::nullopt;
  const std::optional<WideNumbers> wide = find_wide_numbers(text);
  if (wide) text = wide->text;
  Reader reader(wide ? &wide->value : nullptr);
  try {
    if (!json::sax_parse(text.data(), text.data() + text.size(), &reader, json::input_format_t::json,
                         /*strict=*/true, /*ignore_comments=*/false)) {
      return std::nullopt;
    }
  } catch (const json::exception&) {
    return std::nullopt;
  }
  if (!reader.done) return std::nullopt;
  return std::move(reader.result);
}

std::string format_float(double value) {
  if (!std::isfinite(value)) return "null";
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";

  // Shortest round-trip digits, as d[.ddd]e±XX.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  auto e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::string_view exp_text = sci.substr(e + 1);
  if (exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

  if (exponent >= -5 && exponent < 16) {
    if (exponent < 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    } else {
      auto int_len = static_cast<std::size_t>(exponent) + 1;
      if (digits.size() <= int_len) {
        out += digits;
        out.append(int_len - digits.size(), '0');
        out += ".0";
      } else {
        out += digits.substr(0, int_len);
        out += '.';
        out += digits.substr(int_len);
      }
    }
  } else {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += exponent < 0 ? "e-" : "e+";
    out += std::to_string(exponent < 0 ? -exponent : exponent);
  }
  return out;
}

std::optional<std::string> write_settings_json(const Settings& s) {
  const WindowState& w = s.window;
  if (!std::isfinite(w.width) || !std::isfinite(w.height) || !std::isfinite(w.zoom)) return std::nullopt;
  if (!::text::is_valid_utf8(s.active)) return std::nullopt;
  for (const auto& server : s.servers) {
    if (!::text::is_valid_utf8(server.url) || !::text::is_valid_utf8(server.label)) return std::nullopt;
  }

  std::string out = "{\n";
  member(out, 1, "version", std::to_string(s.version), false);
  member(out, 1, "active", text::json_string(s.active), false);
  member(out, 1, "auto_open", s.auto_open ? "true" : "false", false);
  if (s.servers.empty()) {
    member(out, 1, "servers", "[]", false);
  } else {
    out += "  \"servers\": [\n";
    for (std::size_t i = 0; i < s.servers.size(); ++i) {
      const ServerProfile& p = s.servers[i];
      out += "    {\n";
      member(out, 3, "url", text::json_string(p.url), false);
      member(out, 3, "label", text::json_string(p.label), false);
      member(out, 3, "last_ok", std::to_string(p.last_ok), false);
      member(out, 3, "last_latency_ms", std::to_string(p.last_latency_ms), false);
      member(out, 3, "last_opened", std::to_string(p.last_opened), true);
      out += i + 1 < s.servers.size() ? "    },\n" : "    }\n";
    }
    out += "  ],\n";
  }
  out += "  \"window\": {\n";
  member(out, 2, "width", format_float(w.width), false);
  member(out, 2, "height", format_float(w.height), false);
  member(out, 2, "maximized", w.maximized ? "true" : "false", false);
  member(out, 2, "zoom", format_float(w.zoom), true);
  out += "  }\n}";
  return out;
}

}  // namespace settings
