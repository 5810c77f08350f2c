/*
 * Builds, for each http or https remote URL, the credential scope the HTTP transport uses: helper
 * commands, user name, protocol, host and an optional path. Configuration is read under up to
 * three key prefixes, from general to specific: "credential", the origin key from url.origin(),
 * then the full URL key. Helpers accumulate in that order into one list, so an empty value under
 * any key clears everything collected before it. The user name and useHttpPath are looked up in
 * the reverse order, and the first key that sets them decides. A URL that does not parse or has
 * another scheme yields no scope, and any configuration read error fails the whole list.
 */
#include "http_transport/scope.hpp"

#include "core/git.hpp"
#include "core/text.hpp"
#include "core/url.hpp"
#include "http_transport/texts.hpp"

namespace ordane::http_transport {

namespace {

// A URL with a port gives "h:8443" for host h and port 8443; without a port only the host is used,
// and a missing host gives an empty string.
std::string host_text(const url::Url& url) {
  std::string host = url.host.value_or("");
  if (url.port) host += ":" + std::to_string(*url.port);
  return host;
}

// The user name a URL carries, percent-decoded as every credential helper expects it. A name
// whose decoded bytes are not text stays as the URL wrote it.
std::optional<std::string> url_username(const url::Url& url) {
  // An empty user name counts as none, so the ".username" lookups in scope_for get a chance to
  // supply one.
  if (url.username.empty()) return std::nullopt;
  std::string decoded = url::percent_decode(url.username);
  if (!text::is_utf8(decoded)) return url.username;
  return decoded;
}

// The first value of `name` that is set, as text; nothing when none is set or readable.
std::optional<std::string> string_value(git_config* config, const std::string& name) {
  git_config_entry* raw = nullptr;
  // Any negative result, not-found included, gives nothing rather than a failure; a value that is
  // not UTF-8 is also treated as unset.
  if (git_config_get_entry(&raw, config, name.c_str()) < 0) return std::nullopt;
  git::ConfigEntry entry(raw);
  return text::utf8_or_none(entry->value);
}

Result<CredentialScope> scope_for(git_config* config, const std::string& url_text,
                                   const url::Url& url) {
  std::vector<std::string> keys{"credential", "credential." + url.origin()};
  // The full-URL key is added only when it differs from the origin key, so a URL that equals its
  // origin is not read twice and its helpers are not collected twice.
  if ("credential." + url_text != keys.back()) keys.push_back("credential." + url_text);

  CredentialScope scope;
  scope.url = url_text;
  scope.protocol = url.scheme;
  scope.host = host_text(url);
  // All keys append to the same scope.helpers, so general helpers run before specific ones, and an
  // empty value under a narrower key also clears the general ones.
  for (const auto& key : keys) {
    auto collected = collect_helpers(config, key + ".helper", scope.helpers);
    if (!collected) return std::unexpected(std::move(collected.error()));
  }

  // A user name written in the URL wins; otherwise the most specific key that sets ".username"
  // supplies it.
  scope.username = url_username(url);
  for (auto key = keys.rbegin(); !scope.username && key != keys.rend(); ++key) {
    scope.username = string_value(config, *key + ".username");
  }

  for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
    int use_path = 0;
    const int rc = git_config_get_bool(&use_path, config, (*key + ".useHttpPath").c_str());
    // The most specific key that sets useHttpPath decides, even when it sets false: with
    // credential.useHttpPath=true and false under the full URL key, no path is sent.
    if (rc == GIT_ENOTFOUND) continue;
    if (rc < 0) return fail(Error::from_git(rc));
    if (use_path != 0) {
      // Leading slashes are stripped: "/group/repo.git" gives "group/repo.git", while "/" or ""
      // gives an empty path that is still set.
      const auto first = url.path.find_first_not_of('/');
      scope.path = first == std::string::npos ? std::string() : url.path.substr(first);
    }
    break;
  }
  return scope;
}

}  // namespace

Result<void> collect_helpers(git_config* config, const std::string& key,
                              std::vector<std::string>& helpers) {
  git_config_iterator* raw = nullptr;
  int rc = git_config_multivar_iterator_new(&raw, config, key.c_str(), nullptr);
  // A key with no value at all is not an error and adds nothing.
  if (rc == GIT_ENOTFOUND) return {};
  if (rc < 0) return fail(Error::from_git(rc));
  git::ConfigIterator iterator(raw);
  git_config_entry* entry = nullptr;
  while ((rc = git_config_next(&entry, iterator.get())) == 0) {
    auto value = text::utf8_or_none(entry->value);
    // One value that is not UTF-8 fails the call, and `helpers` keeps whatever was appended before
    // it.
    if (!value) return net_failure(texts::kHelperNotText);
    // Values "a", "", "b" leave only "b", including any helpers collected under earlier keys.
    if (value->empty()) {
      helpers.clear();
    } else {
      helpers.push_back(std::move(*value));
    }
  }
  // Iteration normally ends with GIT_ITEROVER; GIT_ENOTFOUND is accepted as an end as well.
  if (rc != GIT_ITEROVER && rc != GIT_ENOTFOUND) return fail(Error::from_git(rc));
  return {};
}

Result<std::vector<CredentialScope>> credential_scopes(git_config* config,
                                                        std::span<const std::string> urls) {
  std::vector<CredentialScope> scopes;
  for (const auto& url_text : urls) {
    const auto url = url::parse(url_text);
    // Skipped URLs leave no placeholder, so the result can be shorter than `urls` and positions
    // need not line up.
    if (!url || (url->scheme != "http" && url->scheme != "https")) continue;
    auto scope = scope_for(config, url_text, *url);
    if (!scope) return std::unexpected(std::move(scope.error()));
    scopes.push_back(std::move(*scope));
  }
  return scopes;
}

}  // namespace ordane::http_transport
