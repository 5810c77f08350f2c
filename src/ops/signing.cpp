/*
 * Produces a commit signature by running an external signer that the repository configuration
 * chooses. sign_commit reads a configuration snapshot and returns nothing when commit.gpgsign is
 * false or unreadable. It then uses gpg.format to pick gpg-style signing (openpgp or x509) or ssh
 * signing. The gpg path feeds the content through the child's standard input and takes the
 * armoured signature from standard output. The ssh path writes the content, and any literal key,
 * to temporary files that TempFile removes, then reads ssh-keygen's FILE.sig. Both strip trailing
 * line feeds, and on failure they report the signer's own standard-error lines.
 */
#include "ops/signing.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/child_process.hpp"
#include "core/git.hpp"

namespace ordane::ops::signing {

namespace {

// Returns nothing both when the key is unset and when reading it fails, so callers fall back to
// their defaults in either case.
std::optional<std::string> config_text(git_config* config, const char* name) {
  git::Buf value;
  if (git_config_get_string_buf(&value, config, name) < 0) return std::nullopt;
  return std::string(value.view());
}

// A signer's standard error without gpg's machine-readable status lines: its own words.
std::string signer_words(std::string_view err) {
  std::string words;
  while (!err.empty()) {
    // Each pass takes one line up to the next line feed; a last line without one gets npos, and
    // substr then takes the rest. For example "[GNUPG:] X\nbad key\n" keeps only "bad key", and
    // empty lines are dropped too.
    const std::size_t end = err.find('\n');
    const std::string_view line = err.substr(0, end);
    if (!line.empty() && !line.starts_with("[GNUPG:]")) {
      if (!words.empty()) words += '\n';
      words += line;
    }
    if (end == std::string_view::npos) break;
    err.remove_prefix(end + 1);
  }
  return words;
}

// The signer's words are appended only when some remain, as in "gpg failed to sign the data: bad
// key"; otherwise the bare sentence is used.
Error signer_failed(std::string_view program, std::string_view err) {
  std::string text = std::string(program) + " failed to sign the data";
  if (const std::string words = signer_words(err); !words.empty()) text += ": " + words;
  return Error(std::move(text));
}

// Strips every trailing line feed, not just one; a text made only of line feeds becomes empty.
std::string without_final_newline(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// gpg and gpgsm: a detached, armoured signature of standard input on standard output, and a
// SIG_CREATED status line on standard error when it was made.
Result<std::string> sign_with_gpg(const std::string& program, const std::string& key, std::string_view content) {
  child::Request request;
  // --status-fd=2 sends the status lines to standard error, where the SIG_CREATED check looks;
  // -bsau asks for a detached, signed, armoured signature made with the given local user key.
  request.argv = {program, "--status-fd=2", "-bsau", key};
  request.input = std::string(content);
  auto finished = child::run(request);
  // A child that could not be run gives its error's outermost text in place of standard error.
  if (!finished) return fail(signer_failed(program, finished.error().outermost()));
  // Exit status zero is not enough: a signature counts only with the SIG_CREATED status line and
  // non-empty output.
  if (finished->exit_status != 0 || finished->err.find("[GNUPG:] SIG_CREATED ") == std::string::npos ||
      finished->out.empty()) {
    return fail(signer_failed(program, finished->err));
  }
  return without_final_newline(std::move(finished->out));
}

// A file in the temporary folder removed when it goes.
class TempFile {
 public:
  // The template ends in six X characters, which mkstemp replaces in place through path.data() as
  // it creates and opens the file; an unset or empty TMPDIR falls back to /tmp.
  static Result<TempFile> make(std::string_view content) {
    const char* folder = std::getenv("TMPDIR");
    std::string path = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/.git_signing_XXXXXX";
    const int fd = ::mkstemp(path.data());
    if (fd < 0) return fail("cannot make a temporary file for signing: " + path);
    bool written = true;
    // write may store fewer bytes than asked, so the loop moves past each partial write; a return
    // of zero or less stops it and marks the file unwritten.
    for (std::string_view left = content; written && !left.empty();) {
      const ssize_t put = ::write(fd, left.data(), left.size());
      written = put > 0;
      if (written) left.remove_prefix(static_cast<std::size_t>(put));
    }
    ::close(fd);
    // The path is wrapped before the write result is checked, so a failed write still unlinks the
    // file when this object goes out of scope.
    TempFile file(std::move(path));
    if (!written) return fail("cannot write a temporary file for signing: " + file.path());
    return file;
  }
  // A moved-from TempFile holds an empty path, which the destructor skips; assignment is deleted,
  // so a held path is never replaced without being unlinked.
  TempFile(TempFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  TempFile& operator=(TempFile&&) = delete;
  ~TempFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  explicit TempFile(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

// Only a leading "~/" is expanded, and only when HOME is set: "~/k" becomes HOME followed by "/k",
// because substr(1) keeps the slash.
std::string expand_home(std::string path) {
  if (path.starts_with("~/")) {
    if (const char* home = std::getenv("HOME")) path = std::string(home) + path.substr(1);
  }
  return path;
}

// ssh-keygen signs a file into FILE.sig. A key given literally goes to a file of its own and
// is found in the agent (-U).
Result<std::string> sign_with_ssh(const std::string& program, std::string key, std::string_view content) {
  // A value starting with "key::" or "ssh-" is the key itself; "key::ssh-ed25519 X" becomes
  // "ssh-ed25519 X", while a plain "ssh-" value is kept whole.
  const bool literal = key.starts_with("key::") || key.starts_with("ssh-");
  if (key.starts_with("key::")) key.erase(0, 5);
  std::optional<TempFile> key_file;
  if (literal) {
    // The literal key is written, with a line feed, to a file of its own whose path then replaces
    // key for -f; key_file keeps that file until signing ends.
    auto made = TempFile::make(key + "\n");
    if (!made) return fail(std::move(made.error()));
    key_file.emplace(std::move(*made));
    key = key_file->path();
  } else {
    key = expand_home(std::move(key));
  }
  auto buffer = TempFile::make(content);
  if (!buffer) return fail(std::move(buffer.error()));
  // ssh-keygen writes its signature beside the signed file with .sig appended, so the name is
  // derived here.
  const std::string signature_path = buffer->path() + ".sig";
  child::Request request;
  request.argv = {program, "-Y", "sign", "-n", "git", "-f", key};
  if (literal) request.argv.emplace_back("-U");
  request.argv.push_back(buffer->path());
  auto finished = child::run(request);
  // The file is read and unlinked before the run's result is checked, so it is removed on every
  // path; a missing file reads as empty.
  std::ifstream in(signature_path, std::ios::binary);
  std::ostringstream signature;
  signature << in.rdbuf();
  ::unlink(signature_path.c_str());
  if (!finished) return fail(signer_failed(program, finished.error().outermost()));
  if (finished->exit_status != 0 || signature.str().empty()) {
    // Either stream may carry the reason, so standard output is used when standard error is empty.
    return fail(signer_failed(program, finished->err.empty() ? finished->out : finished->err));
  }
  return without_final_newline(signature.str());
}

}  // namespace

Result<std::optional<std::string>> sign_commit(git_repository* repository, std::string_view content,
                                               std::string_view committer) {
  git_config* raw = nullptr;
  // A snapshot gives every key below from one consistent view of the configuration.
  if (auto read = git_check(git_repository_config_snapshot(&raw, repository)); !read) {
    return fail(std::move(read.error()));
  }
  const git::Config config(raw);
  int sign = 0;
  // An unreadable or false commit.gpgsign means unsigned, which yields nothing rather than an
  // error.
  if (git_config_get_bool(&sign, config.get(), "commit.gpgsign") < 0 || sign == 0) return std::nullopt;

  const std::string format = config_text(config.get(), "gpg.format").value_or("openpgp");
  const auto key = config_text(config.get(), "user.signingkey");
  // made lifts a signer's string result into the optional-carrying result and passes errors
  // through unchanged.
  auto made = [](Result<std::string> signature) -> Result<std::optional<std::string>> {
    if (!signature) return fail(std::move(signature.error()));
    return std::optional<std::string>(std::move(*signature));
  };
  if (format == "openpgp") {
    // The program is gpg.openpgp.program, else gpg.program, else gpg.
    const std::string program = config_text(config.get(), "gpg.openpgp.program")
                                    .or_else([&] { return config_text(config.get(), "gpg.program"); })
                                    .value_or("gpg");
    // With no user.signingkey, the committer text is given to the signer as the key.
    return made(sign_with_gpg(program, key.value_or(std::string(committer)), content));
  }
  if (format == "x509") {
    const std::string program = config_text(config.get(), "gpg.x509.program").value_or("gpgsm");
    return made(sign_with_gpg(program, key.value_or(std::string(committer)), content));
  }
  if (format == "ssh") {
    const std::string program = config_text(config.get(), "gpg.ssh.program").value_or("ssh-keygen");
    // ssh has no fallback key, so an unset or empty user.signingkey fails before any file is made.
    if (!key || key->empty()) return fail(std::string("user.signingkey needs to be set for ssh signing"));
    return made(sign_with_ssh(program, *key, content));
  }
  // Any other format fails, and the message names the value.
  return fail("invalid value for gpg.format: " + format);
}

}  // namespace ordane::ops::signing
