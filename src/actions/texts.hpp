// The texts the operation dispatcher refuses with itself, before a command reaches the model
// (whose own refusals are in model/texts.hpp). They are plain sentences, as a script that
// drives the window reads them back.
#pragma once

#include <string_view>

namespace ordane::actions::texts {

inline constexpr std::string_view kKindMismatch = "operation kind does not match Git operation";
inline constexpr std::string_view kRemoteNeedsLifecycle =
    "remote operations require lifecycle-aware action dispatch";

}  // namespace ordane::actions::texts
