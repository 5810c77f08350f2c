/*
 * Tests the message-catalogue code. parse_ftl reads a narrow subset of Fluent text into ordered
 * key/text pairs and reports the first problem with the bundle name and line. choose_locale maps a
 * POSIX locale string onto the available bundles, and I18nManager installs bundles process-wide
 * and serves lookups. LocaleEnv sets the three locale variables for one scope, which system_locale
 * then reads. The last tests pin the application's real bundles byte for byte and check each
 * locale's lookups.
 */
#include "framework/i18n.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include "app/messages.hpp"

namespace {

using norv_ui::i18n::Bundle;
using norv_ui::i18n::I18nManager;

// Sets LC_ALL, LC_MESSAGES and LANG for one scope and restores them afterwards.
class LocaleEnv {
 public:
  // Saves all three variables first, in kNames order, so the destructor can restore them by index.
  // A nullopt argument unsets the variable instead of setting it empty.
  LocaleEnv(std::optional<std::string> lc_all, std::optional<std::string> lc_messages,
            std::optional<std::string> lang) {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
    set("LC_ALL", lc_all);
    set("LC_MESSAGES", lc_messages);
    set("LANG", lang);
  }
  LocaleEnv(const LocaleEnv&) = delete;
  LocaleEnv& operator=(const LocaleEnv&) = delete;
  ~LocaleEnv() {
    for (std::size_t i = 0; i < saved_.size(); ++i) set(kNames[i], saved_[i]);
  }

 private:
  static void set(const char* name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  // The order here must match saved_, which the constructor fills in this order.
  static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::vector<std::optional<std::string>> saved_;
};

// Only the first " = " separates key from text, so a later " = " and any non-ASCII characters stay
// part of the text. Keys may hold hyphens, underscores and digits after the first letter.
TEST(ParseFtl, ReadsMessagesInFileOrder) {
  const auto messages = norv_ui::i18n::parse_ftl(
      "en-US", "first-key = One text\nsecond_key2 = Zwei = drei – \u2026\n");
  ASSERT_TRUE(messages.has_value()) << messages.error().outermost();
  ASSERT_EQ(messages->size(), 2u);
  EXPECT_EQ((*messages)[0].first, "first-key");
  EXPECT_EQ((*messages)[0].second, "One text");
  EXPECT_EQ((*messages)[1].first, "second_key2");
  EXPECT_EQ((*messages)[1].second, "Zwei = drei – \u2026");
}

TEST(ParseFtl, RefusesWhatTheSubsetDoesNotHold) {
  struct Case {
    const char* ftl;
    const char* error;
  };
  const Case cases[] = {
      // Line structure.
      {"", "message bundle \"xx\", line 1: the bundle holds no messages"},
      {"a = b", "message bundle \"xx\", line 1: the line does not end with a line feed"},
      {"a = b\nc = d", "message bundle \"xx\", line 2: the line does not end with a line feed"},
      {"a = b\n\nc = d\n", "message bundle \"xx\", line 2: blank lines are not supported"},
      {"a = b\r\n", "message bundle \"xx\", line 1: the message \"a\" holds a carriage return"},
      {"# note\na = b\n", "message bundle \"xx\", line 1: comments are not supported"},
      {"-brand = X\n", "message bundle \"xx\", line 1: terms are not supported"},
      {"a = b\n    .title = t\n",
       "message bundle \"xx\", line 2: indented lines (multi-line values and attributes) are not "
       "supported"},
      // Keys and the separator.
      {"1a = b\n", "message bundle \"xx\", line 1: a message key must start with a letter"},
      {"a=b\n", "message bundle \"xx\", line 1: expected \" = \" after the message key \"a\""},
      {"a  = b\n", "message bundle \"xx\", line 1: expected \" = \" after the message key \"a\""},
      {"a.b = c\n", "message bundle \"xx\", line 1: expected \" = \" after the message key \"a\""},
      {"a = b\na = c\n", "message bundle \"xx\", line 2: the message \"a\" is defined twice"},
      // Texts.
      {"a = \n", "message bundle \"xx\", line 1: the message \"a\" has no text"},
      {"a =\n", "message bundle \"xx\", line 1: expected \" = \" after the message key \"a\""},
      {"a =  b\n", "message bundle \"xx\", line 1: the message \"a\" starts or ends with a blank"},
      {"a = b \n", "message bundle \"xx\", line 1: the message \"a\" starts or ends with a blank"},
      {"a = {$n} files\n",
       "message bundle \"xx\", line 1: the message \"a\" holds a placeable, which is not "
       "supported"},
      {"a = tab\there\n", "message bundle \"xx\", line 1: the message \"a\" holds a control character"},
      {"a = \xC3\x28\n", "message bundle \"xx\", line 1: the message \"a\" is not valid UTF-8"},
  };
  for (const Case& c : cases) {
    const auto result = norv_ui::i18n::parse_ftl("xx", c.ftl);
    ASSERT_FALSE(result.has_value()) << "accepted: " << c.ftl;
    EXPECT_EQ(result.error().outermost(), c.error) << "input: " << c.ftl;
  }
}

// The first non-empty of LC_ALL, LC_MESSAGES and LANG is used, matched on language first. So de_AT
// and de_CH get de-DE, en_GB gets en-US, and an unknown language, C or POSIX gets the default.
TEST(ChooseLocale, FollowsThePosixOrderAndMatchesTheLanguage) {
  const std::vector<std::string> available{"en-US", "de-DE"};
  struct Case {
    std::optional<std::string> lc_all, lc_messages, lang;
    const char* chosen;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, "en-US"},
      {std::nullopt, std::nullopt, "de_DE.UTF-8", "de-DE"},
      {std::nullopt, std::nullopt, "de_AT.UTF-8", "de-DE"},
      {std::nullopt, std::nullopt, "de", "de-DE"},
      {std::nullopt, std::nullopt, "de_CH.ISO-8859-1@euro", "de-DE"},
      {std::nullopt, std::nullopt, "fr_FR.UTF-8", "en-US"},
      {std::nullopt, std::nullopt, "en_GB.UTF-8", "en-US"},
      {std::nullopt, std::nullopt, "C", "en-US"},
      {std::nullopt, std::nullopt, "C.UTF-8", "en-US"},
      {std::nullopt, std::nullopt, "POSIX", "en-US"},
      // LC_ALL wins over LC_MESSAGES, which wins over LANG; empty values do not count.
      {"de_DE.UTF-8", "fr_FR.UTF-8", "en_US.UTF-8", "de-DE"},
      {"C", "de_DE.UTF-8", "de_DE.UTF-8", "en-US"},
      {"", "de_DE.UTF-8", "fr_FR.UTF-8", "de-DE"},
      {"", "", "de_DE.UTF-8", "de-DE"},
      {std::nullopt, "en_US.UTF-8", "de_DE.UTF-8", "en-US"},
      {"", "", "", "en-US"},
  };
  for (const Case& c : cases) {
    // Each case sets all three variables for its own scope only.
    LocaleEnv env(c.lc_all, c.lc_messages, c.lang);
    EXPECT_EQ(norv_ui::i18n::choose_locale(norv_ui::i18n::system_locale(), available, "en-US"),
              c.chosen)
        << "LC_ALL=" << c.lc_all.value_or("<unset>")
        << " LC_MESSAGES=" << c.lc_messages.value_or("<unset>")
        << " LANG=" << c.lang.value_or("<unset>");
  }
}

// An exact region wins, so pt_BR gets pt-BR. pt_AO has no bundle of its own but still gets a
// Portuguese one, pt-PT.
TEST(ChooseLocale, PrefersTheSameRegionWithinALanguage) {
  const std::vector<std::string> available{"en-US", "pt-PT", "pt-BR"};
  EXPECT_EQ(norv_ui::i18n::choose_locale("pt_BR.UTF-8", available, "en-US"), "pt-BR");
  EXPECT_EQ(norv_ui::i18n::choose_locale("pt_AO", available, "en-US"), "pt-PT");
}

// Lookup order: the chosen locale's bundle, then the default's, then the key itself as the text.
TEST(I18nManager, LooksUpTheSelectedThenTheDefaultBundleThenTheKey) {
  const std::vector<Bundle> bundles{{"en-US", "both = English\nonly-default = Default only\n"},
                                    {"de-DE", "both = Deutsch\n"}};
  LocaleEnv env(std::nullopt, std::nullopt, "de_DE.UTF-8");
  ASSERT_TRUE(I18nManager::install_system("en-US", bundles).has_value());
  EXPECT_EQ(I18nManager::selected_locale(), "de-DE");
  EXPECT_EQ(I18nManager::lookup("both"), "Deutsch");
  EXPECT_EQ(I18nManager::lookup("only-default"), "Default only");
  EXPECT_EQ(I18nManager::lookup("no-such-key"), "no-such-key");
}

// Every failed install (a parse error in any bundle, no default bundle, a locale listed twice)
// leaves the earlier catalogue serving lookups. So "greeting" still gives "Hello", not the broken
// set's "Hi".
TEST(I18nManager, AFailedInstallationKeepsTheCatalogueAndNamesTheProblem) {
  const std::vector<Bundle> good{{"en-US", "greeting = Hello\n"}};
  LocaleEnv env(std::nullopt, std::nullopt, "en_US.UTF-8");
  ASSERT_TRUE(I18nManager::install_system("en-US", good).has_value());

  const std::vector<Bundle> broken{{"en-US", "greeting = Hi\n"}, {"de-DE", "greeting = Hallo"}};
  const auto result = I18nManager::install_system("en-US", broken);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().outermost(),
            "message bundle \"de-DE\", line 1: the line does not end with a line feed");

  const std::vector<Bundle> no_default{{"de-DE", "greeting = Hallo\n"}};
  const auto missing = I18nManager::install_system("en-US", no_default);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().outermost(), "the default locale \"en-US\" has no message bundle");

  const std::vector<Bundle> twice{{"en-US", "a = b\n"}, {"en-US", "a = c\n"}};
  EXPECT_FALSE(I18nManager::install_system("en-US", twice).has_value());

  EXPECT_EQ(I18nManager::lookup("greeting"), "Hello");
}

// Readers call lookup in a loop while the main thread swaps between two catalogues 200 times. Any
// answer that is not one catalogue's text counts as bad, so each swap must be seen all at once.
TEST(I18nManager, LookupsFromOtherThreadsSeeAWholeCatalogue) {
  const std::vector<Bundle> english{{"en-US", "a = one\nb = one\n"}};
  const std::vector<Bundle> other{{"en-US", "a = two\nb = two\n"}};
  LocaleEnv env(std::nullopt, std::nullopt, "C");
  ASSERT_TRUE(I18nManager::install_system("en-US", english).has_value());
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        const std::string a = I18nManager::lookup("a");
        if (a != "one" && a != "two") ++bad;
      }
    });
  }
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(I18nManager::install_system("en-US", i % 2 == 0 ? other : english).has_value());
  }
  stop = true;
  // The readers are joined before stop and bad, which they capture by reference, go out of scope.
  for (auto& r : readers) r.join();
  EXPECT_EQ(bad.load(), 0);
}

// The catalogue the application installs.
TEST(MessageBundles, HoldTheExactTextsInOrder) {
  const auto bundles = ordane::app::message_bundles();
  ASSERT_EQ(bundles.size(), 2u);
  EXPECT_EQ(ordane::app::kDefaultLocale, "en-US");
  EXPECT_EQ(bundles[0].locale, "en-US");
  EXPECT_EQ(bundles[1].locale, "de-DE");
  // Texts are compared exactly, including their UTF-8 bytes and the final line feed that parse_ftl
  // requires.
  EXPECT_EQ(bundles[0].ftl,
            "git-remote-running = Working with remote\xE2\x80\xA6\n"
            "git-remote-busy = Wait for the current remote operation to finish.\n"
            "git-remote-worker-stopped = The remote worker stopped unexpectedly. Check "
            "repository state before retrying.\n");
  EXPECT_EQ(bundles[1].ftl,
            "git-remote-running = Remote-Vorgang l\xC3\xA4uft\xE2\x80\xA6\n"
            "git-remote-busy = Warte, bis der aktuelle Remote-Vorgang abgeschlossen ist.\n"
            "git-remote-worker-stopped = Der Remote-Prozess wurde unerwartet beendet. "
            "Pr\xC3\xBC"
            "fe den Repository-Zustand vor einem erneuten Versuch.\n");
}

// ja_JP has no bundle and gets the English default; de_AT gets German through the language match.
TEST(MessageBundles, InstallAndServeEachLocale) {
  struct Case {
    const char* lang;
    const char* running;
    const char* busy;
  };
  const Case cases[] = {
      {"en_US.UTF-8", "Working with remote\xE2\x80\xA6",
       "Wait for the current remote operation to finish."},
      {"de_DE.UTF-8", "Remote-Vorgang l\xC3\xA4uft\xE2\x80\xA6",
       "Warte, bis der aktuelle Remote-Vorgang abgeschlossen ist."},
      {"de_AT.UTF-8", "Remote-Vorgang l\xC3\xA4uft\xE2\x80\xA6",
       "Warte, bis der aktuelle Remote-Vorgang abgeschlossen ist."},
      {"ja_JP.UTF-8", "Working with remote\xE2\x80\xA6",
       "Wait for the current remote operation to finish."},
  };
  for (const Case& c : cases) {
    LocaleEnv env(std::nullopt, std::nullopt, c.lang);
    ASSERT_TRUE(
        I18nManager::install_system(ordane::app::kDefaultLocale, ordane::app::message_bundles())
            .has_value());
    EXPECT_EQ(I18nManager::lookup("git-remote-running"), c.running) << c.lang;
    EXPECT_EQ(I18nManager::lookup("git-remote-busy"), c.busy) << c.lang;
  }
  // The third message is checked once, in German.
  LocaleEnv env(std::nullopt, std::nullopt, "de_DE.UTF-8");
  ASSERT_TRUE(
      I18nManager::install_system(ordane::app::kDefaultLocale, ordane::app::message_bundles())
          .has_value());
  EXPECT_EQ(I18nManager::lookup("git-remote-worker-stopped"),
            "Der Remote-Prozess wurde unerwartet beendet. Pr\xC3\xBC"
            "fe den Repository-Zustand vor einem erneuten Versuch.");
}

}  // namespace
