// Every text the remote operations and the remote worker show, in one place.
//
// The failure texts are fixed English literals written by the worker thread. The three message
// keys name the localized texts, which are looked up on the window thread only, at the moment
// they are shown.
#pragma once

#include <string_view>

namespace ordane::remote::texts {

// Failure texts of fetch, pull and push. The dash of the two "not on a branch" texts is U+2014.
inline constexpr std::string_view kNoRemoteNamed = "no remote named ";
inline constexpr std::string_view kNoRemotes = "no remotes configured";
inline constexpr std::string_view kGitFetch = "git fetch ";
inline constexpr std::string_view kGitPush = "git push ";
inline constexpr std::string_view kNoHeadToPush = "no HEAD to push";
inline constexpr std::string_view kPushNotOnBranch = "not on a branch \u2014 cannot push";
inline constexpr std::string_view kRemoteRejected = "remote rejected ";
inline constexpr std::string_view kRemoteAhead = "The remote has commits you don't have. Pull first.";
inline constexpr std::string_view kNoHeadToPull = "no HEAD to pull into";
inline constexpr std::string_view kPullNotOnBranch = "not on a branch \u2014 cannot pull";
inline constexpr std::string_view kUpstreamHasNoTarget = "upstream has no target";
inline constexpr std::string_view kPullOverLocalChanges = "cannot pull over local changes";
inline constexpr std::string_view kFastForwardReflog = "pull: fast-forward";

// The credential callback when none of its answers applies any more.
inline constexpr std::string_view kCallbackExhausted =
    "authentication failed: configure a Git credential helper or SSH agent";

// Refusal of start_remote while the window shows the demonstration repository.
inline constexpr std::string_view kRequiresRepository = "remote operation requires a repository";

// Failure of an operation that was about to write the repository while the process ends.
inline constexpr std::string_view kProcessEnding = "the program is ending";

// Message keys of the localized texts.
inline constexpr std::string_view kKeyRunning = "git-remote-running";
inline constexpr std::string_view kKeyBusy = "git-remote-busy";
inline constexpr std::string_view kKeyWorkerStopped = "git-remote-worker-stopped";

// Lifecycle report of a running job and the failure code of a failed one.
inline constexpr std::string_view kLifecycleRunningKey = "git.remote";
inline constexpr std::string_view kLifecycleFailedCode = "git.remote_failed";

}  // namespace ordane::remote::texts
