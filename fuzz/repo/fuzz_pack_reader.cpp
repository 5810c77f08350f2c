// Arbitrary bytes as a pack index and its pack: a little-endian 32-bit length, that many bytes
// of index, then the pack. The index is made to name the pack's trailing checksum, so that
// mutations get past that first check and into the fan-out, the offsets and the objects. Every
// id the index lists (up to a limit), and one taken from the input, is then read: the reader
// must answer NotHere or a commit's content, never read outside the files.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "repo/commit_store.hpp"
#include "repo/pack_reader.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kChecksum = 20;
constexpr std::size_t kIdsAt = 8 + 256 * 4;
constexpr std::size_t kMostReads = 64;

void check(bool condition) {
  if (!condition) std::abort();
}

// One objects folder for the whole run, rewritten for every input.
const fs::path& objects_dir() {
  static const fs::path dir = [] {
    std::string pattern = (fs::temp_directory_path() / "ordane-fuzz-pack-XXXXXX").string();
    check(::mkdtemp(pattern.data()) != nullptr);
    fs::create_directories(fs::path(pattern) / "pack");
    return fs::path(pattern);
  }();
  return dir;
}

void write(const fs::path& path, std::span<const unsigned char> bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::uint32_t index_size = 0;
  std::memcpy(&index_size, data, 4);
  const std::size_t rest = size - 4;
  index_size = static_cast<std::uint32_t>(std::min<std::size_t>(index_size, rest));
  std::vector<unsigned char> index(data + 4, data + 4 + index_size);
  const std::span<const unsigned char> pack(data + 4 + index_size, rest - index_size);
  if (index.size() >= 2 * kChecksum && pack.size() >= kChecksum) {
    std::copy(pack.end() - kChecksum, pack.end(), index.end() - 2 * kChecksum);
  }
  write(objects_dir() / "pack/pack-fuzz.idx", index);
  write(objects_dir() / "pack/pack-fuzz.pack", pack);

  std::vector<git_oid> ids;
  for (std::size_t at = kIdsAt; at + GIT_OID_RAWSZ <= index.size() && ids.size() < kMostReads; at += GIT_OID_RAWSZ) {
    git_oid id{};
    std::memcpy(id.id, index.data() + at, GIT_OID_RAWSZ);
    ids.push_back(id);
  }
  git_oid from_input{};
  std::memcpy(from_input.id, data + size - std::min<std::size_t>(size, GIT_OID_RAWSZ), std::min<std::size_t>(size, GIT_OID_RAWSZ));
  ids.push_back(from_input);

  ordane::repo::detail::PackReader reader(objects_dir().string());
  std::vector<unsigned char> out;
  for (const git_oid& id : ids) {
    reader.expect(id);
    if (reader.read_commit(id, out) == ordane::repo::detail::PackReader::Outcome::Inflated) {
      (void)ordane::repo::detail::parse_commit_header(out);
    }
  }
  return 0;
}
