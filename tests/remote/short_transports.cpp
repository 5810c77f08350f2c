/*
 * Registers the SSH and HTTP transports with limits of seconds. Each wrapper ignores the payload
 * it is given and hands the real factory a pointer to a limits object built once, at static
 * initialisation. Registration goes through the process-wide ensure call, so it only takes effect
 * if it comes first.
 */
#include "remote/short_transports.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "http_transport/factory.hpp"
#include "ssh_transport/ssh_transport.hpp"
#include "transport/registration.hpp"

namespace ordane::test {

namespace {

using namespace std::chrono_literals;

ssh_transport::SshLimits short_ssh_limits() {
  ssh_transport::SshLimits limits;
  // 1.5 s per connect, read and write, and 2 s without activity, so a server that stays silent
  // fails a job in seconds.
  limits.connect = limits.read = limits.write = 1500ms;
  limits.close = 500ms;
  limits.inactivity = 2s;
  return limits;
}

http_transport::Limits short_http_limits() {
  http_transport::Limits limits;
  // 5 s is the whole HTTP session's budget, and 1.5 s the limit on each request and connect.
  limits.session_budget = 5s;
  limits.request_timeout = limits.connect_timeout = 1500ms;
  return limits;
}

// Both live for the whole process and are trivially destructible, so no worker can outlive
// them.
const ssh_transport::SshLimits kShortSsh = short_ssh_limits();
const http_transport::Limits kShortHttp = short_http_limits();

int short_ssh_factory(git_transport** out, git_remote* owner, void*) {
  // The const_cast only fits the factory's non-const payload parameter.
  return ssh_transport::ssh_transport_factory(out, owner,
                                              const_cast<ssh_transport::SshLimits*>(&kShortSsh));
}

int short_http_factory(git_transport** out, git_remote* owner, void*) {
  return http_transport::http_transport_factory(out, owner,
                                                const_cast<http_transport::Limits*>(&kShortHttp));
}

}  // namespace

void register_short_transports() {
  const Status registered = transport::ensure_transports_registered(
      {.http = short_http_factory, .ssh = short_ssh_factory});
  // ASSERT_TRUE in a void function fails the test and returns, printing the whole error chain.
  ASSERT_TRUE(registered) << registered.error().chain();
}

}  // namespace ordane::test
