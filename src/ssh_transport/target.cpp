/*
 * Turns a remote string into an SshTarget and builds the command line that runs Git on the server.
 * parse_target sends text containing "://" to the URL parser and everything else to the scp-like
 * parser. Each parser yields a Parsed whose user may still be empty. parse_target then fills in
 * the user from the configured name or the environment, and rejects empty parts, a path starting
 * with '-', and control characters. remote_command quotes the path for the remote shell.
 */
#include "ssh_transport/target.hpp"

#include "core/text.hpp"
#include "core/url.hpp"
#include "ssh_transport/texts.hpp"

namespace ordane::ssh_transport {

namespace {

// A target before the user name is filled in.
struct Parsed {
  std::string host;
  // The scp-like form never sets the port, so "host:path" always connects to 22.
  std::uint16_t port = 22;
  std::string user;
  std::string path;
};

// Strips every leading '[' and every trailing ']', so "[::1]" becomes "::1"; unbalanced brackets
// are dropped as well.
std::string strip_brackets(std::string_view host) {
  while (host.starts_with('[')) host.remove_prefix(1);
  while (host.ends_with(']')) host.remove_suffix(1);
  return std::string(host);
}

// Gives 0 to 15 for a hex digit of either case, and -1 for anything else.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Stricter than url::percent_decode: a "%" must start a valid escape, and the result must be
// UTF-8 text.
Result<std::string> percent_decode_strict(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // An escape needs two characters after the '%': in "a%4" (size 3, i = 1), i + 2 = 3 >= 3, so
    // it fails.
    if (i + 2 >= text.size()) return fail(std::string(texts::kInvalidPercentEscape));
    const int high = hex_value(text[i + 1]);
    const int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return fail(std::string(texts::kInvalidPercentEscape));
    // For "%41", high 4 and low 1 give 4 * 16 + 1 = 65.
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  // UTF-8 is checked after decoding because escapes can build multi-byte sequences.
  if (!text::is_utf8(out)) return fail(std::string(texts::kNotUtf8));
  return out;
}

Result<Parsed> parse_url_form(std::string_view remote) {
  const auto url = url::parse(remote);
  if (!url) return fail(std::string(texts::kInvalidUrl));
  const bool ssh_scheme =
      url->scheme == "ssh" || url->scheme == "git+ssh" || url->scheme == "ssh+git";
  if (!ssh_scheme || !url->password.empty() || url->query || url->fragment) {
    return fail(std::string(texts::kUnsupportedComponents));
  }
  if (!url->host || url->host->empty()) return fail(std::string(texts::kNoHost));
  Parsed parsed;
  parsed.host = strip_brackets(*url->host);
  // A URL without a port gets 22.
  parsed.port = url->port.value_or(22);
  auto user = percent_decode_strict(url->username);
  if (!user) return fail(std::move(user.error()));
  parsed.user = std::move(*user);
  std::string_view path = url->path;
  // "/~/repo" and "/~user/repo" name paths relative to a home directory on the server.
  if (path.starts_with("/~")) path.remove_prefix(1);
  auto decoded_path = percent_decode_strict(path);
  if (!decoded_path) return fail(std::move(decoded_path.error()));
  parsed.path = std::move(*decoded_path);
  return parsed;
}

Result<Parsed> parse_scp_form(std::string_view remote) {
  std::size_t separator = std::string_view::npos;
  // With a '[', the separator is the ':' of the first "]:". For "git@[::1]:repo" the authority is
  // "git@[::1]" and the path is "repo". Without a '[', the first ':' is used.
  if (const std::size_t bracket = remote.find('['); bracket != std::string_view::npos) {
    if (const std::size_t close = remote.find("]:", bracket); close != std::string_view::npos) {
      separator = close + 1;
    }
  } else {
    separator = remote.find(':');
  }
  if (separator == std::string_view::npos) return fail(std::string(texts::kNoSeparator));
  std::string_view authority = remote.substr(0, separator);
  Parsed parsed;
  parsed.path = std::string(remote.substr(separator + 1));
  // rfind means the last '@' splits, so the user may contain '@'; here the user is not
  // percent-decoded.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    parsed.user = std::string(authority.substr(0, at));
    authority.remove_prefix(at + 1);
  }
  parsed.host = strip_brackets(authority);
  return parsed;
}

// C0 controls, DEL and the C1 controls U+0080 to U+009F.
bool has_control_character(std::string_view text) {
  std::size_t offset = 0;
  while (offset < text.size()) {
    // The loop relies on decode_at advancing offset past each code point.
    const char32_t c = text::decode_at(text, offset);
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
  }
  return false;
}

}  // namespace

Result<SshTarget> parse_target(std::string_view remote,
                               const std::optional<std::string>& configured_user,
                               const EnvironmentLookup& environment) {
  // The whole remote is checked up front so both parsers see UTF-8 text.
  if (!text::is_utf8(remote)) return fail(std::string(texts::kNotUtf8));
  auto parsed = remote.find("://") != std::string_view::npos ? parse_url_form(remote)
                                                             : parse_scp_form(remote);
  if (!parsed) return fail(std::move(parsed.error()));
  // If USER is set but empty, the user stays empty and the remote fails with kInvalidTarget below
  // rather than falling back to USERNAME.
  if (parsed->user.empty()) {
    if (configured_user && !configured_user->empty()) {
      parsed->user = *configured_user;
    } else if (auto user = environment("USER")) {
      parsed->user = std::move(*user);
    } else if (auto username = environment("USERNAME")) {
      parsed->user = std::move(*username);
    } else {
      return fail(std::string(texts::kNeedsUsername));
    }
  }
  // Once the shell removes the quotes, a path beginning with '-' would reach git-upload-pack
  // looking like an option.
  const bool valid = !parsed->host.empty() && !parsed->user.empty() && !parsed->path.empty() &&
                     !parsed->path.starts_with('-') && text::is_utf8(parsed->user) &&
                     !has_control_character(parsed->host) && !has_control_character(parsed->user) &&
                     !has_control_character(parsed->path);
  if (!valid) return fail(std::string(texts::kInvalidTarget));
  return SshTarget{std::move(parsed->host), parsed->port, std::move(parsed->user),
                   std::move(parsed->path)};
}

std::string remote_command(git_smart_service_t service, std::string_view path) {
  // The listing services map to the same programs as their pack steps.
  const bool upload = service == GIT_SERVICE_UPLOADPACK_LS || service == GIT_SERVICE_UPLOADPACK;
  std::string command = upload ? "git-upload-pack '" : "git-receive-pack '";
  for (char c : path) {
    if (c == '\'') {
      // The path "it's" becomes 'it'\''s': close the quote, add an escaped quote, then reopen.
      command += "'\\''";
    } else {
      command += c;
    }
  }
  command += '\'';
  return command;
}

}  // namespace ordane::ssh_transport
