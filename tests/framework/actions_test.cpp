/*
 * Tests the action layer end to end: encoding actions as compact JSON, checking operation types,
 * merging contexts, making lifecycle ids, and routing through an ActionRegistry and a
 * LocalTransport. FakeApp is an OperationHandler that logs each call as "kind type payload" and
 * answers from the payload, so dispatch tests can read back what reached the application.
 * Handlers, action types and resource providers are added to the registry before a transport or
 * invoke uses it. Each test builds its own registry, so no state crosses tests. Lifecycle tests
 * poll the registry step by step against FakeApp's scripted sequence.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "framework/actions/action.hpp"
#include "framework/actions/context.hpp"
#include "framework/actions/executor.hpp"
#include "framework/actions/lifecycle.hpp"
#include "framework/actions/registry.hpp"
#include "framework/actions/resource.hpp"
#include "framework/doc_writer.hpp"
#include "support/fixture.hpp"

namespace {

using namespace norv_actions;
using action::ActionError;
using action::EncodedAction;
using action::OperationKind;
using nlohmann::json;

// Builds an action the test expects to encode; value() throws bad_expected_access if from_json
// fails, so the test fails instead of going on with a bad action.
EncodedAction encoded(std::string type, const json& value) {
  return EncodedAction::from_json(std::move(type), value).value();
}

TEST(EncodedAction, WritesCompactJsonAndReadsItBack) {
  const auto commit = EncodedAction::from_json("app.operation", json{{"Commit", {{"message", "fix: a \"b\""}}}});
  ASSERT_TRUE(commit.has_value());
  EXPECT_EQ(commit->type_name, "app.operation");
  // The payload is compact JSON with no spaces and the inner quote stays escaped, so the round
  // trip through payload_json gives the original message back.
  EXPECT_EQ(commit->payload, R"({"Commit":{"message":"fix: a \"b\""}})");
  EXPECT_EQ(commit->payload_json().value()["Commit"]["message"], "fix: a \"b\"");

  // A byte that is not valid UTF-8 cannot be serialized, and from_json reports that in its error
  // text instead of producing a payload.
  const auto bad_text = EncodedAction::from_json("app.operation", json{{"Commit", "\xFF"}});
  ASSERT_FALSE(bad_text.has_value());
  EXPECT_NE(bad_text.error().find("UTF-8"), std::string::npos) << bad_text.error();

  // A truncated payload built directly, without from_json, makes payload_json return empty rather
  // than throw.
  EXPECT_FALSE((EncodedAction{"app.operation", "{\"Commit\":"}).payload_json().has_value());
}

TEST(ActionArgs, TextIsTheValueArgumentOrEmpty) {
  // text() reads only the "value" argument: it is empty when that is absent, keeps surrounding
  // spaces, and ignores other keys.
  EXPECT_EQ(params::ActionArgs().text(), "");
  EXPECT_EQ(params::ActionArgs::with_text("  spaced  ").text(), "  spaced  ");
  params::ActionArgs args;
  args.set("other", "x");
  EXPECT_EQ(args.text(), "");
  EXPECT_EQ(args.get("other"), "x");
  EXPECT_FALSE(args.get("value").has_value());
}

TEST(EnforceOperationType, PassesErrorsAndChecksBuiltActions) {
  const ActionError builder_error{"norv.invalid_arguments", "git commit operation could not be serialized: x"};
  // An error from the builder is passed through unchanged, not replaced by a type error.
  EXPECT_EQ(resource::enforce_operation_type(std::unexpected(builder_error)).error(), builder_error);

  const auto good = encoded("app.operation", "StageAll");
  EXPECT_EQ(resource::enforce_operation_type(good).value(), good);

  // Each of these names is rejected, and so is a payload that does not parse as JSON, both with
  // the same error code.
  for (const char* type : {"", "App.Operation", "app..operation", ".app", "app op"}) {
    const auto checked = resource::enforce_operation_type(EncodedAction{type, "\"StageAll\""});
    ASSERT_FALSE(checked.has_value()) << type;
    EXPECT_EQ(checked.error().code, "norv.invalid_operation_type");
  }
  const auto not_json = resource::enforce_operation_type(EncodedAction{"app.operation", "{"});
  ASSERT_FALSE(not_json.has_value());
  EXPECT_EQ(not_json.error().code, "norv.invalid_operation_type");
}

TEST(Context, HumanizesIdentifiersAndEnrichesContexts) {
  // The expected results show the rule: keep the text after the last dot, turn dashes and
  // underscores into spaces and capitalize the first letter; an empty id stays empty.
  EXPECT_EQ(context::humanize_identifier("org.norv.Git"), "Git");
  EXPECT_EQ(context::humanize_identifier("show-whitespace"), "Show whitespace");
  EXPECT_EQ(context::humanize_identifier("git.remote_failed"), "Remote failed");
  EXPECT_EQ(context::humanize_identifier(""), "");

  ordane::test::TempDir dir;
  auto document = app_state::doc_writer::DocOwner::open(
                      durable_store::DurableStore::open(dir.path()).value())
                      .value();
  context::ActionContext base = context::ActionContext::from_source("org.norv.Host");
  base.document = document;
  base.attributes = {{"window", "main"}, {"shared", "base"}};
  context::ActionContext own = context::ActionContext::from_source("org.norv.Git");
  own.attributes = {{"shared", "own"}};
  // enriched_by keeps the receiver's own values and fills only what it lacks from base: the
  // document and the "window" attribute come from base, while "shared" keeps "own".
  const auto enriched = own.enriched_by(base);
  EXPECT_EQ(enriched.source_id, "org.norv.Git");
  EXPECT_EQ(enriched.source_name, "Git");
  EXPECT_EQ(enriched.document, document);
  EXPECT_EQ(enriched.attributes.at("window"), "main");
  EXPECT_EQ(enriched.attributes.at("shared"), "own");
  // A context with nothing set takes even its source id from base.
  EXPECT_EQ(context::ActionContext{}.enriched_by(base).source_id, "org.norv.Host");
}

TEST(Lifecycle, IdsAreFreshRandomUuids) {
  std::set<lifecycle::LifecycleId> seen;
  for (int i = 0; i < 100; ++i) {
    const auto id = lifecycle::new_id();
    // The high nibble of byte 6 must be the UUID version 4 and the top two bits of byte 8 the
    // variant bits 10; the set check catches any repeat among 100 ids.
    EXPECT_EQ(id[6] >> 4, 4);
    EXPECT_EQ(id[8] & 0xC0, 0x80);
    EXPECT_TRUE(seen.insert(id).second);
  }
  lifecycle::LifecycleId zero{};
  // Byte 15 is the last, so it prints as the final two hex digits, in lower case and with no
  // dashes.
  zero[15] = 0xAB;
  EXPECT_EQ(lifecycle::to_hex(zero), "000000000000000000000000000000ab");
}

// An application that records what it was asked and answers from a script.
class FakeApp : public registry::OperationHandler {
 public:
  // Claims only "app.operation", so any other type finds no handler.
  std::vector<std::string> operation_types() const override { return {"app.operation"}; }
  registry::OperationOutcome handle_operation(OperationKind kind, std::string_view type,
                                              std::string_view payload) override {
    calls.push_back(std::string(action::kind_name(kind)) + " " + std::string(type) + " " +
                    std::string(payload));
    // Scripted answers: "Busy" fails with a message, "Foreign" declines, and every other payload
    // succeeds.
    if (payload == "\"Busy\"") return registry::OperationOutcome::failed("wait for it");
    if (payload == "\"Foreign\"") return registry::OperationOutcome::not_handled();
    return registry::OperationOutcome::handled();
  }
  registry::OperationOutcome handle_operation_with_lifecycle(OperationKind kind, std::string_view type,
                                                             std::string_view payload,
                                                             const lifecycle::LifecycleId& id) override {
    // Only "Fetch" starts a lifecycle; other payloads fall back to the plain handler, which
    // records the call.
    if (payload != "\"Fetch\"") return handle_operation(kind, type, payload);
    running = id;
    polls_left = 2;
    return registry::OperationOutcome::started();
  }
  lifecycle::LifecyclePoll poll_lifecycle(const lifecycle::LifecycleId& id) override {
    // Script for the started id: Running on the first poll, None on the second, then Failed, which
    // also forgets the id so every later poll gives None.
    if (!running || *running != id) return lifecycle::PollNone{};
    if (polls_left == 2) {
      --polls_left;
      return lifecycle::PollRunning{"app.remote", "Working"};
    }
    if (polls_left == 1) {
      --polls_left;
      return lifecycle::PollNone{};
    }
    running.reset();
    return lifecycle::PollFailed{"app.remote_failed", "network down"};
  }

  // Calls reaching handle_operation, in order, each as "kind type payload".
  std::vector<std::string> calls;
  // Id of the lifecycle started by "Fetch", cleared once it reports failure.
  std::optional<lifecycle::LifecycleId> running;
  // Polls left before the failure is reported.
  int polls_left = 0;
};

TEST(Executor, DispatchesOperationsToTheApplication) {
  registry::ActionRegistry reg;
  FakeApp app;
  reg.add_operation_handler(app);
  executor::LocalTransport transport(reg);

  const auto handled = executor::dispatch_by(transport, encoded("app.operation", "StageAll"),
                                             OperationKind::Change);
  ASSERT_TRUE(handled.has_value());
  EXPECT_EQ(handled->kind, executor::Dispatched::Kind::Handled);
  // The Change kind reaches the handler as "change", and the payload arrives as its JSON text,
  // quotes included.
  EXPECT_EQ(app.calls, std::vector<std::string>{"change app.operation \"StageAll\""});

  const auto failed = executor::dispatch_by(transport, encoded("app.operation", "Busy"),
                                            OperationKind::Change);
  ASSERT_FALSE(failed.has_value());
  // A failed outcome becomes norv.operation_failed carrying the handler's message unchanged.
  EXPECT_EQ(failed.error(), (ActionError{"norv.operation_failed", "wait for it"}));

  const auto foreign = executor::dispatch_by(transport, encoded("app.operation", "Foreign"),
                                             OperationKind::Navigation);
  ASSERT_FALSE(foreign.has_value());
  // A handler that declines and a type that no handler claims both end as norv.unhandled_action.
  EXPECT_EQ(foreign.error().code, "norv.unhandled_action");

  const auto unknown = executor::dispatch_by(transport, encoded("other.type", "X"), OperationKind::Change);
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().code, "norv.unhandled_action");

  // After removal nothing claims the type, so the same dispatch that succeeded before now fails.
  reg.remove_operation_handler(app);
  EXPECT_FALSE(executor::dispatch_by(transport, encoded("app.operation", "StageAll"),
                                     OperationKind::Change)
                   .has_value());
}

TEST(Executor, FollowsAStartedOperationUntilItEnds) {
  registry::ActionRegistry reg;
  FakeApp app;
  reg.add_operation_handler(app);
  executor::LocalTransport transport(reg);

  const auto started = executor::dispatch_by(transport, encoded("app.operation", "Fetch"),
                                             OperationKind::Change);
  ASSERT_TRUE(started.has_value());
  ASSERT_EQ(started->kind, executor::Dispatched::Kind::Started);
  ASSERT_TRUE(started->lifecycle.has_value());
  const auto id = *started->lifecycle;
  // A started dispatch returns the lifecycle id, and the registry follows it until a poll reports
  // an end.
  EXPECT_EQ(reg.followed(), std::vector<lifecycle::LifecycleId>{id});

  EXPECT_EQ(reg.poll(id), lifecycle::LifecyclePoll(lifecycle::PollRunning{"app.remote", "Working"}));
  EXPECT_EQ(reg.poll(id), lifecycle::LifecyclePoll(lifecycle::PollNone{}));
  EXPECT_EQ(reg.poll(id), lifecycle::LifecyclePoll(lifecycle::PollFailed{"app.remote_failed", "network down"}));
  // The failed poll ends the lifecycle, so the registry stops following it; later polls of it, or
  // of an id never started, give PollNone.
  EXPECT_TRUE(reg.followed().empty());
  EXPECT_EQ(reg.poll(id), lifecycle::LifecyclePoll(lifecycle::PollNone{}));
  EXPECT_EQ(reg.poll(lifecycle::new_id()), lifecycle::LifecyclePoll(lifecycle::PollNone{}));
}

TEST(Executor, AppliesActionTypesWithTheirContext) {
  ordane::test::TempDir dir;
  auto store = durable_store::DurableStore::open(dir.path()).value();
  auto document = app_state::doc_writer::DocOwner::open(std::move(store)).value();

  registry::ActionRegistry reg;
  // The handler needs both a parsable payload and a document in its context; it writes
  // settings.wrap_lines and turns a failed write into its own error.
  ASSERT_TRUE(reg.register_action_type(
                     {"app.action",
                      [](const context::ActionContext& ctx, const EncodedAction& a) -> std::expected<void, ActionError> {
                        const auto value = a.payload_json();
                        if (!value || !ctx.document) {
                          return std::unexpected(ActionError{"norv.invalid_arguments", "bad"});
                        }
                        auto settings = ctx.document->root().open_map("settings");
                        if (!settings.put_bool("wrap_lines", (*value)["SetWrapLines"]["on"].get<bool>())) {
                          return std::unexpected(ActionError{"app.write_failed", "not written"});
                        }
                        return {};
                      }})
                  .has_value());
  // A second registration of the same name fails, and so does a name without a dot, whatever the
  // handler.
  const auto duplicate = reg.register_action_type({"app.action", nullptr});
  ASSERT_FALSE(duplicate.has_value());
  EXPECT_FALSE(reg.register_action_type({"Not Dotted", nullptr}).has_value());

  executor::LocalTransport transport(reg);
  context::ActionContext host;
  host.document = document;
  // The Git-sourced context gets the document from host through enriched_by, so the handler can
  // write to it.
  const auto ctx = context::ActionContext::from_source("org.norv.Git").enriched_by(host);
  const auto action = encoded("app.action", json{{"SetWrapLines", {{"on", true}}}});
  ASSERT_TRUE(executor::dispatch_by_with_context(transport, ctx, action, OperationKind::ViewSetting)
                  .has_value());
  EXPECT_EQ(document->root().peek_map("settings")->get_bool("wrap_lines"), true);

  // Without the document in its context the handler refuses, and the error comes back whole.
  const auto refused = executor::dispatch_by(transport, action, OperationKind::ViewSetting);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), (ActionError{"norv.invalid_arguments", "bad"}));
}

TEST(Executor, InvokesResourceActionsWithTheirArguments) {
  registry::ActionRegistry reg;
  FakeApp app;
  reg.add_operation_handler(app);
  // The provider returns the tree that resources() reports: a repository with a commit action
  // built from arguments, and a child collection with a fixed, destructive discard.
  reg.add_resource_provider([] {
    const auto commit_builder = [](const params::ActionArgs& args) {
      // The builder turns the text argument into a Commit operation; a serialization failure is
      // wrapped with a prefix and still goes through enforce_operation_type.
      auto built = EncodedAction::from_json("app.operation", json{{"Commit", {{"message", args.text()}}}});
      if (!built) {
        return resource::enforce_operation_type(std::unexpected(ActionError{
            "norv.invalid_arguments", "commit operation could not be serialized: " + built.error()}));
      }
      return resource::enforce_operation_type(std::move(*built));
    };
    resource::Resource repo =
        resource::Resource("app.repo:2f72", "app.repo", "Repository")
        .with_action(resource::ActionSpec("commit", "Commit staged changes", OperationKind::Change,
                                          resource::TextParameter{"Commit message", "summary", true},
                                          commit_builder)
                         .with_description("Create a commit"))
        .with_child(resource::Resource("app.changes", "app.collection", "Changes")
                        .with_action(resource::ActionSpec("discard", "Discard", OperationKind::Change,
                                                          encoded("app.operation", "DiscardAll"))
                                         .destructive()));
    return std::vector<resource::Resource>{std::move(repo)};
  });

  const auto tree = reg.resources();
  ASSERT_EQ(tree.size(), 1u);
  ASSERT_EQ(tree[0].children().size(), 1u);
  const resource::ActionSpec* commit = tree[0].find_action("commit");
  ASSERT_NE(commit, nullptr);
  EXPECT_EQ(commit->description(), "Create a commit");
  EXPECT_EQ(commit->parameter()->placeholder, "summary");
  EXPECT_FALSE(commit->is_destructive());
  // commit builds its action from arguments, so it has a parameter and no fixed action.
  EXPECT_EQ(commit->fixed(), nullptr);
  EXPECT_TRUE(tree[0].find("app.changes")->find_action("discard")->is_destructive());

  const context::ActionContext ctx;
  ASSERT_TRUE(executor::invoke(reg, ctx, "app.repo:2f72", "commit", params::ActionArgs::with_text(" msg "))
                  .has_value());
  // The text argument reaches the payload with its spaces kept.
  EXPECT_EQ(app.calls.back(), "change app.operation {\"Commit\":{\"message\":\" msg \"}}");

  // With no text given, invoking commit fails with norv.invalid_arguments.
  const auto blank = executor::invoke(reg, ctx, "app.repo:2f72", "commit", params::ActionArgs());
  ASSERT_FALSE(blank.has_value());
  EXPECT_EQ(blank.error().code, "norv.invalid_arguments");

  const auto bad_text = executor::invoke(reg, ctx, "app.repo:2f72", "commit",
                                         params::ActionArgs::with_text("\xFF"));
  ASSERT_FALSE(bad_text.has_value());
  EXPECT_EQ(bad_text.error().code, "norv.invalid_arguments");
  // A byte the encoder rejects comes back as the builder's wrapped error, prefix intact.
  EXPECT_TRUE(bad_text.error().message.starts_with("commit operation could not be serialized: "));

  // discard needs no arguments; its fixed action is dispatched as given.
  ASSERT_TRUE(executor::invoke(reg, ctx, "app.changes", "discard", params::ActionArgs()).has_value());
  EXPECT_EQ(app.calls.back(), "change app.operation \"DiscardAll\"");

  // An unknown action name and an unknown resource id both give norv.unknown_action.
  EXPECT_EQ(executor::invoke(reg, ctx, "app.repo:2f72", "nope", {}).error().code, "norv.unknown_action");
  EXPECT_EQ(executor::invoke(reg, ctx, "nope", "commit", {}).error().code, "norv.unknown_action");
}

}  // namespace
