// The WHATWG basic URL parser and the URL serializer.
//
// Sections:
//   1. Code point classes and percent-encode sets
//   2. Hosts: IPv4, IPv6, opaque hosts, domains
//   3. The parser's record and path helpers
//   4. The state machine
//   5. Serialization and origin
//
// The parser walks the input byte by byte. Every character the state machine tests is ASCII,
// and every byte of a multi-byte UTF-8 sequence is percent-encoded by every encode set, so
// working on bytes gives the same result as working on code points once the input is valid
// UTF-8 (ill-formed input is first repaired with U+FFFD, as turning it into a string of
// scalar values would).
#include "core/url.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

#include "core/text.hpp"
#include "core/url_idna.hpp"

namespace ordane::url {

namespace {

// ---------------------------------------------------------------------------------------------
// 1. Code point classes and percent-encode sets

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
// Callers test is_hex first; lowering the character makes 'A' and 'a' both give 10.
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  return to_lower(c) - 'a' + 10;
}

// Each set is the one before it plus a few characters, as the standard defines them.
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

// Bytes below 0x20 or above 0x7E are encoded by every set. These include every byte of a
// multi-byte UTF-8 sequence, so the switch only has to add printable ASCII characters.
bool in_set(unsigned char b, EncodeSet set) {
  if (b < 0x20 || b > 0x7E) return true;
  switch (set) {
    case EncodeSet::C0Control:
      return false;
    case EncodeSet::Fragment:
      return b == ' ' || b == '"' || b == '<' || b == '>' || b == '`';
    case EncodeSet::Query:
      return b == ' ' || b == '"' || b == '#' || b == '<' || b == '>';
    case EncodeSet::SpecialQuery:
      return in_set(b, EncodeSet::Query) || b == '\'';
    case EncodeSet::Path:
      return in_set(b, EncodeSet::Query) || b == '?' || b == '^' || b == '`' || b == '{' ||
             b == '}';
    case EncodeSet::Userinfo:
      // The range '[' to ']' covers '[', the backslash and ']'.
      return in_set(b, EncodeSet::Path) || b == '/' || b == ':' || b == ';' || b == '=' ||
             b == '@' || (b >= '[' && b <= ']') || b == '|';
  }
  return true;
}

// Encoded bytes use upper-case hex digits. For example, a space in the Path set becomes %20 and
// the byte 0xE9 becomes %E9.
void percent_encode_into(std::string& out, unsigned char b, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (!in_set(b, set)) {
    out += static_cast<char>(b);
    return;
  }
  out += '%';
  out += kHex[b >> 4];
  out += kHex[b & 0xF];
}

std::string percent_encode(std::string_view bytes, EncodeSet set) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) percent_encode_into(out, static_cast<unsigned char>(c), set);
  return out;
}

bool is_forbidden_host_code_point(char c) {
  switch (c) {
    case '\0': case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_code_point(char c) {
  const auto b = static_cast<unsigned char>(c);
  // A domain forbids every host code point and also the C0 controls, '%' and DEL.
  return is_forbidden_host_code_point(c) || b <= 0x1F || c == '%' || b == 0x7F;
}

// ---------------------------------------------------------------------------------------------
// 2. Hosts

// The IPv4 number parser: decimal, "0"-prefixed octal or "0x"-prefixed hexadecimal. Values
// past 2^32 are clamped there; every caller rejects them anyway.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  // An empty part is never a number. A lone "0" stays decimal because the octal prefix needs a
  // second character. "0x" with nothing after it leaves an empty input and gives 0, and "08" fails
  // because 8 is not an octal digit.
  if (input.empty()) return std::nullopt;
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (const char c : input) {
    int digit = 0;
    if (radix == 16 && is_hex(c)) {
      digit = hex_value(c);
    } else if (radix == 10 && is_digit(c)) {
      digit = c - '0';
    } else if (radix == 8 && c >= '0' && c <= '7') {
      digit = c - '0';
    } else {
      return std::nullopt;
    }
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    // Clamping to 2^32 keeps long digit strings from overflowing, while the result still exceeds
    // every limit parse_ipv4 accepts.
    if (value > (std::uint64_t{1} << 32)) value = std::uint64_t{1} << 32;
  }
  return value;
}


// A domain whose last label is a number must be an IPv4 address; "example.1" is not a name.
bool ends_in_a_number(std::string_view domain) {
  // A single trailing dot is ignored, so "1.2.3.4." still ends in 4. An empty domain and "." both
  // have an empty last label, which is not a number.
  std::vector<std::string_view> parts = text::split(domain, '.');
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  // All-decimal labels are caught without parsing. Otherwise a label such as "0x1f" counts too,
  // because it parses as a hexadecimal number.
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
  return parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  std::vector<std::string_view> parts = text::split(input, '.');
  // split always gives at least one part, and only a final empty part after a dot is dropped. An
  // empty part in the middle, as in "1..2", fails parse_ipv4_number.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (const std::string_view part : parts) {
    const auto number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  // Every part but the last must fit in one byte; the last part fills all the bytes that are left.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // The limit is 256^(5 − count): with four parts the last must be below 256, and with one part
  // below 2^32. For example, "1.65535" has two parts and limit 2^24; the address is 65535 + (1 <<
  // 24), serialized as 1.0.255.255.
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    // Leading parts take the top bytes in order: part 0 is shifted 24 bits, part 1 16 bits and
    // part 2 8 bits.
    address += numbers[i] << (8 * (3 - i));
  }
  return static_cast<std::uint32_t>(address);
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift > 0) out += '.';
  }
  return out;
}

using Ipv6 = std::array<std::uint16_t, 8>;

std::optional<Ipv6> parse_ipv6(std::string_view input) {
  // address starts at all zeros, so the pieces that "::" stands for are already zero once the
  // pieces after it are moved to the end.
  Ipv6 address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t i = 0;
  const std::size_t n = input.size();
  auto at = [&](std::size_t k) { return k < n ? input[k] : '\0'; };

  // A leading colon is only allowed as the start of "::". It uses up one piece and marks compress
  // as the place where the zeros go.
  if (at(i) == ':') {
    if (at(i + 1) != ':') return std::nullopt;
    i += 2;
    ++piece;
    compress = piece;
  }
  while (i < n) {
    if (piece == 8) return std::nullopt;
    // A colon here comes right after the colon consumed behind a piece, so it is the second half
    // of "::". A second "::" fails.
    if (input[i] == ':') {
      if (compress) return std::nullopt;
      ++i;
      ++piece;
      compress = piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // At most four hex digits are read. A fifth digit then fails below, because it is neither '.'
    // nor ':' nor the end.
    while (length < 4 && i < n && is_hex(input[i])) {
      value = value * 16 + static_cast<unsigned>(hex_value(input[i]));
      ++i;
      ++length;
    }
    // A '.' after digits means those digits begin an embedded IPv4 address, so the pointer goes
    // back to read them again as decimal.
    if (at(i) == '.') {
      // The last 32 bits written as an IPv4 address: strictly four decimal parts.
      if (length == 0) return std::nullopt;
      i -= length;
      // The IPv4 tail fills two pieces, so it must start at piece 6 or earlier.
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (i < n) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (input[i] == '.' && numbers_seen < 4) {
            ++i;
          } else {
            return std::nullopt;
          }
        }
        if (!is_digit(at(i))) return std::nullopt;
        while (is_digit(at(i))) {
          const unsigned number = static_cast<unsigned>(input[i] - '0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return std::nullopt;
          ++i;
        }
        // Each decimal number is shifted into the current piece. After the second and the fourth
        // number the piece is full and the index moves on.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    // A colon after a piece must be followed by more input, so a single trailing colon fails.
    if (at(i) == ':') {
      ++i;
      if (i == n) return std::nullopt;
    } else if (i != n) {
      return std::nullopt;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  // The pieces written after "::" are moved to the end of the eight, from right to left. For
  // "1::2": piece 0 = 1, the second colon sets piece and compress to 2, and 2 is written to piece
  // 2. Then swaps = 1 moves it to piece 7, giving 1,0,0,0,0,0,0,2.
  if (compress) {
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const Ipv6& address) {
  // The first longest run of two or more zero pieces is written as "::".
  std::optional<std::size_t> compress;
  // best starts at 1, so only runs of two or more zero pieces are compressed. The strict > test
  // keeps the first of runs of equal length.
  std::size_t best = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t run = 0;
    while (i + run < 8 && address[i + run] == 0) ++run;
    if (run > best) {
      best = run;
      compress = i;
    }
    i += run > 0 ? run : 1;
  }
  std::string out = "[";
  bool ignore_zero = false;
  for (std::size_t i = 0; i < 8; ++i) {
    // Once "::" is written, the rest of its zero run is skipped; the flag is cleared at the first
    // nonzero piece.
    if (ignore_zero && address[i] == 0) continue;
    ignore_zero = false;
    if (compress == i) {
      // At index 0 both colons are written here, because no piece has written a colon before.
      // Elsewhere the previous piece already ended with ':'. For example, 1:0:0:0:0:0:0:2 is
      // written as [1::2].
      out += i == 0 ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    char buffer[8];
    // to_chars in base 16 writes lower-case digits without leading zeros, at most four for a
    // 16-bit piece.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, address[i], 16).ptr;
    out.append(buffer, end);
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

std::optional<std::string> parse_opaque_host(std::string_view input) {
  for (const char c : input) {
    if (is_forbidden_host_code_point(c)) return std::nullopt;
  }
  // An opaque host keeps its non-ASCII text by percent-encoding only controls and bytes above
  // 0x7E.
  return percent_encode(input, EncodeSet::C0Control);
}

std::optional<std::string> parse_host(std::string_view input, bool special) {
  if (!input.empty() && input.front() == '[') {
    // Brackets hold an IPv6 address. The host stored is its serialized form, brackets included, so
    // equal addresses give equal hosts.
    if (input.back() != ']' || input.size() < 2) return std::nullopt;
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return serialize_ipv6(*address);
  }
  // Hosts of non-special schemes stay opaque; only special schemes go through percent-decoding,
  // domain_to_ascii and the IPv4 check.
  if (!special) return parse_opaque_host(input);
  // Escapes are decoded before domain_to_ascii sees the name, and decoded bytes that are not
  // well-formed UTF-8 become U+FFFD first.
  const std::string domain = text::lossy_utf8(percent_decode(input));
  std::optional<std::string> ascii = domain_to_ascii(domain);
  if (!ascii || ascii->empty()) return std::nullopt;
  for (const char c : *ascii) {
    if (is_forbidden_domain_code_point(c)) return std::nullopt;
  }
  if (ends_in_a_number(*ascii)) {
    const auto address = parse_ipv4(*ascii);
    if (!address) return std::nullopt;
    return serialize_ipv4(*address);
  }
  return ascii;
}

// ---------------------------------------------------------------------------------------------
// 3. The parser's record and path helpers

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

// The URL while it is being built: the path is a list of segments unless it is opaque.
struct Record {
  std::string scheme;
  std::string username;
  std::string password;
  // An absent host differs from an empty one: file URLs get "", while URLs without an authority
  // get none.
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
  bool opaque_path = false;
  // opaque is used only when opaque_path is set; otherwise path holds the segments without their
  // slashes.
  std::string opaque;
  std::vector<std::string> path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool special() const { return is_special_scheme(scheme); }
};

// A URL keeps no flag for an opaque path because its parts tell: a list path is written with
// a "/" before every segment, and a URL without a host that has a list path always has at
// least one segment. So only an opaque path can be empty or lack the leading "/" there.
bool has_opaque_path(const Url& url) {
  return !url.host && (url.path.empty() || url.path.front() != '/');
}

Record record_of(const Url& url) {
  Record record;
  record.scheme = url.scheme;
  record.username = url.username;
  record.password = url.password;
  record.host = url.host;
  record.port = url.port;
  record.query = url.query;
  record.fragment = url.fragment;
  if (has_opaque_path(url)) {
    record.opaque_path = true;
    record.opaque = url.path;
  } else {
    // Splitting "/a/b" gives "", "a" and "b". The empty piece before the first slash is skipped,
    // leaving a and b, while "/" gives one empty segment.
    std::vector<std::string_view> segments = text::split(url.path, '/');
    for (std::size_t i = 1; i < segments.size(); ++i) record.path.emplace_back(segments[i]);
  }
  return record;
}

bool is_windows_drive_letter(std::string_view s) {
  // '|' is accepted as a drive letter's separator in input, but only ':' is the normalized form
  // kept in paths.
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && s[1] == ':';
}

bool starts_with_windows_drive_letter(std::string_view s) {
  // A drive letter counts only when the end of input or a character that ends a segment follows
  // it, so "c:x" does not start with one.
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool is_single_dot(std::string_view s) { return s == "." || text::ascii_iequal(s, "%2e"); }

bool is_double_dot(std::string_view s) {
  // Percent-encoded dots are matched in either case, so "%2E." is a double dot too.
  return s == ".." || text::ascii_iequal(s, ".%2e") || text::ascii_iequal(s, "%2e.") || text::ascii_iequal(s, "%2e%2e");
}

void shorten_path(Record& url) {
  if (url.scheme == "file" && url.path.size() == 1 &&
      is_normalized_windows_drive_letter(url.path[0])) {
    return;
  }
  if (!url.path.empty()) url.path.pop_back();
}

std::string serialize_path(const Record& url) {
  if (url.opaque_path) return url.opaque;
  std::string out;
  for (const std::string& segment : url.path) {
    out += '/';
    out += segment;
  }
  return out;
}

Url url_of(Record&& record) {
  Url url;
  url.path = serialize_path(record);
  url.scheme = std::move(record.scheme);
  url.username = std::move(record.username);
  url.password = std::move(record.password);
  url.host = std::move(record.host);
  url.port = record.port;
  url.query = std::move(record.query);
  url.fragment = std::move(record.fragment);
  return url;
}

// ---------------------------------------------------------------------------------------------
// 4. The state machine

enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

// Leading and trailing C0 controls and spaces go, and so does every tab and newline inside.
std::string preprocess(std::string_view input) {
  // Trimming removes every byte of 0x20 or below, which covers all C0 controls and the space;
  // inside the input only tab, LF and CR are dropped. The result is then repaired to well-formed
  // UTF-8 for the byte-wise parser.
  std::size_t begin = 0;
  std::size_t end = input.size();
  while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
  std::string out;
  out.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) {
    const char c = input[i];
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return text::lossy_utf8(out);
}

class Parser {
 public:
  Parser(std::string input, const Url* base) : input_(std::move(input)) {
    // The base is split into a record once, so relative states can copy its path segments
    // directly.
    if (base) base_ = record_of(*base);
  }

  std::optional<Url> run();

 private:
  static constexpr int kEof = -1;

  std::ptrdiff_t size() const { return static_cast<std::ptrdiff_t>(input_.size()); }
  // The input from `offset` on; empty past the end.
  std::string_view from(std::ptrdiff_t offset) const {
    if (offset < 0 || offset >= size()) return {};
    return std::string_view(input_).substr(static_cast<std::size_t>(offset));
  }
  // The byte is returned as 0–255 or as kEof, so no byte, not even 0xFF, can be taken for the end
  // of input.
  int c() const {
    const std::string_view rest = from(pointer_);
    return rest.empty() ? kEof : static_cast<unsigned char>(rest.front());
  }
  // The input after the current character.
  std::string_view remaining() const { return from(pointer_ + 1); }
  std::string_view from_pointer() const { return from(pointer_); }
  // Steps back so that the next round sees the current character again (the pointer may go
  // one before the start, and then the next round starts at the beginning).
  void back(std::size_t count = 1) { pointer_ -= static_cast<std::ptrdiff_t>(count); }
  // Backslash counts as a slash only for special schemes.
  bool is_special_slash(int ch) const { return ch == '/' || (url_.special() && ch == '\\'); }

  std::string input_;
  std::optional<Record> base_;
  Record url_;
  State state_ = State::SchemeStart;
  // Collects the scheme, the authority, the host, the port digits, a path segment or the raw
  // query, until the state that owns it processes it.
  std::string buffer_;
  std::ptrdiff_t pointer_ = 0;
  // Several '@' may occur; everything before the last one is userinfo.
  bool at_sign_seen_ = false;
  // Keeps a ':' inside an IPv6 literal from being taken as the port separator.
  bool inside_brackets_ = false;
  // Stays set across '@' signs, so after the first ':' all later userinfo goes to the password.
  bool password_token_seen_ = false;
  // Tells "host:" with no digits, which leaves the port absent, from digits that are all zero,
  // which give port 0.
  bool port_digits_seen_ = false;
};

std::optional<Url> Parser::run() {
  // Each round handles the byte at pointer_, or the end of input, in the current state. A state
  // that wants the next state to handle the same byte steps back first.
  for (;; ++pointer_) {
    const int ch = c();
    switch (state_) {
      case State::SchemeStart:
        if (ch != kEof && is_alpha(static_cast<char>(ch))) {
          buffer_ += to_lower(static_cast<char>(ch));
          state_ = State::Scheme;
        } else {
          state_ = State::NoScheme;
          back();
        }
        break;

      case State::Scheme:
        if (ch != kEof && (is_alpha(static_cast<char>(ch)) || is_digit(static_cast<char>(ch)) ||
                           ch == '+' || ch == '-' || ch == '.')) {
          buffer_ += to_lower(static_cast<char>(ch));
        } else if (ch == ':') {
          url_.scheme = std::move(buffer_);
          buffer_.clear();
          if (url_.scheme == "file") {
            state_ = State::File;
          } else if (url_.special() && base_ && base_->scheme == url_.scheme) {
            state_ = State::SpecialRelativeOrAuthority;
          } else if (url_.special()) {
            state_ = State::SpecialAuthoritySlashes;
          } else if (!remaining().empty() && remaining().front() == '/') {
            state_ = State::PathOrAuthority;
            // Skipping the slash makes PathOrAuthority look at the byte after it, where a second
            // slash starts an authority.
            ++pointer_;
          } else {
            // A non-special scheme not followed by '/' has an opaque path, as in "mailto:x".
            url_.opaque_path = true;
            state_ = State::OpaquePath;
          }
        } else {
          // No ':' ended the scheme, so the whole input is read again as scheme-less. pointer_ 0
          // followed by back() gives −1, and the loop's ++pointer_ lands on 0.
          buffer_.clear();
          state_ = State::NoScheme;
          pointer_ = 0;
          back();
        }
        break;

      case State::NoScheme:
        // Scheme-less input needs a base, and a base with an opaque path can only take a fragment.
        if (!base_ || (base_->opaque_path && ch != '#')) return std::nullopt;
        if (base_->opaque_path && ch == '#') {
          url_.scheme = base_->scheme;
          url_.opaque_path = true;
          url_.opaque = base_->opaque;
          url_.query = base_->query;
          url_.fragment = "";
          state_ = State::Fragment;
        } else if (base_->scheme != "file") {
          state_ = State::Relative;
          back();
        } else {
          state_ = State::File;
          back();
        }
        break;

      case State::SpecialRelativeOrAuthority:
        // Two slashes start an authority. This state skips the second one, and
        // SpecialAuthorityIgnoreSlashes skips any more.
        if (ch == '/' && !remaining().empty() && remaining().front() == '/') {
          state_ = State::SpecialAuthorityIgnoreSlashes;
          ++pointer_;
        } else {
          state_ = State::Relative;
          back();
        }
        break;

      case State::PathOrAuthority:
        if (ch == '/') {
          state_ = State::Authority;
        } else {
          state_ = State::Path;
          back();
        }
        break;

      case State::Relative:
        url_.scheme = base_->scheme;
        if (is_special_slash(ch)) {
          state_ = State::RelativeSlash;
        } else {
          url_.username = base_->username;
          url_.password = base_->password;
          url_.host = base_->host;
          url_.port = base_->port;
          url_.path = base_->path;
          url_.query = base_->query;
          // At the end of input everything but the fragment is kept from the base. '?' starts a
          // new query, and '#' keeps the base's query.
          if (ch == '?') {
            url_.query = "";
            state_ = State::Query;
          } else if (ch == '#') {
            url_.fragment = "";
            state_ = State::Fragment;
          } else if (ch != kEof) {
            url_.query.reset();
            shorten_path(url_);
            state_ = State::Path;
            back();
          }
        }
        break;

      case State::RelativeSlash:
        // For special schemes either slash leads to the authority, and any further slashes are
        // skipped.
        if (url_.special() && (ch == '/' || ch == '\\')) {
          state_ = State::SpecialAuthorityIgnoreSlashes;
        } else if (ch == '/') {
          state_ = State::Authority;
        } else {
          // A single slash starts a path from the root on the base's host; the base's path is not
          // copied.
          url_.username = base_->username;
          url_.password = base_->password;
          url_.host = base_->host;
          url_.port = base_->port;
          state_ = State::Path;
          back();
        }
        break;

      case State::SpecialAuthoritySlashes:
        state_ = State::SpecialAuthorityIgnoreSlashes;
        if (ch == '/' && !remaining().empty() && remaining().front() == '/') {
          ++pointer_;
        } else {
          back();
        }
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (ch != '/' && ch != '\\') {
          state_ = State::Authority;
          back();
        }
        break;

      case State::Authority:
        if (ch == '@') {
          // An '@' after an earlier one shows that the earlier '@' was part of the userinfo, so it
          // is put back as %40 in front of what followed. The Userinfo set leaves '%' as it is, so
          // the escape stays intact.
          if (at_sign_seen_) buffer_.insert(0, "%40");
          at_sign_seen_ = true;
          for (const char b : buffer_) {
            // Only the first ':' in all the userinfo separates the username from the password;
            // later ones are encoded into the password.
            if (b == ':' && !password_token_seen_) {
              password_token_seen_ = true;
              continue;
            }
            percent_encode_into(password_token_seen_ ? url_.password : url_.username,
                                static_cast<unsigned char>(b), EncodeSet::Userinfo);
          }
          buffer_.clear();
        } else if (ch == kEof || is_special_slash(ch) || ch == '?' || ch == '#') {
          // An '@' with nothing after it before the authority ends means an empty host, which
          // fails.
          if (at_sign_seen_ && buffer_.empty()) return std::nullopt;
          // Stepping back over the buffer and the current byte returns to where the host begins,
          // so Host reads those bytes again. Without an '@' that is the whole authority.
          back(buffer_.size() + 1);
          buffer_.clear();
          state_ = State::Host;
        } else {
          buffer_ += static_cast<char>(ch);
        }
        break;

      case State::Host:
        if (ch == ':' && !inside_brackets_) {
          // A ':' with no host before it fails.
          if (buffer_.empty()) return std::nullopt;
          auto host = parse_host(buffer_, url_.special());
          if (!host) return std::nullopt;
          url_.host = std::move(host);
          buffer_.clear();
          state_ = State::Port;
        } else if (ch == kEof || is_special_slash(ch) || ch == '?' || ch == '#') {
          back();
          // Special schemes need a nonempty host. Other schemes may have an empty one, which
          // parse_opaque_host returns as "".
          if (url_.special() && buffer_.empty()) return std::nullopt;
          auto host = parse_host(buffer_, url_.special());
          if (!host) return std::nullopt;
          url_.host = std::move(host);
          buffer_.clear();
          state_ = State::PathStart;
        } else {
          if (ch == '[') inside_brackets_ = true;
          if (ch == ']') inside_brackets_ = false;
          buffer_ += static_cast<char>(ch);
        }
        break;

      case State::Port:
        if (ch != kEof && is_digit(static_cast<char>(ch))) {
          // Leading zeros may be many; only the value has to fit.
          if (!(buffer_.empty() && ch == '0')) buffer_ += static_cast<char>(ch);
          // Leading zeros are never stored, so more than five stored digits cannot be a port; for
          // example, "000080" leaves "80" in the buffer.
          if (buffer_.size() > 5) return std::nullopt;
          port_digits_seen_ = true;
        } else if (ch == kEof || is_special_slash(ch) || ch == '?' || ch == '#') {
          if (port_digits_seen_) {
            unsigned port = 0;
            // The buffer holds at most five digits here, so the sum stays far below the range of
            // unsigned.
            for (const char d : buffer_) port = port * 10 + static_cast<unsigned>(d - '0');
            if (port > 65535) return std::nullopt;
            const auto default_port = default_port_for(url_.scheme);
            if (default_port && *default_port == port) {
              url_.port.reset();
            } else {
              url_.port = static_cast<std::uint16_t>(port);
            }
            buffer_.clear();
          }
          state_ = State::PathStart;
          back();
        } else {
          // Any other character after the host's ':' fails the parse.
          return std::nullopt;
        }
        break;

      case State::File:
        url_.scheme = "file";
        // File URLs always get a host, which is empty unless input or base gives one.
        url_.host = "";
        if (ch == '/' || ch == '\\') {
          state_ = State::FileSlash;
        } else if (base_ && base_->scheme == "file") {
          url_.host = base_->host;
          url_.path = base_->path;
          url_.query = base_->query;
          if (ch == '?') {
            url_.query = "";
            state_ = State::Query;
          } else if (ch == '#') {
            url_.fragment = "";
            state_ = State::Fragment;
          } else if (ch != kEof) {
            url_.query.reset();
            // Input that starts with a drive letter replaces the base's whole path instead of
            // resolving against it.
            if (!starts_with_windows_drive_letter(from_pointer())) {
              shorten_path(url_);
            } else {
              url_.path.clear();
            }
            state_ = State::Path;
            back();
          }
        } else {
          state_ = State::Path;
          back();
        }
        break;

      case State::FileSlash:
        if (ch == '/' || ch == '\\') {
          state_ = State::FileHost;
        } else {
          if (base_ && base_->scheme == "file") {
            url_.host = base_->host;
            if (!starts_with_windows_drive_letter(from_pointer()) && !base_->path.empty() &&
                is_normalized_windows_drive_letter(base_->path[0])) {
              url_.path.push_back(base_->path[0]);
            }
          }
          state_ = State::Path;
          back();
        }
        break;

      case State::FileHost:
        if (ch == kEof || ch == '/' || ch == '\\' || ch == '?' || ch == '#') {
          back();
          if (is_windows_drive_letter(buffer_)) {
            // A drive letter where a host would be is the first path segment; the buffer
            // carries it into the path state.
            state_ = State::Path;
          } else if (buffer_.empty()) {
            url_.host = "";
            state_ = State::PathStart;
          } else {
            auto host = parse_host(buffer_, true);
            if (!host) return std::nullopt;
            // For file URLs, the host "localhost" is stored as the empty host.
            if (*host == "localhost") host = "";
            url_.host = std::move(host);
            buffer_.clear();
            state_ = State::PathStart;
          }
        } else {
          buffer_ += static_cast<char>(ch);
        }
        break;

      case State::PathStart:
        // For special schemes one leading slash or backslash is used up here, so it does not make
        // an empty first segment.
        if (url_.special()) {
          state_ = State::Path;
          if (ch != '/' && ch != '\\') back();
        } else if (ch == '?') {
          url_.query = "";
          state_ = State::Query;
        } else if (ch == '#') {
          url_.fragment = "";
          state_ = State::Fragment;
        } else if (ch != kEof) {
          state_ = State::Path;
          // For other schemes only '/' is used up; any other byte is read again as the start of a
          // segment.
          if (ch != '/') back();
        }
        break;

      case State::Path:
        if (ch == kEof || is_special_slash(ch) || ch == '?' || ch == '#') {
          const bool slash = is_special_slash(ch);
          // ".." removes the last segment. When no slash follows, an empty segment is added so the
          // path keeps its trailing slash: "/a/b/.." gives "/a/".
          if (is_double_dot(buffer_)) {
            shorten_path(url_);
            if (!slash) url_.path.emplace_back();
          } else if (is_single_dot(buffer_) && !slash) {
            url_.path.emplace_back();
          } else if (!is_single_dot(buffer_)) {
            // When the first segment of a file path is a drive letter, its '|' becomes ':'.
            if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_)) {
              buffer_[1] = ':';
            }
            url_.path.push_back(std::move(buffer_));
          }
          buffer_.clear();
          if (ch == '?') {
            url_.query = "";
            state_ = State::Query;
          } else if (ch == '#') {
            url_.fragment = "";
            state_ = State::Fragment;
          }
        } else {
          // Path bytes are encoded as they are buffered, so the dot tests compare the encoded
          // segment, where "%2e" forms stand for dots.
          percent_encode_into(buffer_, static_cast<unsigned char>(ch), EncodeSet::Path);
        }
        break;

      case State::OpaquePath:
        if (ch == '?') {
          url_.query = "";
          state_ = State::Query;
        } else if (ch == '#') {
          url_.fragment = "";
          state_ = State::Fragment;
        } else if (ch == ' ') {
          // A space right before the query or fragment would be lost to trimming when the
          // URL is parsed again without them; encoding it keeps the round trip exact.
          const std::string_view rest = remaining();
          if (!rest.empty() && (rest.front() == '?' || rest.front() == '#')) {
            url_.opaque += "%20";
          } else {
            url_.opaque += ' ';
          }
        } else if (ch != kEof) {
          // Only controls and bytes above 0x7E are encoded in an opaque path; all other characters
          // are kept as they are.
          percent_encode_into(url_.opaque, static_cast<unsigned char>(ch), EncodeSet::C0Control);
        }
        break;

      case State::Query:
        // The query is collected raw and encoded as one piece when it ends; the encode set depends
        // on whether the scheme is special.
        if (ch == '#' || ch == kEof) {
          *url_.query += percent_encode(
              buffer_, url_.special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
          buffer_.clear();
          if (ch == '#') {
            url_.fragment = "";
            state_ = State::Fragment;
          }
        } else {
          buffer_ += static_cast<char>(ch);
        }
        break;

      case State::Fragment:
        if (ch != kEof) {
          // The fragment is encoded byte by byte as it is read and runs to the end of input.
          percent_encode_into(*url_.fragment, static_cast<unsigned char>(ch), EncodeSet::Fragment);
        }
        break;
    }
    // A state that stepped back at the end sees the end once more in the next round.
    if (pointer_ >= size()) break;
  }
  return url_of(std::move(url_));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// 5. Serialization and origin

std::optional<Url> parse(std::string_view input, const Url* base) {
  // A null base means only absolute input parses; the parser itself checks base_ before any
  // relative state.
  return Parser(preprocess(input), base).run();
}

std::optional<std::uint16_t> default_port_for(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    // Only a '%' followed by two hex digits is decoded; any other '%' is kept as it is.
    if (input[i] == '%' && i + 2 < input.size() && is_hex(input[i + 1]) &&
        is_hex(input[i + 2])) {
      out += static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2]));
      i += 2;
    } else {
      out += input[i];
    }
  }
  return out;
}

bool Url::special() const { return is_special_scheme(scheme); }

std::optional<std::uint16_t> Url::default_port() const { return default_port_for(scheme); }

std::string Url::href() const {
  // Userinfo is written only when a part of it is nonempty, and ':' only when the password is
  // nonempty.
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += '@';
    }
    out += *host;
    // The port is present only when it differs from the scheme's default, because the parser drops
    // default ports.
    if (port) out += ":" + std::to_string(*port);
  } else if (path.starts_with("//")) {
    // Without the "/." a path that begins with an empty segment would read back as a host.
    out += "/.";
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::string Url::origin() const {
  if (scheme == "blob") {
    // A blob URL carries the URL of its creator in its path; only web origins pass through.
    const auto inner = parse(path);
    if (inner && (inner->scheme == "http" || inner->scheme == "https")) return inner->origin();
    return "null";
  }
  if (scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
      scheme == "ftp") {
    std::string out = scheme + "://" + host.value_or("");
    if (port) out += ":" + std::to_string(*port);
    return out;
  }
  return "null";
}

}  // namespace ordane::url
