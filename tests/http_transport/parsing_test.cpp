// Text rules of the HTTP transport: helper forms, the shell test, the challenge scan and the
// helper protocol.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http_transport/helper.hpp"
#include "http_transport/www_authenticate.hpp"

namespace ordane::http_transport {
namespace {

using Strings = std::vector<std::string>;

struct HelperCase {
  std::string text;
  HelperForm form;
  std::string shell_command;
  std::string program;
  Strings arguments;
};

TEST(ParseHelper, WorksOutFormAndCommandLines) {
  const std::vector<HelperCase> cases = {
      // Shell helpers keep their text for sh and have no direct form.
      {"!f() { echo password=x; }; f", HelperForm::Shell, "f() { echo password=x; }; f get", "", {}},
      // Named helpers run "git credential-<name>"; surrounding blanks go.
      {"  store --file '/tmp/a b'  ", HelperForm::Named, "git credential-store --file '/tmp/a b' get",
       "git", {"credential-store", "--file", "/tmp/a b", "get"}},
      {"\"store\"", HelperForm::Named, "git credential-\"store\" get", "git",
       {"credential-store", "get"}},
      // Path helpers: the first word is absolute.
      {"/usr/bin/helper --x \"a b\"", HelperForm::Path, "/usr/bin/helper --x \"a b\" get",
       "/usr/bin/helper", {"--x", "a b", "get"}},
      // Windows executables keep their backslashes and are re-quoted for the shell.
      {"\"C:\\Program Files\\h.exe\" --opt", HelperForm::Path,
       "'C:\\Program Files\\h.exe' --opt get", "C:\\Program Files\\h.exe", {"--opt", "get"}},
      {"C:\\tools\\h.exe", HelperForm::Path, "'C:\\tools\\h.exe' get", "C:\\tools\\h.exe", {"get"}},
      {"\"//srv/it's.exe\" x", HelperForm::Path, "'//srv/it'\\''s.exe' x get", "//srv/it's.exe",
       {"x", "get"}},
      {"'\\\\srv\\h.exe'", HelperForm::Path, "'\\\\srv\\h.exe' get", "\\\\srv\\h.exe", {"get"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse_helper(c.text);
    ASSERT_TRUE(parsed) << parsed.error().message();
    EXPECT_EQ(parsed->form, c.form);
    EXPECT_EQ(parsed->shell_command, c.shell_command);
    EXPECT_EQ(parsed->program, c.program);
    EXPECT_EQ(parsed->arguments, c.arguments);
  }
}

TEST(ParseHelper, RejectsMalformedTexts) {
  const std::vector<std::pair<std::string, std::string_view>> cases = {
      {"\"C:\\h.exe", "unterminated Git helper executable quote"},
      {"\"C:\\h.exe\"x", "Git helper executable quote must end at an argument boundary"},
      {"\"C:\\h.exe\" 'a", "invalid quoting in Git credential helper"},
      {"store 'unbalanced", "invalid quoting in Git credential helper"},
      // A line continuation in front of the first word would make the shell run another
      // program than the direct form.
      {"\\\n\nstore x", "invalid Git helper executable"},
      {"''", "empty Git credential helper"},
      {"   ", "empty Git credential helper"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    const auto parsed = parse_helper(text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().message(), message);
    EXPECT_EQ(parsed.error().git_class(), GIT_ERROR_NET);
  }
}

TEST(NeedsShell, FindsShellSyntaxOutsideQuotes) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"git credential-store --file ~/creds get", true},
      {"git credential-store --file /creds get", false},
      {"h '$HOME' '~' ';' get", false},      // nothing is special in single quotes
      {"h \"$HOME\" get", true},             // parameters expand in double quotes
      {"h \"`id`\" get", true},
      {"h \"a;b|c~\" get", false},           // operators do not apply in double quotes
      {"h a\\;b \\$x \"\\$y\" get", false},  // escaped characters lose their meaning
      {"h a|b", true},
      {"h [ab]", true},
      {"h *", true},
      {"h (x)", true},
      {"h >out", true},
      {"'C:\\x.exe' get", false},
      {"h 'unterminated ; get", false},
  };
  for (const auto& [line, expected] : cases) {
    SCOPED_TRACE(line);
    EXPECT_EQ(needs_shell(line), expected);
  }
}

TEST(OffersBasic, ScansChallengeLists) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"Basic realm=\"x\"", true},
      {"basic", true},
      {"BASIC\trealm=x", true},
      {"Bearer, Basic", true},
      {"Digest realm=\"a\", nonce=\"n\"", false},
      // A comma inside a quoted realm does not end the Digest challenge...
      {"Digest realm=\"a, Basic b\", nonce=\"n\"", false},
      // ...and the Basic challenge after it is found.
      {"Digest realm=\"a,b\", Basic realm=\"x\"", true},
      {"Digest realm=\"a\\\", Basic\"", false},  // an escaped quote keeps the string open
      {"Digest realm=\"a\", basic =x", false},    // an auth parameter named basic
      {"Digest realm=\"a\", basic=x", false},
      {"Basically", false},
      {"", false},
      {"Basic realm=\"caf\xc3\xa9\"", false},  // not visible ASCII: skipped
  };
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(value);
    EXPECT_EQ(offers_basic(value), expected);
  }
  const std::vector<std::string_view> values{"Digest realm=\"x\"", "Negotiate", "basic realm=y"};
  EXPECT_TRUE(any_offers_basic(values));
  EXPECT_FALSE(any_offers_basic(std::span(values).first(2)));
}

TEST(HelperProtocol, WritesQueryAndReadsAnswer) {
  HelperQuery query{"https", "example.com:8443", "group/repo.git", "alice"};
  EXPECT_EQ(helper_input(query).value(),
            "protocol=https\nhost=example.com:8443\npath=group/repo.git\nusername=alice\n\n");
  query.path.reset();
  query.username.reset();
  EXPECT_EQ(helper_input(query).value(), "protocol=https\nhost=example.com:8443\n\n");
  for (const std::string& bad : std::vector<std::string>{"a\nb", "a\rb", std::string("a\0b", 3)}) {
    query.username = bad;
    const auto input = helper_input(query);
    ASSERT_FALSE(input);
    EXPECT_EQ(input.error().message(), "invalid credential username");
  }

  const auto answer =
      parse_helper_output("quit=0\r\nUsername=X\nusername=a\r\npassword=p=q\nusername=c\npassword=");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->username, "a");
  EXPECT_EQ(answer->password, "p=q");
  EXPECT_FALSE(parse_helper_output("nothing here\n")->username);

  const auto invalid = parse_helper_output("username=\xff\n");
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().message(), "Git credential helper returned invalid text");
}

}  // namespace
}  // namespace ordane::http_transport
