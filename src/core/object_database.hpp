// The object database every repository Ordane opens reads through.
//
// libgit2 inflates a loose object until its zlib stream ends, and on some truncated objects the
// stream never does: the read spins for ever, and every mode that touches the object with it.
// Loose objects are therefore read here, with every step bounded by the file's own bytes: a
// stream that stops early, runs past the size its header gives or is followed by other bytes
// is corrupt, as git says it is. libgit2 keeps the rest: pack files, writing loose objects,
// listing and looking them up.
#pragma once

#include <git2.h>

#include <cstddef>
#include <functional>
#include <span>

#include "core/error.hpp"

namespace ordane::git {

struct LooseHeader {
  git_object_t type = GIT_OBJECT_INVALID;
  std::size_t size = 0;
};

// What reading a header found: the header, or that the bytes given end before it does (only
// when they are not the whole file).
enum class HeaderRead { Found, NeedsMore };

// The header ("blob 12\0") at the start of the inflated bytes of a loose object file. With
// `whole` false the bytes are only the file's beginning, and running out of them is not a
// fault but NeedsMore.
Result<HeaderRead> read_loose_header(std::span<const unsigned char> file, bool whole, LooseHeader& header);

// The whole object in a loose object file: its header, then its content, written into the
// buffer `allocate` gives for the header's size (which is not called when the header is bad).
// It fails unless the stream holds exactly that many bytes, ends there, passes its checksum and
// is the last thing in the file.
using LooseAllocator = std::function<unsigned char*(std::size_t size)>;
Result<LooseHeader> read_loose_object(std::span<const unsigned char> file, const LooseAllocator& allocate);

// The failure text of an object that cannot be read whole: "object <id> is corrupt".
std::string corrupt_object_text(const git_oid& id);

// Gives `repository` an object database of its objects folder and its alternates in which
// loose objects are read as above and everything else as libgit2 reads it. Call it before
// anything reads an object.
Status use_bounded_object_database(git_repository* repository);

}  // namespace ordane::git
