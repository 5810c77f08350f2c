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
  static const std::map<std::string, std::string> cases = {};
  return cases;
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
  static const std::map<std::string, std::string> cases = {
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
  return cases;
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

}  // namespace
}  // namespace ordane::url
