// The basic URL parser: a state machine over the input's bytes. Every
// character with a meaning to the parser is ASCII, so working on UTF-8 bytes
// (after replacing invalid sequences) gives the same result as working on
// code points; percent-encoding then encodes each byte of a non-ASCII
// character.
#include "url/parser.h"

#include <string>

#include "url/detail.h"

namespace url::detail {
namespace {

// Sits outside 0..255, so it cannot collide with any byte read as unsigned char.
constexpr int kEof = -1;

// Covers every C0 control and the space. These are trimmed from both ends of the input only when
// there is no state override.
bool is_c0_control_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }
bool is_tab_or_newline(char c) { return c == '\t' || c == '\n' || c == '\r'; }

// "C:" or "C|".
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}
// A drive letter followed by the end or by one of / \ ? #.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool equals_ascii_case_insensitive(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool is_single_dot_segment(std::string_view s) { return s == "." || equals_ascii_case_insensitive(s, "%2e"); }

bool is_double_dot_segment(std::string_view s) {
  return s == ".." || equals_ascii_case_insensitive(s, ".%2e") || equals_ascii_case_insensitive(s, "%2e.") ||
         equals_ascii_case_insensitive(s, "%2e%2e");
}

class Parser {
 public:
  Parser(std::string_view input, Url::Record& url, const Url::Record* base,
         std::optional<State> state_override)
      : url_(url), base_(base), override_(state_override) {
    // Setter input under an override keeps its leading and trailing spaces. Tabs and newlines are
    // removed from anywhere in the input in both cases.
    if (!state_override) {
      std::size_t begin = 0, end = input.size();
      while (begin < end && is_c0_control_or_space(input[begin])) ++begin;
      while (end > begin && is_c0_control_or_space(input[end - 1])) --end;
      input = input.substr(begin, end - begin);
    }
    std::string cleaned;
    cleaned.reserve(input.size());
    for (char c : input) {
      if (!is_tab_or_newline(c)) cleaned += c;
    }
    input_ = utf8_decode_lossy(cleaned);
    state_ = state_override.value_or(State::kSchemeStart);
  }

  enum class Step { kContinue, kFailure, kReturn };

  // True unless the input was rejected.
  bool run() {
    const auto size = static_cast<std::ptrdiff_t>(input_.size());
    // A state re-reads the current character by decrementing p_ before the ++p_ at the bottom, or
    // restarts from 0 by setting p_ to -1. If a state steps back at the end of input, the loop
    // does not stop, and kEof is delivered again to the new state.
    for (;;) {
      const int c = p_ < size ? static_cast<unsigned char>(input_[p_]) : kEof;
      const Step step = dispatch(c);
      if (step == Step::kFailure) return false;
      if (step == Step::kReturn) return true;
      if (p_ >= size) return true;
      ++p_;
    }
  }

 private:
  Step dispatch(int c) {
    switch (state_) {
      case State::kSchemeStart:
        return scheme_start(c);
      case State::kScheme:
        return scheme(c);
      case State::kNoScheme:
        return no_scheme(c);
      case State::kSpecialRelativeOrAuthority:
        return special_relative_or_authority(c);
      case State::kPathOrAuthority:
        return path_or_authority(c);
      case State::kRelative:
        return relative(c);
      case State::kRelativeSlash:
        return relative_slash(c);
      case State::kSpecialAuthoritySlashes:
        return special_authority_slashes(c);
      case State::kSpecialAuthorityIgnoreSlashes:
        return special_authority_ignore_slashes(c);
      case State::kAuthority:
        return authority(c);
      case State::kHost:
        return host(c);
      case State::kPort:
        return port(c);
      case State::kFile:
        return file(c);
      case State::kFileSlash:
        return file_slash(c);
      case State::kFileHost:
        return file_host(c);
      case State::kPathStart:
        return path_start(c);
      case State::kPath:
        return path(c);
      case State::kOpaquePath:
        return opaque_path(c);
      case State::kQuery:
        return query(c);
      case State::kFragment:
        return fragment(c);
    }
    // Reached only if state_ holds a value outside the listed enumerators.
    return Step::kFailure;
  }

  // What follows the current character.
  std::string_view remaining() const {
    // Returns empty when the cursor is on the last character or past the end.
    const auto next = static_cast<std::size_t>(p_ + 1);
    return next <= input_.size() ? std::string_view(input_).substr(next) : std::string_view();
  }
  // From the current character to the end.
  std::string_view rest() const { return std::string_view(input_).substr(static_cast<std::size_t>(p_)); }

  bool special() const { return is_special_scheme(url_.scheme); }
  bool includes_credentials() const { return !url_.username.empty() || !url_.password.empty(); }
  // A character that ends the authority, host or port.
  bool ends_authority(int c) const {
    return c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\');
  }

  void shorten_path() {
    auto& path = url_.path;
    // A file path made of just a normalised drive letter such as "C:" is never removed by "..".
    if (url_.scheme == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) return;
    if (!path.empty()) path.pop_back();
  }

  void copy_authority_from_base() {
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host = base_->host;
    url_.port = base_->port;
  }

  Step scheme_start(int c) {
    if (is_ascii_alpha(c)) {
      buffer_ += ascii_lower(static_cast<char>(c));
      state_ = State::kScheme;
    } else if (!override_) {
      state_ = State::kNoScheme;
      // The first character is offered again to the no-scheme state.
      --p_;
    } else {
      return Step::kFailure;
    }
    return Step::kContinue;
  }

  Step scheme(int c) {
    if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
      buffer_ += ascii_lower(static_cast<char>(c));
      return Step::kContinue;
    }
    if (c == ':') {
      if (override_) {
        // A setter may not switch between special and non-special schemes. It also may not switch
        // to file while credentials or a port exist, or switch away from file while the host is
        // empty. In each of these cases the parse ends as a success that leaves the scheme
        // unchanged.
        if (is_special_scheme(url_.scheme) != is_special_scheme(buffer_)) return Step::kReturn;
        if ((includes_credentials() || url_.port) && buffer_ == "file") return Step::kReturn;
        if (url_.scheme == "file" && url_.host && url_.host->empty()) return Step::kReturn;
      }
      url_.scheme = buffer_;
      if (override_) {
        if (url_.port && url_.port == default_port(url_.scheme)) url_.port.reset();
        return Step::kReturn;
      }
      buffer_.clear();
      if (url_.scheme == "file") {
        state_ = State::kFile;
      } else if (special() && base_ && base_->scheme == url_.scheme) {
        state_ = State::kSpecialRelativeOrAuthority;
      } else if (special()) {
        state_ = State::kSpecialAuthoritySlashes;
      } else if (remaining().starts_with('/')) {
        state_ = State::kPathOrAuthority;
        // Consumes the slash so that path-or-authority sees the character after it.
        ++p_;
      } else {
        url_.opaque_path = true;
        // An opaque path is kept as a single string in path[0], which opaque_path appends to.
        url_.path.assign(1, std::string());
        state_ = State::kOpaquePath;
      }
      return Step::kContinue;
    }
    if (!override_) {
      // Not a scheme after all: start over without one.
      buffer_.clear();
      state_ = State::kNoScheme;
      // Set to -1 so the loop's increment restarts parsing at the first character, this time
      // without a scheme.
      p_ = -1;
      return Step::kContinue;
    }
    return Step::kFailure;
  }

  Step no_scheme(int c) {
    // Input without a scheme needs a base. If the base has an opaque path, the input may only be a
    // fragment.
    if (!base_ || (base_->opaque_path && c != '#')) return Step::kFailure;
    if (base_->opaque_path && c == '#') {
      url_.scheme = base_->scheme;
      url_.opaque_path = true;
      url_.path = base_->path;
      url_.query = base_->query;
      url_.fragment = "";
      state_ = State::kFragment;
    } else if (base_->scheme != "file") {
      state_ = State::kRelative;
      --p_;
    } else {
      state_ = State::kFile;
      --p_;
    }
    return Step::kContinue;
  }

  Step special_relative_or_authority(int c) {
    if (c == '/' && remaining().starts_with('/')) {
      state_ = State::kSpecialAuthorityIgnoreSlashes;
      ++p_;
    } else {
      state_ = State::kRelative;
      --p_;
    }
    return Step::kContinue;
  }

  Step path_or_authority(int c) {
    if (c == '/') {
      state_ = State::kAuthority;
    } else {
      state_ = State::kPath;
      --p_;
    }
    return Step::kContinue;
  }

  Step relative(int c) {
    url_.scheme = base_->scheme;
    if (c == '/' || (special() && c == '\\')) {
      state_ = State::kRelativeSlash;
      return Step::kContinue;
    }
    copy_authority_from_base();
    // Every character except '/' and '\\' inherits the base's authority, path and query. At the
    // end of input the result is the base without its fragment.
    url_.path = base_->path;
    url_.query = base_->query;
    if (c == '?') {
      url_.query = "";
      state_ = State::kQuery;
    } else if (c == '#') {
      url_.fragment = "";
      state_ = State::kFragment;
    } else if (c != kEof) {
      url_.query.reset();
      // A relative path replaces the last segment of the base path. "c" against "/a/b" gives
      // "/a/c".
      shorten_path();
      state_ = State::kPath;
      --p_;
    }
    return Step::kContinue;
  }

  Step relative_slash(int c) {
    if (special() && (c == '/' || c == '\\')) {
      state_ = State::kSpecialAuthorityIgnoreSlashes;
    } else if (c == '/') {
      state_ = State::kAuthority;
    } else {
      copy_authority_from_base();
      state_ = State::kPath;
      --p_;
    }
    return Step::kContinue;
  }

  Step special_authority_slashes(int c) {
    state_ = State::kSpecialAuthorityIgnoreSlashes;
    if (c == '/' && remaining().starts_with('/')) {
      ++p_;
    } else {
      --p_;
    }
    return Step::kContinue;
  }

  Step special_authority_ignore_slashes(int c) {
    if (c != '/' && c != '\\') {
      state_ = State::kAuthority;
      --p_;
    }
    return Step::kContinue;
  }

  Step authority(int c) {
    if (c == '@') {
      // A second '@' means the earlier one belonged to the credentials. The chunk buffered since
      // then is prefixed with "%40" and appended to the password (or to the username if no ':' has
      // been seen).
      if (at_sign_seen_) buffer_.insert(0, "%40");
      at_sign_seen_ = true;
      for (char ch : buffer_) {
        // Only the first ':' across all the credential chunks separates username from password.
        // Later colons are encoded into the password.
        if (ch == ':' && !password_token_seen_) {
          password_token_seen_ = true;
          continue;
        }
        percent_encode_into(password_token_seen_ ? url_.password : url_.username, std::string_view(&ch, 1),
                            EncodeSet::kUserinfo);
      }
      buffer_.clear();
    } else if (ends_authority(c)) {
      if (at_sign_seen_ && buffer_.empty()) return Step::kFailure;
      // Rewinds to the start of the buffered text, so that the host state reads it again. With
      // "host" buffered and the terminator at index k, p_ becomes k-5, and the next character read
      // is 'h' at k-4.
      p_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
      buffer_.clear();
      state_ = State::kHost;
    } else {
      buffer_ += static_cast<char>(c);
    }
    return Step::kContinue;
  }

  Step host(int c) {
    if (override_ && url_.scheme == "file") {
      --p_;
      state_ = State::kFileHost;
    } else if (c == ':' && !inside_brackets_) {
      if (buffer_.empty()) return Step::kFailure;
      auto parsed = parse_host(buffer_, !special());
      if (!parsed) return Step::kFailure;
      url_.host = std::move(*parsed);
      buffer_.clear();
      state_ = State::kPort;
    } else if (ends_authority(c)) {
      --p_;
      if (special() && buffer_.empty()) return Step::kFailure;
      // A setter may not clear the host while credentials or a port are present. The parse stops
      // and reports success with the host unchanged.
      if (override_ && buffer_.empty() && (includes_credentials() || url_.port)) return Step::kReturn;
      auto parsed = parse_host(buffer_, !special());
      if (!parsed) return Step::kFailure;
      url_.host = std::move(*parsed);
      buffer_.clear();
      state_ = State::kPathStart;
      if (override_) return Step::kReturn;
    } else {
      if (c == '[') inside_brackets_ = true;
      if (c == ']') inside_brackets_ = false;
      buffer_ += static_cast<char>(c);
    }
    return Step::kContinue;
  }

  Step port(int c) {
    if (is_ascii_digit(c)) {
      buffer_ += static_cast<char>(c);
    } else if (ends_authority(c) || override_) {
      if (!buffer_.empty()) {
        unsigned long value = 0;
        // Rejected as soon as the value passes 65535, so long digit strings cannot overflow.
        // Leading zeros are accepted: "0080" is 80.
        for (char d : buffer_) {
          value = value * 10 + static_cast<unsigned long>(d - '0');
          if (value > 65535) return Step::kFailure;
        }
        const auto port = static_cast<std::uint16_t>(value);
        if (port == default_port(url_.scheme)) {
          url_.port.reset();
        } else {
          url_.port = port;
        }
        buffer_.clear();
      }
      // Under an override, any non-digit simply ends the port, so a setter value such as "8080abc"
      // sets 8080.
      if (override_) return Step::kReturn;
      state_ = State::kPathStart;
      --p_;
    } else {
      return Step::kFailure;
    }
    return Step::kContinue;
  }

  Step file(int c) {
    url_.scheme = "file";
    url_.host = "";
    if (c == '/' || c == '\\') {
      state_ = State::kFileSlash;
    } else if (base_ && base_->scheme == "file") {
      url_.host = base_->host;
      url_.path = base_->path;
      url_.query = base_->query;
      if (c == '?') {
        url_.query = "";
        state_ = State::kQuery;
      } else if (c == '#') {
        url_.fragment = "";
        state_ = State::kFragment;
      } else if (c != kEof) {
        url_.query.reset();
        // A relative file path that starts with a drive letter replaces the base path entirely.
        // Any other path replaces the base's last segment.
        if (!starts_with_windows_drive_letter(rest())) {
          shorten_path();
        } else {
          url_.path.clear();
        }
        state_ = State::kPath;
        --p_;
      }
    } else {
      state_ = State::kPath;
      --p_;
    }
    return Step::kContinue;
  }

  Step file_slash(int c) {
    if (c == '/' || c == '\\') {
      state_ = State::kFileHost;
      return Step::kContinue;
    }
    if (base_ && base_->scheme == "file") {
      url_.host = base_->host;
      // A single-slash path inherits the host from a file base. If the input has no drive letter
      // of its own, it also inherits the base's drive letter as the first segment.
      if (!starts_with_windows_drive_letter(rest()) && !base_->path.empty() &&
          is_normalized_windows_drive_letter(base_->path[0])) {
        url_.path.push_back(base_->path[0]);
      }
    }
    state_ = State::kPath;
    --p_;
    return Step::kContinue;
  }

  Step file_host(int c) {
    if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
      --p_;
      if (!override_ && is_windows_drive_letter(buffer_)) {
        // "file://C:/": the drive letter starts the path; the buffer is kept.
        state_ = State::kPath;
      } else if (buffer_.empty()) {
        url_.host = "";
        if (override_) return Step::kReturn;
        state_ = State::kPathStart;
      } else {
        auto parsed = parse_host(buffer_, !special());
        if (!parsed) return Step::kFailure;
        // The host "localhost" is stored as the empty host.
        if (*parsed == "localhost") parsed->clear();
        url_.host = std::move(*parsed);
        if (override_) return Step::kReturn;
        buffer_.clear();
        state_ = State::kPathStart;
      }
    } else {
      buffer_ += static_cast<char>(c);
    }
    return Step::kContinue;
  }

  Step path_start(int c) {
    if (special()) {
      state_ = State::kPath;
      // A special URL's path always starts with a slash, so a leading slash or backslash is
      // consumed here and not read again.
      if (c != '/' && c != '\\') --p_;
    } else if (!override_ && c == '?') {
      url_.query = "";
      state_ = State::kQuery;
    } else if (!override_ && c == '#') {
      url_.fragment = "";
      state_ = State::kFragment;
    } else if (c != kEof) {
      state_ = State::kPath;
      if (c != '/') --p_;
    } else if (override_ && !url_.host) {
      url_.path.emplace_back();
    }
    return Step::kContinue;
  }

  Step path(int c) {
    const bool slash = c == '/' || (special() && c == '\\');
    if (c == kEof || slash || (!override_ && (c == '?' || c == '#'))) {
      // For ".." the last segment is removed. If the segment was not ended by a slash, an empty
      // segment keeps the trailing slash: "/a/b/.." gives ["a", ""], which serialises as "/a/".
      if (is_double_dot_segment(buffer_)) {
        shorten_path();
        if (!slash) url_.path.emplace_back();
      } else if (is_single_dot_segment(buffer_) && !slash) {
        url_.path.emplace_back();
      } else if (!is_single_dot_segment(buffer_)) {
        // The first segment of a file path written "C|" is normalised to "C:".
        if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_)) buffer_[1] = ':';
        url_.path.push_back(buffer_);
      }
      buffer_.clear();
      if (c == '?') {
        url_.query = "";
        state_ = State::kQuery;
      } else if (c == '#') {
        url_.fragment = "";
        state_ = State::kFragment;
      }
    } else {
      const char ch = static_cast<char>(c);
      // Each byte is encoded as it arrives, so a dot segment is tested in its encoded form, which
      // is why "%2e" forms are checked above.
      percent_encode_into(buffer_, std::string_view(&ch, 1), EncodeSet::kPath);
    }
    return Step::kContinue;
  }

  Step opaque_path(int c) {
    if (c == '?') {
      url_.query = "";
      state_ = State::kQuery;
    } else if (c == '#') {
      url_.fragment = "";
      state_ = State::kFragment;
    } else if (c != kEof) {
      const char ch = static_cast<char>(c);
      // Only C0 controls and bytes above 0x7E are encoded in an opaque path. Spaces are kept.
      percent_encode_into(url_.path[0], std::string_view(&ch, 1), EncodeSet::kC0Control);
    }
    return Step::kContinue;
  }

  Step query(int c) {
    // The query is buffered raw and encoded once at the end, with the encode set chosen by whether
    // the scheme is special. Under an override, '#' is kept as part of the query.
    if ((!override_ && c == '#') || c == kEof) {
      if (!url_.query) url_.query.emplace();
      percent_encode_into(*url_.query, buffer_, special() ? EncodeSet::kSpecialQuery : EncodeSet::kQuery);
      buffer_.clear();
      if (c == '#') {
        url_.fragment = "";
        state_ = State::kFragment;
      }
    } else if (c != kEof) {
      buffer_ += static_cast<char>(c);
    }
    return Step::kContinue;
  }

  Step fragment(int c) {
    if (c != kEof) {
      if (!url_.fragment) url_.fragment.emplace();
      const char ch = static_cast<char>(c);
      percent_encode_into(*url_.fragment, std::string_view(&ch, 1), EncodeSet::kFragment);
    }
    return Step::kContinue;
  }

  std::string input_;
  Url::Record& url_;
  const Url::Record* base_;
  std::optional<State> override_;
  State state_;
  std::ptrdiff_t p_ = 0;
  std::string buffer_;
  // Set by the first '@' in the authority. It makes a later '@' prepend "%40", and it makes an
  // empty host after credentials fail.
  bool at_sign_seen_ = false;
  // Tracks whether the host is inside [...], so that a ':' there is not taken as the start of the
  // port.
  bool inside_brackets_ = false;
  // Once set, all further credential bytes go to the password.
  bool password_token_seen_ = false;
};

}  // namespace

std::optional<Url::Record> basic_parse(std::string_view input, const Url::Record* base) {
  Url::Record record;
  Parser parser(input, record, base, std::nullopt);
  if (!parser.run()) return std::nullopt;
  return record;
}

bool parse_with_override(std::string_view input, Url::Record& record, State state_override) {
  // There is no base, so a setter input can never fall back on relative resolution.
  Parser parser(input, record, nullptr, state_override);
  return parser.run();
}

}  // namespace url::detail
