// Signing commits as git's configuration asks: commit.gpgsign turns it on, gpg.format chooses
// the signer (openpgp through gpg.openpgp.program, gpg.program or gpg; x509 through
// gpg.x509.program or gpgsm; ssh through gpg.ssh.program or ssh-keygen -Y sign -n git) and
// user.signingkey the key (for ssh a key file, or a public key given as "key::…" whose private
// half the agent holds; for gpg the committer's identity when unset).
#pragma once

#include <git2.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace ordane::ops::signing {

// The signature for the commit whose text is `content`, ready for its gpgsig header (no final
// line feed), or nothing when commits are not signed. `committer` is "Name <email>". A signer
// that fails fails with its own words.
Result<std::optional<std::string>> sign_commit(git_repository* repository, std::string_view content,
                                               std::string_view committer);

}  // namespace ordane::ops::signing
