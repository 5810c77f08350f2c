// Matchers for Status and Result values that say everything when they do not match: a failure
// check that breaks prints the whole error chain, not just "false".
#pragma once

#include <gmock/gmock.h>

#include <string>

namespace ordane::test {

// The value failed, and its outermost text (what the window shows) is `text`.
MATCHER_P(FailsWith, text, "fails with \"" + std::string(text) + "\"") {
  if (arg) {
    *result_listener << "succeeded";
    return false;
  }
  *result_listener << "failed with \"" << arg.error().chain(": ") << "\"";
  return arg.error().outermost() == std::string(text);
}

// The value was refused (nothing changed) with `text`.
MATCHER_P(RefusedWith, text, "is refused with \"" + std::string(text) + "\"") {
  if (arg) {
    *result_listener << "succeeded";
    return false;
  }
  *result_listener << (arg.error().is_refusal() ? "refused with \"" : "failed with \"") << arg.error().chain(": ")
                   << "\"";
  return arg.error().is_refusal() && arg.error().outermost() == std::string(text);
}

// The value succeeded.
MATCHER(Succeeds, "succeeds") {
  if (arg) return true;
  *result_listener << "failed with \"" << arg.error().chain(": ") << "\"";
  return false;
}

}  // namespace ordane::test
