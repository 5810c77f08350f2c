// Registers Ordane's transports with limits of a second or two instead of minutes, so that a
// server that never answers ends a job quickly. The first registration of a process is the
// one that stays: call this before any fetch or push of the test binary.
#pragma once

namespace ordane::test {

void register_short_transports();

}  // namespace ordane::test
