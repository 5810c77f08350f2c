// The error value every fallible operation returns.
//
// An Error is a chain of texts, outermost first: the innermost text says what went wrong, each
// text around it names the step that failed ("git add src/a.c"). Local operations show only the
// outermost text; the remote worker shows the whole chain joined by ": ". Every error also
// carries its kind as libgit2 spells it, a class and a code, so that callers branch on the kind
// (GIT_EAUTH, GIT_ECERTIFICATE, GIT_ENOTFOUND, …) and never on message text.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ordane {

class [[nodiscard]] Error {
 public:
  // A plain error of our own: no libgit2 class, libgit2's generic code.
  explicit Error(std::string message);

  // The calling thread's last libgit2 error, captured now (libgit2 keeps it per thread and the
  // next call overwrites it). `code` is the value the failing call returned. The text is
  // libgit2's message followed by the class and code suffixes ("; class=Net (12)").
  static Error from_git(int code);

  // A libgit2-style error built from parts; rendered like from_git.
  static Error git(std::string_view message, int git_class, int git_code);

  // An operation turned down before it changed anything (a check that did not hold, a subject
  // that is gone), as against one that failed on its way: the text is all there is to say.
  // A refusal may carry a libgit2 kind (the index lock taken: GIT_ELOCKED) for callers to
  // branch on.
  static Error refusal(std::string message, int git_class = 0, int git_code = -1);
  bool is_refusal() const { return refusal_; }

  // A failure of a libgit2 kind told in a text of our own: shown as it is, without the class
  // and code suffixes, and branched on by its kind like any libgit2 error.
  static Error of_kind(std::string message, int git_class, int git_code);

  // Wraps this error in a context text, which becomes the new outermost text.
  Error with_context(std::string context) &&;
  Error with_context(std::string context) const&;

  const std::string& outermost() const { return texts_.front(); }
  const std::string& innermost() const { return texts_.back(); }
  // The innermost text as it was given, without the class and code suffixes a libgit2 error
  // renders with: what a callback hands back to libgit2, which adds the suffixes itself.
  const std::string& message() const { return message_; }
  // Every text, outermost first.
  const std::vector<std::string>& texts() const { return texts_; }
  // The whole chain joined by `separator`.
  std::string chain(std::string_view separator = ": ") const;

  // libgit2 class (GIT_ERROR_NONE when the error is not libgit2's) and code (GIT_ERROR, -1,
  // when unknown) of the innermost error.
  int git_class() const { return git_class_; }
  int git_code() const { return git_code_; }

  friend bool operator==(const Error&, const Error&) = default;

 private:
  std::vector<std::string> texts_;
  std::string message_;
  int git_class_ = 0;
  int git_code_ = -1;
  bool refusal_ = false;
};

// A value or the Error that kept it from being made. It is std::expected with one addition: a
// result cannot be dropped unread, so a failure is never lost by forgetting to look at it. Cast
// to void where dropping one is the intent, and say why beside the cast.
template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using Base = std::expected<T, Error>;
  using Base::Base;
  Result(const Base& other) : Base(other) {}
  Result(Base&& other) : Base(std::move(other)) {}
};
using Status = Result<void>;

inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }
inline std::unexpected<Error> fail(std::string message) { return fail(Error(std::move(message))); }
inline std::unexpected<Error> refuse(std::string message) { return fail(Error::refusal(std::move(message))); }

// A libgit2 return code as a Status: success for codes >= 0, the captured error otherwise.
Status git_check(int code);
// The same, with the failure wrapped in `context`.
Status git_check(int code, std::string_view context);

// Wraps the error of a failed result in `context`; a success passes through.
template <class T>
Result<T> with_context(Result<T> result, std::string context) {
  if (result) return result;
  return fail(std::move(result.error()).with_context(std::move(context)));
}

// The text libgit2 errors render as: message, "; class=" Name " (" n ")" unless the class is
// none, "; code=" Name " (" n ")" unless the code is the generic one.
std::string render_git_error(std::string_view message, int git_class, int git_code);

// Names of libgit2's error classes and codes in upper camel case without prefix
// (GIT_ERROR_NET → "Net", GIT_ENONFASTFORWARD → "NotFastForward", GIT_ERROR → "GenericError").
std::string_view git_error_class_name(int git_class);
std::string_view git_error_code_name(int git_code);

}  // namespace ordane
