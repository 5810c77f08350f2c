// Arbitrary bytes as a loose object file. The bounded reader must end on every input, and what
// it reads must be exactly what zlib makes of the same bytes: the header it parsed, then that
// many bytes of content, then the end of the stream and of the input. The header read from a
// file's beginning alone must agree with the whole read, or ask for more.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "core/object_database.hpp"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

const char* type_name(git_object_t type) {
  switch (type) {
    case GIT_OBJECT_COMMIT:
      return "commit";
    case GIT_OBJECT_TREE:
      return "tree";
    case GIT_OBJECT_BLOB:
      return "blob";
    case GIT_OBJECT_TAG:
      return "tag";
    default:
      return "";
  }
}

// zlib's own inflation of the whole input into room for `expected` bytes and one more.
bool inflates_to(std::span<const unsigned char> input, const std::string& expected) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return false;
  std::vector<unsigned char> out(expected.size() + 1);
  stream.next_in = const_cast<Bytef*>(input.data());
  stream.avail_in = static_cast<uInt>(input.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&stream, Z_FINISH);
  const std::size_t made = out.size() - stream.avail_out;
  const bool same = rc == Z_STREAM_END && stream.avail_in == 0 && made == expected.size() &&
                    std::memcmp(out.data(), expected.data(), made) == 0;
  inflateEnd(&stream);
  return same;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Larger inputs only repeat what smaller ones reach, more slowly.
  if (size > (1u << 16)) return 0;
  const std::span<const unsigned char> file(data, size);
  std::vector<unsigned char> content;
  auto object = ordane::git::read_loose_object(file, [&](std::size_t n) -> unsigned char* {
    // A header the file cannot back never gets a buffer.
    check(n / 1032 <= size);
    content.resize(n);
    return content.data();
  });

  ordane::git::LooseHeader whole_header;
  auto header = ordane::git::read_loose_header(file, true, whole_header);
  check(!header || *header == ordane::git::HeaderRead::Found);
  if (!object) return 0;

  check(header && whole_header.type == object->type && whole_header.size == object->size);
  check(content.size() == object->size);
  std::string expected = std::string(type_name(object->type)) + " " + std::to_string(object->size);
  expected += '\0';
  expected.append(reinterpret_cast<const char*>(content.data()), content.size());
  check(inflates_to(file, expected));

  // Every beginning of a good file gives the same header or asks for more.
  for (std::size_t cut = 0; cut <= size; cut += 1 + size / 16) {
    ordane::git::LooseHeader part_header;
    auto part = ordane::git::read_loose_header(file.first(cut), false, part_header);
    check(part.has_value());
    if (*part == ordane::git::HeaderRead::Found) {
      check(part_header.type == object->type && part_header.size == object->size);
    }
  }
  return 0;
}
