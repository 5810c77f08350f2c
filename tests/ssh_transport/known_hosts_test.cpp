// Host-key trust against known_hosts files written by hand and by ssh-keygen, with keys made
// by ssh-keygen standing in for the server's.
#include "ssh_transport/known_hosts.hpp"

#include <gtest/gtest.h>

#include "peers/ssh_agent.hpp"
#include "peers/sshd.hpp"
#include "support/fixture.hpp"

namespace ordane::ssh_transport {
namespace {

using test::SshKeyPair;

Key key_of(const SshKeyPair& pair) {
  auto key = parse_public_key(pair.blob);
  EXPECT_TRUE(key) << key.error().chain();
  return std::move(*key);
}

std::string line(std::string_view names, const SshKeyPair& key) {
  return std::string(names) + " " + key.public_text() + "\n";
}

class KnownHosts : public ::testing::Test {
 protected:
  std::string check(std::string_view host, std::uint16_t port, const SshKeyPair& presented,
                    std::string_view contents) {
    test::write_file(file, contents);
    const Status result = check_host_key(host, port, key_of(presented).get(), file);
    return result ? "trusted" : result.error().chain();
  }

  test::TempDir dir;
  std::filesystem::path file = dir / "known_hosts";
  const SshKeyPair& server = test::user_ed25519_key();  // the server's ed25519 key
  const SshKeyPair& other = test::stranger_key();       // another ed25519 key
  const SshKeyPair& rsa = test::user_rsa_key();
};

TEST_F(KnownHosts, TrustsListedKeysUnderTheirLookupName) {
  EXPECT_EQ(check("git.example", 22, server, line("git.example", server)), "trusted");
  EXPECT_EQ(check("git.example", 22, server, line("other,git.example", server)), "trusted");
  EXPECT_EQ(check("git.example", 22, server, "# c\n\n" + line("[git.example]:22", server)),
            "unknown SSH host key; verify and add it to ~/.ssh/known_hosts first");
  EXPECT_EQ(check("git.example", 2222, server, line("[git.example]:2222", server)), "trusted");
  EXPECT_EQ(check("git.example", 2222, server, line("git.example", server)),
            "unknown SSH host key; verify and add it to ~/.ssh/known_hosts first");
  EXPECT_EQ(check("::1", 2222, server, line("[::1]:2222", server)), "trusted");
  // Exact names only: no wildcards, no case folding.
  EXPECT_EQ(check("git.example", 22, server, line("*.example", server)),
            "unknown SSH host key; verify and add it to ~/.ssh/known_hosts first");
  EXPECT_EQ(check("git.example", 22, server, line("GIT.example", server)),
            "unknown SSH host key; verify and add it to ~/.ssh/known_hosts first");
  // A key listed under another algorithm only leaves the host unknown, not changed.
  EXPECT_EQ(check("git.example", 22, server, line("git.example", rsa)),
            "unknown SSH host key; verify and add it to ~/.ssh/known_hosts first");
  EXPECT_EQ(
      check("git.example", 22, server, line("git.example", rsa) + line("git.example", server)),
      "trusted");
}

TEST_F(KnownHosts, HonoursNamesHashedBySshKeygen) {
  for (const auto& [host, port] : {std::pair{"git.example", 22}, std::pair{"127.0.0.1", 2222}}) {
    SCOPED_TRACE(host);
    test::write_file(file, line(known_hosts_name(host, static_cast<std::uint16_t>(port)), server));
    ASSERT_EQ(test::run({"ssh-keygen", "-q", "-H", "-f", file.string()}).exit_code, 0);
    const std::string hashed = test::read_file(file);
    ASSERT_TRUE(hashed.starts_with("|1|")) << hashed;
    EXPECT_EQ(check(host, static_cast<std::uint16_t>(port), server, hashed), "trusted");
    EXPECT_EQ(check("other.example", static_cast<std::uint16_t>(port), server, hashed),
              "unknown SSH host key; verify and add it to ~/.ssh/known_hosts first");
  }
  // Hashed names that do not decode never match and never fail.
  EXPECT_EQ(check("git.example", 22, server, line("|1|%%%|@@@,|1|x,git.example", server)),
            "trusted");
}

TEST_F(KnownHosts, ReportsAChangedKeyAtItsLine) {
  const std::string changed = "The server key changed at line ";
  // The other entry's line, whichever order the two stand in, comments and blanks counted.
  EXPECT_EQ(check("h", 22, server, line("h", server) + "# note\n\n" + line("h", other)),
            changed + "4");
  EXPECT_EQ(check("h", 22, server, "\n" + line("h", other) + line("h", server)), changed + "2");
  EXPECT_EQ(check("h", 22, server, "# one\r\n" + line("h", other)), changed + "2");
}

TEST_F(KnownHosts, RevocationWinsForEveryHost) {
  const std::string revoked = "@revoked unrelated.example " + server.public_text() + "\n";
  EXPECT_EQ(check("h", 22, server, line("h", server) + revoked),
            "SSH host key is explicitly revoked");
  EXPECT_EQ(check("h", 22, server, "@revoked\t* \t" + server.public_text() + "\n"),
            "SSH host key is explicitly revoked");
  // A revoked key that is not the server's changes nothing.
  EXPECT_EQ(check("h", 22, server, "@revoked * " + other.public_text() + "\n" + line("h", server)),
            "trusted");
  // Three fields are malformed, whatever host is asked for.
  EXPECT_EQ(check("h", 22, server, line("h", server) + "@revoked * ssh-ed25519\n"),
            "malformed revoked SSH host key");
  EXPECT_EQ(check("h", 22, server, "@revoked * ssh-ed25519 !!!!\n" + line("h", server)),
            "invalid base64 in SSH public key");
}

TEST_F(KnownHosts, UnreadableFilesAndBrokenEntries) {
  const std::string cannot_read =
      "cannot read ~/.ssh/known_hosts; trust the server explicitly first";
  EXPECT_EQ(check_host_key("h", 22, key_of(server).get(), dir / "missing").error().chain(),
            cannot_read);
  EXPECT_EQ(check_host_key("h", 22, key_of(server).get(), dir.path()).error().chain(), cannot_read);
  EXPECT_EQ(check("h", 22, server, line("h", server) + "# caf\xe9\n"), cannot_read);
  // An entry for the host whose key does not parse fails the lookup, even after a match.
  EXPECT_EQ(check("h", 22, server, line("h", server) + "h ssh-ed25519 AAAA\n"),
            "truncated SSH public key");
  EXPECT_EQ(check("h", 22, server, "h ssh-ed25519 AAAAB3NzaC1yc2E\n"),
            "invalid base64 in SSH public key");
  EXPECT_EQ(check("h", 22, server, "h x AAAADHNzaC13aGF0ZXZlcg==\n"),
            "unsupported SSH public key type ssh-whatever");
  EXPECT_EQ(check("h", 22, server, "h ssh-ed25519 AAAAC3NzaC1lZDI1NTE5\n"),
            "invalid SSH public key");
  // Entries for other hosts are not parsed at all; lines cut at single spaces only.
  EXPECT_EQ(check("h", 22, server, "other ssh-ed25519 AAAA\n" + line("h", server)), "trusted");
  EXPECT_EQ(check("h", 22, server, "h\t" + server.public_text() + "\n"),
            "unknown SSH host key; verify and add it to ~/.ssh/known_hosts first");
}

}  // namespace
}  // namespace ordane::ssh_transport
