/*
 * Checks an SSH server's host key against the text of a known_hosts file. First, every "@revoked"
 * line is examined: if its key equals the server's key, the check fails, whatever hosts the line
 * lists. Then the lines whose host list names the server, either in plain text or as an HMAC-SHA1
 * hash, are collected with their keys. The server key must equal every listed key of its own type.
 * Any difference fails and reports that line's number, and having no key of that type means the
 * host is unknown. Key blobs are decoded by a strict base64 reader, and their type name is read
 * before libssh imports them.
 */
#include "ssh_transport/known_hosts.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "core/text.hpp"
#include "ssh_transport/texts.hpp"

namespace ordane::ssh_transport {

namespace {

// Strict base64: the standard alphabet, a length that is a multiple of four, and at most two
// "=" at the very end. OpenSSL's block decoder is lenient about all three.
std::optional<std::string> decode_base64(std::string_view text) {
  // Empty text, and text whose length is not a multiple of four, are rejected before any character
  // is looked at.
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '+' || c == '/';
    // "=" is accepted only in the last two positions. Once one has been seen, any later alphabet
    // character is rejected on the next line.
    if (c == '=' && i + 2 >= text.size()) {
      ++padding;
      continue;
    }
    if (!alphabet || padding > 0) return std::nullopt;
  }
  if (padding == 1 && text.back() != '=') return std::nullopt;
  // EVP_DecodeBlock writes three bytes for every four characters, counting padding as zero bytes.
  // The padding count is therefore subtracted afterwards: "QQ==" gives three bytes, which are cut
  // to one.
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

// Fields at runs of whitespace, as the revocation reading cuts a line.
std::vector<std::string_view> whitespace_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  const auto is_space = [](char c) {
    // Newline is absent because the caller has already split the text into lines. Including "\r"
    // lets lines ending in CRLF split cleanly.
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
  };
  while (i < line.size()) {
    while (i < line.size() && is_space(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !is_space(line[i])) ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

// A hashed name "|1|salt|hash" matches when HMAC-SHA1(salt, name) is the hash. Names that do
// not decode simply do not match.
bool hashed_name_matches(std::string_view entry, std::string_view name) {
  // Drops the "|1|" prefix that host_list_matches checked. The salt and the hash are separated by
  // the next "|".
  const std::string_view rest = entry.substr(3);
  const std::size_t bar = rest.find('|');
  if (bar == std::string_view::npos) return false;
  const auto salt = decode_base64(rest.substr(0, bar));
  const auto hash = decode_base64(rest.substr(bar + 1));
  if (!salt || !hash) return false;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_size = 0;
  if (HMAC(EVP_sha1(), salt->data(), static_cast<int>(salt->size()),
           reinterpret_cast<const unsigned char*>(name.data()), name.size(), digest,
           &digest_size) == nullptr) {
    return false;
  }
  // Comparing the sizes first means a hash of the wrong length fails, rather than being compared
  // over bytes it does not have.
  return hash->size() == digest_size && std::memcmp(hash->data(), digest, digest_size) == 0;
}

bool host_list_matches(std::string_view host_list, std::string_view name) {
  for (std::string_view entry : text::split(host_list, ',')) {
    // Plain entries must equal the name exactly, so text such as a "*" pattern matches only
    // itself.
    if (entry.starts_with("|1|") ? hashed_name_matches(entry, name) : entry == name) return true;
  }
  return false;
}

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string contents;
  char buffer[16384];
  while (true) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    // A read interrupted by a signal is retried. Every other error closes the descriptor and gives
    // nothing.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    contents.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return contents;
}

// Only the public parts of the two keys are compared.
bool same_key(ssh_key a, ssh_key b) { return ssh_key_cmp(a, b, SSH_KEY_CMP_PUBLIC) == 0; }

Status check_revocations(std::string_view contents, ssh_key server_key) {
  for (std::string_view line : text::split(contents, '\n')) {
    const auto fields = whitespace_fields(line);
    // The host field is never looked at, so a revoked key is refused for every host. A revoked
    // line with too few fields, or with an unparseable key, fails the whole check.
    if (fields.empty() || fields[0] != "@revoked") continue;
    if (fields.size() < 4) return fail(std::string(texts::kMalformedRevoked));
    auto key = parse_public_key(fields[3]);
    if (!key) return fail(std::move(key.error()));
    if (same_key(key->get(), server_key)) return fail(std::string(texts::kRevoked));
  }
  return {};
}

struct Listed {
  std::size_t line_number;
  Key key;
};

// All matching keys are parsed before any comparison. An unparseable key on a matching line
// therefore fails the check, even when another line holds the right key.
Status check_listing(std::string_view contents, std::string_view name, ssh_key server_key) {
  std::vector<Listed> listed;
  std::size_t line_number = 0;
  for (std::string_view line : text::split(contents, '\n')) {
    // Line numbers start at 1 and count every line, including comments.
    ++line_number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with('#')) continue;
    // The line is cut at each single space, so pieces[2] is the key blob only when fields are
    // separated by one space.
    const auto pieces = text::split(line, ' ');
    if (pieces.size() < 3 || !host_list_matches(pieces[0], name)) continue;
    auto key = parse_public_key(pieces[2]);
    if (!key) return fail(std::move(key.error()));
    listed.push_back({line_number, std::move(*key)});
  }
  bool matched = false;
  for (const Listed& entry : listed) {
    // Keys of other types are skipped. A host listed only with a different key type reaches the
    // unknown-host failure.
    if (ssh_key_type(entry.key.get()) != ssh_key_type(server_key)) continue;
    if (!same_key(entry.key.get(), server_key)) {
      return fail(std::string(texts::kKeyChanged) + std::to_string(entry.line_number));
    }
    matched = true;
  }
  if (!matched) return fail(std::string(texts::kUnknownHost));
  return {};
}

}  // namespace

Result<Key> parse_public_key(std::string_view base64_blob) {
  const auto blob = decode_base64(base64_blob);
  if (!blob) return fail(std::string(texts::kInvalidKeyBase64));
  // The blob opens with its key type as an SSH string: a 32-bit big-endian length, then text.
  if (blob->size() < 4) return fail(std::string(texts::kTruncatedKey));
  const auto* bytes = reinterpret_cast<const unsigned char*>(blob->data());
  // This is the blob's first four bytes read as a big-endian length. Bytes 00 00 00 0b mean the
  // type name is the next 11 bytes.
  const std::uint32_t length = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
                               (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
  // Checked against size minus 4, which is safe because the size is at least 4. This keeps substr
  // inside the blob.
  if (length > blob->size() - 4) return fail(std::string(texts::kTruncatedKey));
  const std::string type_name = blob->substr(4, length);
  // A name containing a NUL is refused, because c_str() would cut it short and could yield a
  // different type.
  const ssh_keytypes_e type = type_name.find('\0') == std::string::npos
                                  ? ssh_key_type_from_name(type_name.c_str())
                                  : SSH_KEYTYPE_UNKNOWN;
  if (type == SSH_KEYTYPE_UNKNOWN) {
    return fail(std::string(texts::kUnsupportedKeyType) + text::lossy_utf8(type_name));
  }
  const std::string text(base64_blob);
  ssh_key key = nullptr;
  if (ssh_pki_import_pubkey_base64(text.c_str(), type, &key) != SSH_OK || key == nullptr) {
    return fail(std::string(texts::kInvalidKey));
  }
  return Key(key);
}

std::string known_hosts_name(std::string_view host, std::uint16_t port) {
  // Port 22 gives the bare host. Any other port gives, for example, "[example.org]:2222", which is
  // the form used for hashing too.
  if (port == 22) return std::string(host);
  return "[" + std::string(host) + "]:" + std::to_string(port);
}

Status check_host_key_text(std::string_view host, std::uint16_t port, ssh_key server_key,
                           std::string_view known_hosts) {
  // Revocation is checked first, so a revoked key fails even when a line lists it for this host.
  if (auto revoked = check_revocations(known_hosts, server_key); !revoked) return revoked;
  return check_listing(known_hosts, known_hosts_name(host, port), server_key);
}

Status check_host_key(std::string_view host, std::uint16_t port, ssh_key server_key,
                      const std::filesystem::path& known_hosts) {
  auto contents = read_whole_file(known_hosts);
  // An unreadable file and non-UTF-8 content both give the same error, and neither is parsed.
  if (!contents || !text::is_utf8(*contents)) {
    return fail(std::string(texts::kCannotReadKnownHosts));
  }
  return check_host_key_text(host, port, server_key, *contents);
}

}  // namespace ordane::ssh_transport
