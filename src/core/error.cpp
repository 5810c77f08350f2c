/*
 * Builds the Error values the program passes around: a list of texts whose first is the outermost
 * context, plus an optional libgit2 class and code and a refusal flag. from_git reads libgit2's
 * last error and git() renders class and code names into the displayed text while keeping the bare
 * message. with_context prepends context texts, which chain joins in order. git_check turns
 * negative libgit2 return codes into failures, optionally with context.
 */
#include "core/error.hpp"

#include <git2/errors.h>

#include <fmt/format.h>

namespace ordane {

// Relies on texts_ being declared before message_: members initialise in declaration order, and
// message_ moves the string out.
Error::Error(std::string message) : texts_{message}, message_(std::move(message)) {}

Error Error::from_git(int code) {
  const git_error* last = git_error_last();
  // When libgit2 recorded no error, the code is still kept, with class GIT_ERROR_NONE.
  if (last == nullptr || last->message == nullptr) {
    return git("unknown libgit2 error", GIT_ERROR_NONE, code);
  }
  return git(last->message, last->klass, code);
}

// ("not found", GIT_ERROR_REFERENCE, GIT_ENOTFOUND) displays as "not found; class=Reference (4);
// code=NotFound (-3)", while message_ stays "not found".
Error Error::git(std::string_view message, int git_class, int git_code) {
  Error error(render_git_error(message, git_class, git_code));
  error.message_ = std::string(message);
  error.git_class_ = git_class;
  error.git_code_ = git_code;
  return error;
}

// Same as of_kind with the refusal flag set; the message is shown as given, without class or code
// names.
Error Error::refusal(std::string message, int git_class, int git_code) {
  Error error = of_kind(std::move(message), git_class, git_code);
  error.refusal_ = true;
  return error;
}

// Unlike git(), the message is kept as the displayed text, with no class or code appended.
Error Error::of_kind(std::string message, int git_class, int git_code) {
  Error error(std::move(message));
  error.git_class_ = git_class;
  error.git_code_ = git_code;
  return error;
}

// Inserting at the front makes the newest context the first text that chain prints.
Error Error::with_context(std::string context) && {
  texts_.insert(texts_.begin(), std::move(context));
  return std::move(*this);
}

// Works on a copy, so the original Error keeps its texts.
Error Error::with_context(std::string context) const& {
  Error copy = *this;
  return std::move(copy).with_context(std::move(context));
}

// Every Error built here starts with one text, so front() has an element; with ": ", texts
// ["staging", "disk full"] give "staging: disk full".
std::string Error::chain(std::string_view separator) const {
  std::string joined = texts_.front();
  for (std::size_t i = 1; i < texts_.size(); ++i) {
    joined += separator;
    joined += texts_[i];
  }
  return joined;
}

// libgit2 reports failure with negative codes, so zero and positive values pass without reading
// git_error_last.
Status git_check(int code) {
  if (code >= 0) return {};
  return fail(Error::from_git(code));
}

Status git_check(int code, std::string_view context) {
  if (code >= 0) return {};
  return fail(Error::from_git(code).with_context(std::string(context)));
}

std::string render_git_error(std::string_view message, int git_class, int git_code) {
  std::string text(message);
  if (git_class != GIT_ERROR_NONE) {
    text += fmt::format("; class={} ({})", git_error_class_name(git_class), git_class);
  }
  // GIT_ERROR (-1), like GIT_ERROR_NONE above, adds nothing, so a plain generic failure shows only
  // its message.
  if (git_code != GIT_ERROR) {
    text += fmt::format("; code={} ({})", git_error_code_name(git_code), git_code);
  }
  return text;
}

std::string_view git_error_class_name(int git_class) {
  switch (git_class) {
    case GIT_ERROR_NONE: return "None";
    case GIT_ERROR_NOMEMORY: return "NoMemory";
    case GIT_ERROR_OS: return "Os";
    case GIT_ERROR_INVALID: return "Invalid";
    case GIT_ERROR_REFERENCE: return "Reference";
    case GIT_ERROR_ZLIB: return "Zlib";
    case GIT_ERROR_REPOSITORY: return "Repository";
    case GIT_ERROR_CONFIG: return "Config";
    case GIT_ERROR_REGEX: return "Regex";
    case GIT_ERROR_ODB: return "Odb";
    case GIT_ERROR_INDEX: return "Index";
    case GIT_ERROR_OBJECT: return "Object";
    case GIT_ERROR_NET: return "Net";
    case GIT_ERROR_TAG: return "Tag";
    case GIT_ERROR_TREE: return "Tree";
    case GIT_ERROR_INDEXER: return "Indexer";
    case GIT_ERROR_SSL: return "Ssl";
    case GIT_ERROR_SUBMODULE: return "Submodule";
    case GIT_ERROR_THREAD: return "Thread";
    case GIT_ERROR_STASH: return "Stash";
    case GIT_ERROR_CHECKOUT: return "Checkout";
    case GIT_ERROR_FETCHHEAD: return "FetchHead";
    case GIT_ERROR_MERGE: return "Merge";
    case GIT_ERROR_SSH: return "Ssh";
    case GIT_ERROR_FILTER: return "Filter";
    case GIT_ERROR_REVERT: return "Revert";
    case GIT_ERROR_CALLBACK: return "Callback";
    case GIT_ERROR_CHERRYPICK: return "CherryPick";
    case GIT_ERROR_DESCRIBE: return "Describe";
    case GIT_ERROR_REBASE: return "Rebase";
    case GIT_ERROR_FILESYSTEM: return "Filesystem";
    case GIT_ERROR_PATCH: return "Patch";
    case GIT_ERROR_WORKTREE: return "Worktree";
    case GIT_ERROR_SHA: return "Sha";
    case GIT_ERROR_HTTP: return "Http";
    case GIT_ERROR_INTERNAL: return "Internal";
    // Any class not listed names as "Unknown", while render_git_error still prints its number
    // beside it.
    default: return "Unknown";
  }
}

std::string_view git_error_code_name(int git_code) {
  switch (git_code) {
    case GIT_OK: return "Ok";
    case GIT_ERROR: return "GenericError";
    case GIT_ENOTFOUND: return "NotFound";
    case GIT_EEXISTS: return "Exists";
    case GIT_EAMBIGUOUS: return "Ambiguous";
    case GIT_EBUFS: return "BufSize";
    case GIT_EUSER: return "User";
    case GIT_EBAREREPO: return "BareRepo";
    case GIT_EUNBORNBRANCH: return "UnbornBranch";
    case GIT_EUNMERGED: return "Unmerged";
    case GIT_ENONFASTFORWARD: return "NotFastForward";
    case GIT_EINVALIDSPEC: return "InvalidSpec";
    case GIT_ECONFLICT: return "Conflict";
    case GIT_ELOCKED: return "Locked";
    case GIT_EMODIFIED: return "Modified";
    case GIT_EAUTH: return "Auth";
    case GIT_ECERTIFICATE: return "Certificate";
    case GIT_EAPPLIED: return "Applied";
    case GIT_EPEEL: return "Peel";
    case GIT_EEOF: return "Eof";
    case GIT_EINVALID: return "Invalid";
    case GIT_EUNCOMMITTED: return "Uncommitted";
    case GIT_EDIRECTORY: return "Directory";
    case GIT_EMERGECONFLICT: return "MergeConflict";
    case GIT_PASSTHROUGH: return "PassThrough";
    case GIT_ITEROVER: return "IterOver";
    case GIT_RETRY: return "Retry";
    case GIT_EMISMATCH: return "HashsumMismatch";
    case GIT_EINDEXDIRTY: return "IndexDirty";
    case GIT_EAPPLYFAIL: return "ApplyFail";
    case GIT_EOWNER: return "Owner";
    // Any code not listed names as "Unknown", with its number still printed by render_git_error.
    default: return "Unknown";
  }
}

}  // namespace ordane
