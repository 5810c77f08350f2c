/*
 * Builds the transport libgit2 requests for an HTTP remote. The factory takes limits from the
 * payload and snapshots the repository configuration. From that configuration it builds a single
 * client and derives credential scopes for the remote's URLs, then hands the subtransport to the
 * smart transport. Each failed step is turned into a libgit2 return code, and any exception is
 * reported as running out of memory.
 */
#include "http_transport/factory.hpp"

#include <memory>
#include <string>
#include <vector>

#include "core/git.hpp"
#include "http_transport/ca_bundle.hpp"
#include "http_transport/texts.hpp"
#include "http_transport/scope.hpp"
#include "http_transport/transport.hpp"
#include "transport/context.hpp"
#include "transport/smart.hpp"

namespace ordane::http_transport {

namespace {

Result<std::shared_ptr<const client::Client>> build_client(git_config* config,
                                                            const Limits& limits) {
  int verify = 1;
  // The build is refused only when the setting reads successfully as false; a missing key leaves
  // verification on.
  if (git_config_get_bool(&verify, config, "http.sslVerify") == 0 && verify == 0) {
    return net_failure(texts::kVerifyDisabled);
  }

  auto builder = client::builder();
  builder.connect_timeout(limits.connect_timeout)
      .timeout(limits.request_timeout)
      .redirects(client::Redirects::Return)
      .user_agent("git/norv");

  git::Buf path;
  const int rc = git_config_get_path(&path, config, "http.sslCAInfo");
  // GIT_ENOTFOUND means no bundle is configured and only the default trust is used. Any other
  // negative code stops the build instead of quietly dropping the bundle.
  if (rc != GIT_ENOTFOUND) {
    if (rc < 0) return net_failure(texts::kBundleConfig);
    auto roots = load_ca_bundle(std::string(path.view()), limits.max_ca_bundle);
    // The bundle's own error is passed on unchanged, so its specific message reaches the user.
    if (!roots) return std::unexpected(std::move(roots.error()));
    for (auto& root : *roots) builder.add_root_certificate(std::move(root));
  }

  auto built = builder.build();
  if (!built) return net_failure(texts::kTlsClient);
  return std::make_shared<const client::Client>(std::move(*built));
}

Result<std::unique_ptr<HttpSubtransport>> make_subtransport(git_remote* owner,
                                                            const Limits& limits) {
  auto config = transport::repository_config_snapshot();
  if (!config) return fail(std::move(config.error()));

  auto http_client = build_client(config->get(), limits);
  if (!http_client) return fail(http_client.error());

  std::vector<std::string> urls;
  // Either URL may be null and is then skipped, so the scopes cover zero, one or two URLs.
  if (const char* fetch_url = git_remote_url(owner)) urls.emplace_back(fetch_url);
  if (const char* push_url = git_remote_pushurl(owner)) urls.emplace_back(push_url);
  auto scopes = credential_scopes(config->get(), urls);
  if (!scopes) return fail(scopes.error());

  return std::make_unique<HttpSubtransport>(std::move(*scopes), std::move(*http_client), limits);
}

}  // namespace

int http_transport_factory(git_transport** out, git_remote* owner, void* payload) {
  try {
    // A null payload means the default limits are used.
    const Limits limits = payload != nullptr ? *static_cast<const Limits*>(payload) : Limits{};
    auto subtransport = make_subtransport(owner, limits);
    if (!subtransport) return transport::report_to_libgit2(subtransport.error());
    return transport::make_smart_transport(out, owner, std::move(*subtransport), true);
  } catch (...) {
    // No exception may cross into libgit2; the only one expected here is running out of memory.
    git_error_set_oom();
    // The out-of-memory error is recorded first, so libgit2 has a message to go with GIT_ERROR.
    return GIT_ERROR;
  }
}

}  // namespace ordane::http_transport
