// Arbitrary bytes as a commit-graph file. The trailing checksum is recomputed over the input
// first, so that mutations get past it into the chunk table, the fan-out, the ids and the commit
// data. A file the reader accepts must then answer consistently for every commit it holds (up
// to a limit): each id is found at its own position, and parents lie inside the file.
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "repo/commit_graph.hpp"

namespace {

constexpr std::size_t kChecksum = 20;
constexpr std::uint32_t kMostCommits = 256;

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<unsigned char> bytes(data, data + size);
  if (bytes.size() >= kChecksum) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    check(EVP_Digest(bytes.data(), bytes.size() - kChecksum, digest, &length, EVP_sha1(), nullptr) == 1);
    std::copy(digest, digest + kChecksum, bytes.end() - kChecksum);
  }
  using ordane::repo::detail::CommitGraph;
  const CommitGraph graph = CommitGraph::from_bytes(bytes);
  if (!graph.present()) return 0;
  std::vector<CommitGraph::Position> parents;
  for (CommitGraph::Position at = 0; at < std::min(graph.size(), kMostCommits); ++at) {
    const auto found = graph.find(graph.id(at));
    check(found && *found == at);
    (void)graph.time(at);
    (void)graph.generation(at);
    if (graph.parents(at, parents)) {
      for (const CommitGraph::Position parent : parents) check(parent < graph.size());
    }
  }
  return 0;
}
