// The wall clock as the rest of Ordane counts it: whole seconds since the Unix epoch.
#pragma once

#include <chrono>
#include <cstdint>

namespace ordane {

inline std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace ordane
