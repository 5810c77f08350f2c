// Lifecycles: how the action framework follows an operation that outlives its invocation.
//
// The framework hands the operation a fresh 16-byte id when it starts it and then polls that
// id; each poll answers with nothing new, a running report (once, with a progress key and
// text), or the end (completed, or failed with a code and a message).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>

namespace norv_actions::lifecycle {

using LifecycleId = std::array<std::uint8_t, 16>;

struct PollNone {
  friend bool operator==(const PollNone&, const PollNone&) = default;
};
struct PollRunning {
  std::string key;
  std::string text;
  friend bool operator==(const PollRunning&, const PollRunning&) = default;
};
struct PollCompleted {
  friend bool operator==(const PollCompleted&, const PollCompleted&) = default;
};
struct PollFailed {
  std::string code;
  std::string message;
  friend bool operator==(const PollFailed&, const PollFailed&) = default;
};

using LifecyclePoll = std::variant<PollNone, PollRunning, PollCompleted, PollFailed>;

// A new random id (version 4 UUID layout), drawn from the system's random source.
LifecycleId new_id();

// The id as 32 lower-case hexadecimal digits.
std::string to_hex(const LifecycleId& id);

}  // namespace norv_actions::lifecycle
