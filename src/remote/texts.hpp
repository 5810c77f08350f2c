// Every text the remote operations and the remote worker show, in one place.
//
// The failure texts are fixed English literals written by the worker thread. The three message
// keys name the localized texts, which are looked up on the window thread only, at the moment
// they are shown.
#pragma once

#include <string_view>

namespace ordane::remote::texts {

// Failure texts of fetch, pull and push. The dash of the two "not on a branch" texts is U+2014.
inline constexpr std::string_view no_remote_named = "no remote named ";
inline constexpr std::string_view no_remotes = "no remotes configured";
inline constexpr std::string_view git_fetch = "git fetch ";
inline constexpr std::string_view git_push = "git push ";
inline constexpr std::string_view no_head_to_push = "no HEAD to push";
inline constexpr std::string_view push_not_on_branch = "not on a branch \u2014 cannot push";
inline constexpr std::string_view remote_rejected = "remote rejected ";
inline constexpr std::string_view no_head_to_pull = "no HEAD to pull into";
inline constexpr std::string_view pull_not_on_branch = "not on a branch \u2014 cannot pull";
inline constexpr std::string_view upstream_has_no_target = "upstream has no target";
inline constexpr std::string_view pull_over_local_changes = "cannot pull over local changes";
inline constexpr std::string_view fast_forward_reflog = "pull: fast-forward";

// Refusal of start_remote while the window shows the demonstration repository.
inline constexpr std::string_view requires_repository = "remote operation requires a repository";

// Failure of an operation that was about to write the repository while the process ends.
inline constexpr std::string_view process_ending = "the program is ending";

// Message keys of the localized texts.
inline constexpr std::string_view key_running = "git-remote-running";
inline constexpr std::string_view key_busy = "git-remote-busy";
inline constexpr std::string_view key_worker_stopped = "git-remote-worker-stopped";

// Lifecycle report of a running job and the failure code of a failed one.
inline constexpr std::string_view lifecycle_running_key = "git.remote";
inline constexpr std::string_view lifecycle_failed_code = "git.remote_failed";

}  // namespace ordane::remote::texts
