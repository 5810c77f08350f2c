// Arbitrary bytes as the raw content of a commit object. The parser must either refuse them or
// give the same header both ways it can be called, with no more parents than the input has
// room to name.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "repo/commit_store.hpp"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const unsigned char> raw(data, size);
  const auto parsed = ordane::repo::detail::parse_commit_header(raw);
  ordane::repo::detail::CommitHeader reused;
  reused.parents.resize(3);  // left over from an earlier commit
  reused.time = -1;
  const bool parsed_again = ordane::repo::detail::parse_commit_header(raw, reused);
  check(parsed.has_value() == parsed_again);
  if (parsed) {
    // "parent " and 40 hex digits and a line feed for each.
    check(parsed->parents.size() * 48 <= size);
    check(parsed->time == reused.time && parsed->parents.size() == reused.parents.size());
    for (std::size_t i = 0; i < parsed->parents.size(); ++i) {
      check(git_oid_equal(&parsed->parents[i], &reused.parents[i]) != 0);
    }
  }
  return 0;
}
