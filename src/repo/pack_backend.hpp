// Reading a repository's packs for libgit2 with the bases of recent deltas kept.
//
// libgit2 keeps no delta base under 1 KiB, and reads every object with a fresh inflate stream;
// the trees of a long history are chains of a few dozen small deltas, so each tree a diff
// reads costs a whole chain. The backend added here reads packed objects through a PackReader,
// which keeps the bases it resolved, and leaves everything else (loose objects, what it cannot
// read) to libgit2's own backends.
#pragma once

#include <git2.h>

#include "core/error.hpp"

namespace ordane::repo::detail {

// Puts the backend in front of the object database of `repo`, for as long as that handle
// lives. Use it on handles that read many objects on one thread (one per thread, as handles
// are).
Status add_pack_backend(git_repository* repo);

}  // namespace ordane::repo::detail
