/*
 * Answers libgit2's credential requests for fetch and push, one kind of answer per call.
 * credentials_callback turns the payload into the operation's CredentialState and hands it to
 * answer. answer walks a fixed order: helper user name and password, an SSH key from the agent, a
 * bare user name, then the default credential. It skips any kind the transport does not allow or
 * that was already tried. The tried_ flags persist across libgit2's repeated calls, so each call
 * moves on to the next kind until only the exhausted error is left.
 */
#include "remote/credentials.hpp"

#include <chrono>
#include <optional>
#include <string>

#include "core/text.hpp"
#include "core/url.hpp"
#include "http_transport/helper.hpp"
#include "http_transport/scope.hpp"
#include "remote/texts.hpp"

namespace ordane::remote {

using http_transport::Credentials;
using http_transport::HelperQuery;

namespace {

std::optional<std::string> non_empty(const char* text) {
  if (text == nullptr || *text == '\0') return std::nullopt;
  return std::string(text);
}

// The user name and password the "credential.helper" helpers give for `url_text`. This lookup
// is the callback's own: it asks only the helpers of the plain "credential" key.
std::optional<Credentials> helper_credentials(const CredentialState& state, const char* url_text,
                                              const char* username_from_url) {
  // A missing or unparsable URL, or one without a host, means no lookup rather than an error.
  if (url_text == nullptr) return std::nullopt;
  const auto url = url::parse(url_text);
  if (!url || !url->host) return std::nullopt;
  std::vector<std::string> helpers;
  // A failure to collect helpers also means no credentials.
  if (!http_transport::collect_helpers(state.config.get(), "credential.helper", helpers)) return std::nullopt;

  HelperQuery query;
  query.protocol = url->scheme;
  query.host = *url->host;
  // A port becomes part of the host, so host "h" with port 8443 is asked for as "h:8443".
  if (url->port) query.host += ":" + std::to_string(*url->port);
  query.username = non_empty(username_from_url);
  // The deadline is fixed once here, so every helper in the run shares one credential_budget.
  const auto deadline = std::chrono::steady_clock::now() + state.limits.credential_budget;
  auto found = http_transport::query_helpers(helpers, std::move(query), deadline, state.limits);
  if (!found) return std::nullopt;
  return std::move(*found);
}

std::optional<std::string> configured_username(git_config* config) {
  git_config_entry* raw = nullptr;
  // An unset or unreadable credential.username gives no user name.
  if (git_config_get_entry(&raw, config, "credential.username") < 0) return std::nullopt;
  git::ConfigEntry entry(raw);
  return text::utf8_or_none(entry->value);
}

int answer(CredentialState& state, git_credential** out, const char* url,
           const char* username_from_url, unsigned int allowed) {
  // tried_userpass is set before the lookup, so helpers that find nothing are not asked again on
  // the next call.
  if ((allowed & GIT_CREDENTIAL_USERPASS_PLAINTEXT) != 0 && !state.tried_userpass) {
    state.tried_userpass = true;
    if (auto found = helper_credentials(state, url, username_from_url)) {
      return git_credential_userpass_plaintext_new(out, found->username.c_str(),
                                                   found->password.c_str());
    }
  }
  const auto url_user = non_empty(username_from_url);
  // The agent is asked only when the URL names a user.
  if ((allowed & GIT_CREDENTIAL_SSH_KEY) != 0 && url_user && !state.tried_ssh_key) {
    state.tried_ssh_key = true;
    return git_credential_ssh_key_from_agent(out, url_user->c_str());
  }
  if ((allowed & GIT_CREDENTIAL_USERNAME) != 0 && !state.tried_username) {
    // A user name from the URL wins over credential.username; tried_username is set only when a
    // name was found, so with none this step stays open.
    const auto user = url_user ? url_user : configured_username(state.config.get());
    if (user) {
      state.tried_username = true;
      return git_credential_username_new(out, user->c_str());
    }
  }
  if ((allowed & GIT_CREDENTIAL_DEFAULT) != 0 && !state.tried_default) {
    state.tried_default = true;
    return git_credential_default_new(out);
  }
  // With no kind left to offer, the libgit2 error carries the exhausted text.
  git_error_set_str(GIT_ERROR_NONE, std::string(texts::kCallbackExhausted).c_str());
  return GIT_ERROR;
}

}  // namespace

int credentials_callback(git_credential** out, const char* url, const char* username_from_url,
                         unsigned int allowed_types, void* payload) {
  // A null payload has no state to record tries in, so it fails at once with the same text.
  if (payload == nullptr) {
    git_error_set_str(GIT_ERROR_NONE, std::string(texts::kCallbackExhausted).c_str());
    return GIT_ERROR;
  }
  try {
    // Every exception is caught below, so none crosses into libgit2.
    return answer(*static_cast<CredentialState*>(payload), out, url, username_from_url,
                  allowed_types);
  } catch (...) {
    // No exception may cross into libgit2; running out of memory here ends the lookup.
    git_error_set_oom();
    return GIT_ERROR;
  }
}

}  // namespace ordane::remote
