#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <nlohmann/json.hpp>

#include "core/url.hpp"
#include "support/fixture.hpp"

namespace ordane::url {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

fs::path testdata(std::string_view name) {
  return test::source_dir() / ".." / "shared" / "testdata" / "url" / name;
}

std::optional<json> load(std::string_view name) {
  std::ifstream in(testdata(name));
  if (!in) return std::nullopt;
  return json::parse(in);
}

// The fields of a parsed URL as the web platform's URL object shows them, which is what the
// conformance data records.
std::map<std::string, std::string> observed(const Url& url) {
  const std::string port = url.port ? std::to_string(*url.port) : "";
  return {
      {"href", url.href()},
      {"origin", url.origin()},
      {"protocol", url.scheme + ":"},
      {"username", url.username},
      {"password", url.password},
      {"host", url.host.value_or("") + (port.empty() ? "" : ":" + port)},
      {"hostname", url.host.value_or("")},
      {"port", port},
      {"pathname", url.path},
      {"search", url.query && !url.query->empty() ? "?" + *url.query : ""},
      {"hash", url.fragment && !url.fragment->empty() ? "#" + *url.fragment : ""},
  };
}

// Inputs of the conformance data this parser does not pass, each with the reason.
const std::map<std::string, std::string>& left_out() {
  static const std::map<std::string, std::string> kCases = {};
  return kCases;
}

// What went wrong with one case, or nothing when it passes.
std::optional<std::string> check_case(const json& test) {
  const std::string input = test.at("input").get<std::string>();
  std::optional<Url> base;
  if (test.contains("base") && !test.at("base").is_null()) {
    base = parse(test.at("base").get<std::string>());
    if (!base) return "base does not parse";
  }
  const auto url = parse(input, base ? &*base : nullptr);
  const bool should_fail = test.value("failure", false);
  if (should_fail) {
    if (url) return "parsed as " + url->href() + " but must fail";
    return std::nullopt;
  }
  if (!url) return "failed but must parse as " + test.at("href").get<std::string>();
  std::string problems;
  for (const auto& [field, value] : observed(*url)) {
    if (!test.contains(field)) continue;
    const std::string expected = test.at(field).get<std::string>();
    if (value != expected) problems += " " + field + "=" + value + " (want " + expected + ")";
  }
  // Serializing and parsing again must give the same URL.
  const auto again = parse(url->href());
  if (!again || again->href() != url->href()) {
    problems += " reparsing the href gives " + (again ? again->href() : std::string("failure"));
  }
  if (problems.empty()) return std::nullopt;
  return problems;
}

TEST(UrlConformance, PassesTheWebPlatformTestData) {
  const auto data = load("urltestdata.json");
  if (!data) GTEST_SKIP() << "no conformance data at " << testdata("urltestdata.json");
  int total = 0;
  int passed = 0;
  std::vector<std::string> failures;
  std::set<std::string> left_out_seen;
  for (const json& test : *data) {
    if (!test.is_object()) continue;  // comments
    ++total;
    const std::string input = test.at("input").get<std::string>();
    const auto problem = check_case(test);
    const auto skipped = left_out().find(input);
    if (skipped != left_out().end()) {
      left_out_seen.insert(input);
      // A left-out case that starts passing must leave the list, so that it is checked again.
      if (!problem) failures.push_back("left out but passes: " + json(input).dump());
      continue;
    }
    if (problem) {
      failures.push_back(json(input).dump() + " base " + test.value("base", json()).dump() +
                         ":" + *problem);
    } else {
      ++passed;
    }
  }
  std::string report;
  for (const std::string& failure : failures) report += failure + "\n";
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << total << " cases fail:\n"
                                << report;
  EXPECT_EQ(left_out_seen.size(), left_out().size()) << "a left-out input is not in the data";
  std::cout << "URL conformance: " << passed << " passed, " << total << " total, "
            << left_out_seen.size() << " left out\n";
}

// Domains of the IDNA data that the IDNA library in use maps or checks differently. libidn2
// 2.3.3 applies the DNS rules that the URL Standard switches off (no "--" in the third and
// fourth place, no leading hyphen, at most 63 octets) to every label it converts, and its
// mapping table predates the changes of UTS #46 version 15.1.
const std::map<std::string, std::string>& idna_left_out() {
  static const std::map<std::string, std::string> kCases = {
      {"a\u2020--", "libidn2 refuses hyphens in the third and fourth place"},
      {"-\u2020", "libidn2 refuses a label that begins with a hyphen"},
      {"x01234567890123456789012345678901234567890123456789012345678901\u2020",
       "libidn2 refuses a converted label longer than 63 octets"},
      {"look\u180eout.net", "disallowed by the older table; ignored since UTS #46 15.1"},
      {"look\u206bout.net", "disallowed by the older table; ignored since UTS #46 15.1"},
      {"\u04c0.com", "disallowed by the older table; mapped since UTS #46 15.1"},
      {"\U0002F868.com", "disallowed by the older table; mapped since UTS #46 15.1"},
      {"\u2183.com", "disallowed by the older table; mapped since UTS #46 15.1"},
      {"\u1e9e.com", "the older table maps it to \"ss\"; to U+00DF since UTS #46 15.1"},
      {"\u1e9e.foo.com", "the older table maps it to \"ss\"; to U+00DF since UTS #46 15.1"},
  };
  return kCases;
}

// The host parser on its own: the IDNA cases are checked through an https URL, the way the
// data's own harness does.
TEST(UrlConformance, PassesTheDomainToAsciiData) {
  const auto data = load("toascii.json");
  if (!data) GTEST_SKIP() << "no conformance data at " << testdata("toascii.json");
  std::vector<std::string> failures;
  int total = 0;
  int passed = 0;
  std::set<std::string> left_out_seen;
  for (const json& test : *data) {
    if (!test.is_object()) continue;
    ++total;
    const std::string input = test.at("input").get<std::string>();
    const std::string key = json(input).dump(-1, ' ', true);  // readable in any terminal
    std::optional<std::string> problem;
    const auto url = parse("https://" + input + "/x");
    if (test.at("output").is_null()) {
      if (url) problem = "parsed as " + url->href();
    } else {
      const std::string expected = test.at("output").get<std::string>();
      if (!url) {
        problem = "failed, want " + expected;
      } else if (url->host != expected || url->path != "/x" ||
                 url->href() != "https://" + expected + "/x") {
        problem = "gave " + url->href() + ", want " + expected;
      }
    }
    if (idna_left_out().contains(input)) {
      left_out_seen.insert(input);
      if (!problem) failures.push_back("left out but passes: " + key);
      continue;
    }
    if (problem) {
      failures.push_back(key + " " + *problem);
    } else {
      ++passed;
    }
  }
  std::string report;
  for (const std::string& failure : failures) report += failure + "\n";
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << total << " cases fail:\n"
                                << report;
  EXPECT_EQ(left_out_seen.size(), idna_left_out().size()) << "a left-out input is not in the data";
  std::cout << "IDNA conformance: " << passed << " passed, " << total << " total, "
            << left_out_seen.size() << " left out\n";
}

// The forms the transports meet in remote URLs, with every component they read.
TEST(Url, ParsesRemoteUrls) {
  struct Row {
    std::string input;
    std::string scheme, username, password;
    std::optional<std::string> host;
    std::optional<std::uint16_t> port;
    std::string path;
  } rows[] = {
      {"ssh://host/~/repo.git", "ssh", "", "", "host", {}, "/~/repo.git"},
      {"ssh://git@Host.Example:2222/srv/r", "ssh", "git", "", "Host.Example", 2222, "/srv/r"},
      // 22 is no default to the parser: ssh is not a special scheme
      {"git+ssh://u%40x@h:22/p%20q", "git+ssh", "u%40x", "", "h", 22, "/p%20q"},
      {"ssh+git://[fe80::1]/r", "ssh+git", "", "", "[fe80::1]", {}, "/r"},
      {"ssh://h", "ssh", "", "", "h", {}, ""},
      {"HTTPS://User:Pw@EXAMPLE.com:443/a/../b/./c/", "https", "User", "Pw", "example.com", {},
       "/b/c/"},
      {"http://h:8080//x", "http", "", "", "h", 8080, "//x"},
      {"https://[::FFFF:192.168.0.1]:0/", "https", "", "", "[::ffff:c0a8:1]", 0, "/"},
      {"https://0x7f.1/", "https", "", "", "127.0.0.1", {}, "/"},
      {"https://b\xC3\xBC" "cher.example/", "https", "", "", "xn--bcher-kva.example", {}, "/"},
      {"https://h/\xFF", "https", "", "", "h", {}, "/%EF%BF%BD"},
  };
  for (const Row& row : rows) {
    const auto url = parse(row.input);
    ASSERT_TRUE(url.has_value()) << row.input;
    EXPECT_EQ(url->scheme, row.scheme) << row.input;
    EXPECT_EQ(url->username, row.username) << row.input;
    EXPECT_EQ(url->password, row.password) << row.input;
    EXPECT_EQ(url->host, row.host) << row.input;
    EXPECT_EQ(url->port, row.port) << row.input;
    EXPECT_EQ(url->path, row.path) << row.input;
    EXPECT_FALSE(url->query.has_value()) << row.input;
    EXPECT_FALSE(url->fragment.has_value()) << row.input;
  }
}

TEST(Url, KeepsEmptyQueryAndFragmentApartFromAbsentOnes) {
  const auto empty = parse("https://h/p?#");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->query, "");
  EXPECT_EQ(empty->fragment, "");
  EXPECT_EQ(empty->href(), "https://h/p?#");
  const auto full = parse("ssh://h/p?a b#c d");
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->query, "a%20b");
  EXPECT_EQ(full->fragment, "c%20d");
}

TEST(Url, RefusesMalformedRemoteUrls) {
  for (const std::string input :
       {"", "ssh", "://h/r", "ssh://h:x/r", "ssh://h:65536/r", "ssh://[::1/r", "ssh://h h/r",
        "https://", "https://h:99999999999999999999/", "https://a@/", "https://%ff/",
        "https://[1:2:3:4:5:6:7:8:9]/", "https://1.2.3.256/", "http://4294967296/"}) {
    EXPECT_FALSE(parse(input).has_value()) << input;
  }
  // A control character inside a name that needs IDNA must not cut the name short.
  for (const std::string input : {"https://\xC3\xA4%00x.com/", "https://\xC3\xA4%01.com/",
                                  "https://xn--zca%00x.\xC3\xA4/"}) {
    EXPECT_FALSE(parse(input).has_value()) << input;
  }
}

TEST(Url, ParsesAgainstABase) {
  const auto base = parse("https://user@h:8443/a/b/c?q#f");
  ASSERT_TRUE(base.has_value());
  struct Row {
    std::string input, href;
  } rows[] = {
      {"d", "https://user@h:8443/a/b/d"},
      {"../../../../d", "https://user@h:8443/d"},
      {"?x", "https://user@h:8443/a/b/c?x"},
      {"#g", "https://user@h:8443/a/b/c?q#g"},
      {"//other/x", "https://other/x"},
      {"ssh://h/r", "ssh://h/r"},
  };
  for (const Row& row : rows) {
    const auto url = parse(row.input, &*base);
    ASSERT_TRUE(url.has_value()) << row.input;
    EXPECT_EQ(url->href(), row.href) << row.input;
  }
}

// Credential keys are built from the origin, so it has to be the same for every spelling of
// one server.
TEST(Url, SerializesOrigins) {
  struct Row {
    std::string input, origin;
  } rows[] = {
      {"https://User:pw@Example.COM:443/repo.git?x#y", "https://example.com"},
      {"http://example.com:8080/", "http://example.com:8080"},
      {"https://[0:0::1]:8443/r", "https://[::1]:8443"},
      {"ftp://h:21/", "ftp://h"},
      {"ssh://h/r", "null"},
      {"file:///srv/r", "null"},
      {"blob:https://h:1/x", "https://h:1"},
      {"blob:ssh://h/x", "null"},
  };
  for (const Row& row : rows) {
    const auto url = parse(row.input);
    ASSERT_TRUE(url.has_value()) << row.input;
    EXPECT_EQ(url->origin(), row.origin) << row.input;
  }
  EXPECT_EQ(default_port_for("https"), 443);
  EXPECT_EQ(default_port_for("ssh"), std::nullopt);
  EXPECT_EQ(default_port_for("file"), std::nullopt);
}

TEST(Url, PercentDecodesOnlyWellFormedEscapes) {
  struct Row {
    std::string in, out;
  } rows[] = {
      {"a%20b", "a b"},
      {"%e2%98%83", "\xE2\x98\x83"},
      {"%41%zz%4", "A%zz%4"},
      {"%%41%", "%A%"},
      {"%00%FF", std::string("\0\xFF", 2)},
  };
  for (const Row& row : rows) EXPECT_EQ(percent_decode(row.in), row.out) << row.in;
}

// Long and deeply nested input is handled in one pass, without recursion or blow-up.
TEST(Url, HandlesLongInput) {
  std::string dots;
  for (int i = 0; i < 100000; ++i) dots += "../";
  const auto url = parse("https://h/a/" + dots + "b");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->path, "/b");
  const auto port = parse("https://h:" + std::string(100000, '0') + "8/");
  ASSERT_TRUE(port.has_value());
  EXPECT_EQ(port->port, 8);
}

}  // namespace
}  // namespace ordane::url
