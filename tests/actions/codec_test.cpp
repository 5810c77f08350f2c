// The wire form of operations and view-setting actions, the parameter builders and the
// "ordane.action" type.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "actions/vocabulary.hpp"
#include "framework/actions/executor.hpp"
#include "framework/doc_writer.hpp"
#include "framework/durable_store.hpp"
#include "support/fixture.hpp"

namespace ordane::actions {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace action = norv_actions::action;
using norv_actions::params::ActionArgs;

// One table row: the operation, the exact compact JSON it has to encode to, and the kind its
// action is registered with.
struct OperationRow {
  OrdaneOperation operation;
  std::string_view json;
  OperationKind kind;
};

// Every variant, in variant order: the exact compact text, and the kind its action carries.
const OperationRow kOperations[] = {
    {ShowChanges{}, R"("ShowChanges")", OperationKind::Navigation},
    {ShowHistory{}, R"("ShowHistory")", OperationKind::Navigation},
    {ShowBranches{}, R"("ShowBranches")", OperationKind::Navigation},
    // Fields in table order, not alphabetical: area before path.
    {OpenChange{"untracked", "a\"b.txt"}, R"({"OpenChange":{"area":"untracked","path":"a\"b.txt"}})",
     OperationKind::Navigation},
    {OpenCommit{std::string(40, 'a')}, R"({"OpenCommit":{"id":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}})",
     OperationKind::Navigation},
    {StageAll{}, R"("StageAll")", OperationKind::Change},
    {UnstageAll{}, R"("UnstageAll")", OperationKind::Change},
    {StageFile{"dir/é.txt"}, R"({"StageFile":{"path":"dir/é.txt"}})", OperationKind::Change},
    {UnstageFile{"x"}, R"({"UnstageFile":{"path":"x"}})", OperationKind::Change},
    {DiscardFile{"x"}, R"({"DiscardFile":{"path":"x"}})", OperationKind::Change},
    {Commit{"  line one\nline two  "}, R"({"Commit":{"message":"  line one\nline two  "}})",
     OperationKind::Change},
    {CreateBranch{"feature/a"}, R"({"CreateBranch":{"name":"feature/a"}})", OperationKind::Change},
    {CheckoutBranch{"origin/main"}, R"({"CheckoutBranch":{"name":"origin/main"}})", OperationKind::Change},
    {DeleteBranch{"old"}, R"({"DeleteBranch":{"name":"old"}})", OperationKind::Change},
    {ForceDeleteBranch{"old"}, R"({"ForceDeleteBranch":{"name":"old"}})", OperationKind::Change},
    {SaveStash{""}, R"({"SaveStash":{"message":""}})", OperationKind::Change},
    {ApplyStash{2}, R"({"ApplyStash":{"index":2}})", OperationKind::Change},
    {Fetch{"origin"}, R"({"Fetch":{"remote":"origin"}})", OperationKind::Change},
    {Pull{"up"}, R"({"Pull":{"remote":"up"}})", OperationKind::Change},
    {Push{"origin"}, R"({"Push":{"remote":"origin"}})", OperationKind::Change},
    {Amend{"reworded"}, R"({"Amend":{"message":"reworded"}})", OperationKind::Change},
    {TakeOurs{"f"}, R"({"TakeOurs":{"path":"f"}})", OperationKind::Change},
    {TakeTheirs{"f"}, R"({"TakeTheirs":{"path":"f"}})", OperationKind::Change},
    {MarkResolved{"f"}, R"({"MarkResolved":{"path":"f"}})", OperationKind::Change},
    {ForceMarkResolved{"f"}, R"({"ForceMarkResolved":{"path":"f"}})", OperationKind::Change},
    {AbortMerge{}, R"("AbortMerge")", OperationKind::Change},
    {MergeBranch{"origin/main"}, R"({"MergeBranch":{"name":"origin/main"}})", OperationKind::Change},
    {PopStash{1}, R"({"PopStash":{"index":1}})", OperationKind::Change},
    {DropStash{0}, R"({"DropStash":{"index":0}})", OperationKind::Change},
    {OpenCommitFile{"0123456789abcdef0123456789abcdef01234567", "src/a.c"},
     R"({"OpenCommitFile":{"id":"0123456789abcdef0123456789abcdef01234567","path":"src/a.c"}})",
     OperationKind::Navigation},
    {SearchHistory{"fix path:src"}, R"({"SearchHistory":{"text":"fix path:src"}})", OperationKind::Navigation},
};

// Checks each row four ways: exact encoding, decoding back to an equal value, the reported kind,
// and the wrapped EncodedAction.
TEST(OperationCodec, EveryVariantEncodesCompactlyAndReadsBack) {
  // Every variant but the window's own four, in variant order.
  ASSERT_EQ(std::size(kOperations), std::variant_size_v<OrdaneOperation> - 4);
  for (std::size_t i = 0; i < std::size(kOperations); ++i) {
    const OperationRow& row = kOperations[i];
    SCOPED_TRACE(row.json);
    // Indices must rise strictly, so no variant appears twice and the rows follow variant order.
    // With the size check above, the table lists exactly four variants fewer than OrdaneOperation
    // holds.
    if (i > 0) {
      EXPECT_GT(row.operation.index(), kOperations[i - 1].operation.index());
    }
    // Compared as strings, so field order and escaping matter: OpenChange has to write area before
    // path, and the quote inside a\"b.txt stays escaped.
    EXPECT_EQ(operation_json(row.operation), std::string(row.json));
    EXPECT_EQ(decode_operation(row.json), row.operation);
    EXPECT_EQ(operation_kind(row.operation), row.kind);
    const BuildResult encoded = encode_operation(kOperationType, row.operation);
    ASSERT_TRUE(encoded);
    // The action wrapper only adds the type name "ordane.operation"; the payload is the same text
    // that operation_json gives.
    EXPECT_EQ(*encoded, (EncodedAction{"ordane.operation", std::string(row.json)}));
  }
}

// The hunk commands are the window's own: they have no encoded form, and their names are not
// read as one.
TEST(OperationCodec, WindowCommandsHaveNoEncodedForm) {
  // Each hunk command paired with its variant name, which the expected error message quotes.
  const std::pair<OrdaneOperation, std::string_view> rows[] = {
      {StageHunk{"a.txt", {"@@ -1 +1 @@", 7}}, "StageHunk"},
      {UnstageHunk{"a.txt", {}}, "UnstageHunk"},
      {DiscardHunk{"a.txt", {}}, "DiscardHunk"},
  };
  for (const auto& [operation, name] : rows) {
    SCOPED_TRACE(name);
    // operation_json refuses with a message that quotes the name in backticks, for example
    // "`StageHunk` has no encoded form".
    EXPECT_EQ(operation_json(operation), std::unexpected(fmt::format("`{}` has no encoded form", name)));
    EXPECT_FALSE(encode_operation(kOperationType, operation));
    // A well-formed body under the same name is still refused, so decoding cannot produce a hunk
    // command either.
    EXPECT_FALSE(decode_operation(fmt::format(R"({{"{}":{{"path":"a.txt"}}}})", name)));
  }
  // Labels exist for both kinds of command; only the encoded form is withheld.
  EXPECT_EQ(label_of(StageHunk{}), "Stage hunk");
  EXPECT_EQ(label_of(StageAll{}), "Stage all changes");
}

TEST(OperationCodec, ReadsTheOtherAcceptedForms) {
  // Each row pairs accepted input with the value it decodes to. The last row uses
  // 18446744073709551615, the largest 64-bit unsigned value, so the index is read at full width.
  const std::pair<std::string_view, OrdaneOperation> rows[] = {
      // Fields as an array in table order.
      {R"({"OpenChange":["staged","a.txt"]})", OpenChange{"staged", "a.txt"}},
      {R"({"ApplyStash":[0]})", ApplyStash{0}},
      // Unknown fields are ignored, wherever they stand.
      {R"({"Commit":{"extra":1,"message":"m","more":[true]}})", Commit{"m"}},
      // White space between tokens, and a variant without fields given an empty body.
      {" { \"Push\" : { \"remote\" : \"o\" } } ", Push{"o"}},
      {R"({"StageAll":null})", StageAll{}},
      {R"({"ShowHistory":{}})", ShowHistory{}},
      // The largest stash index there is.
      {R"({"ApplyStash":{"index":18446744073709551615}})", ApplyStash{18446744073709551615u}},
  };
  for (const auto& [json, expected] : rows) {
    SCOPED_TRACE(json);
    EXPECT_EQ(decode_operation(json), expected);
  }
}

TEST(OperationCodec, RefusesWithTheReadersMessage) {
  // Only each row's text has to appear in the error. Names and field keys are case sensitive:
  // "commit" is an unknown variant, and "Area" is skipped as an unknown field, which leaves area
  // missing.
  const std::pair<std::string_view, std::string_view> rows[] = {
      {R"("Nope")", "unknown variant `Nope`"},
      {R"({"commit":{"message":"m"}})", "unknown variant `commit`"},  // names match exactly
      {R"({"OpenChange":{"area":"staged"}})", "missing field `path`"},
      {R"({"OpenChange":{"Area":"staged","path":"p"}})", "missing field `area`"},
      {R"("Commit")", "expected struct variant `Commit`"},
      {R"({"ApplyStash":{"index":"2"}})", "field `index`: invalid type: string, expected an unsigned integer"},
      {R"({"ApplyStash":{"index":-1}})", "field `index`: invalid type: integer"},
      {R"({"ApplyStash":{"index":2.5}})", "field `index`: invalid type: floating point number"},
      {R"({"StageFile":{"path":7}})", "field `path`: invalid type: unsigned integer, expected a string"},
      {R"({"OpenChange":["staged"]})", "invalid length 1, expected struct variant `OpenChange` with 2 elements"},
      {R"({"Fetch":"origin"})", "invalid type: string, expected struct variant `Fetch`"},
      {R"({"StageAll":[1]})", "variant `StageAll` has no fields"},
      {R"({"Fetch":{"remote":"o"},"Push":{"remote":"o"}})", "expected a variant name or an object"},
      {R"(["Fetch"])", "invalid type: array"},
      {R"({"Commit":{"message":"m"})", "parse error"},
      {"", "parse error"},
      {R"("ShowChanges" x)", "parse error"},
  };
  for (const auto& [json, message] : rows) {
    SCOPED_TRACE(json);
    const auto decoded = decode_operation(json);
    ASSERT_FALSE(decoded);
    // HasSubstr lets the full error carry more text around the expected message.
    EXPECT_THAT(decoded.error(), HasSubstr(message));
  }
}

TEST(ActionCodec, EveryVariantRoundTripsAndBadInputIsRefused) {
  // The four view-setting actions, each with its exact JSON. They wrap with the type
  // "ordane.action" instead of "ordane.operation".
  const std::pair<OrdaneAction, std::string_view> rows[] = {
      {settings::SetDiffLayout{"split"}, R"({"SetDiffLayout":{"layout":"split"}})"},
      {settings::SetShowWhitespace{true}, R"({"SetShowWhitespace":{"on":true}})"},
      {settings::SetSyntaxHighlight{false}, R"({"SetSyntaxHighlight":{"on":false}})"},
      {settings::SetWrapLines{true}, R"({"SetWrapLines":{"on":true}})"},
  };
  for (const auto& [action, json] : rows) {
    SCOPED_TRACE(json);
    EXPECT_EQ(action_json(action), std::string(json));
    EXPECT_EQ(decode_action(json), action);
    EXPECT_EQ(encode_action(action), (BuildResult(EncodedAction{"ordane.action", std::string(json)})));
  }
  // Like operations, actions also accept their fields as an array.
  EXPECT_EQ(decode_action(R"({"SetWrapLines":[false]})"), OrdaneAction(settings::SetWrapLines{false}));
  // A string where a boolean is due is refused with the reader's type message.
  EXPECT_THAT(decode_action(R"({"SetWrapLines":{"on":"yes"}})").error(), HasSubstr("expected a boolean"));
  // An operation is not an action.
  EXPECT_THAT(decode_action(R"("StageAll")").error(), HasSubstr("unknown variant `StageAll`"));
}

TEST(ParameterBuilders, CarryTheTextUnchangedEvenWhenItIsNotUtf8) {
  using Builder = BuildResult (*)(const ActionArgs&);
  // Each builder with the operation it has to give for ordinary text, for no text at all, and for
  // text that is not valid UTF-8.
  struct Row {
    Builder build;
    OrdaneOperation with_text;
    OrdaneOperation without_text;
    OrdaneOperation with_bytes;
  };
  const Row rows[] = {
      {build_commit, Commit{"  fix \n"}, Commit{""}, Commit{"caf\xe9"}},
      {build_create_branch, CreateBranch{"  fix \n"}, CreateBranch{""}, CreateBranch{"caf\xe9"}},
      {build_save_stash, SaveStash{"  fix \n"}, SaveStash{""}, SaveStash{"caf\xe9"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(variant_name(row.with_text));
    // The text is passed on untouched: leading and trailing spaces and the newline are kept, not
    // trimmed.
    EXPECT_EQ(row.build(ActionArgs::with_text("  fix \n")),
              encode_operation(kOperationType, row.with_text));
    // Args without text build the variant with an empty string rather than failing.
    EXPECT_EQ(row.build(ActionArgs{}), encode_operation(kOperationType, row.without_text));

    // Bytes that are not UTF-8 travel as their hexadecimal and read back the same.
    const BuildResult raw = row.build(ActionArgs::with_text("caf\xe9"));
    ASSERT_TRUE(raw);
    // The payload carries the raw bytes as lower-case hexadecimal inside a {"bytes": ...} object,
    // and decoding it yields the same bytes in the string.
    EXPECT_THAT(raw->payload, HasSubstr(R"({"bytes":"636166e9"})"));
    EXPECT_EQ(decode_operation(raw->payload), row.with_bytes);
  }
}

// Rejects a hex string of odd length, non-hex digits, an extra key beside bytes, and an object
// with no bytes key.
TEST(OperationCodec, BytesThatAreNotHexAreRefused) {
  for (const char* json : {R"({"StageFile":{"path":{"bytes":"6"}}})", R"({"StageFile":{"path":{"bytes":"zz"}}})",
                           R"({"StageFile":{"path":{"bytes":"61","more":1}}})", R"({"StageFile":{"path":{}}})"}) {
    SCOPED_TRACE(json);
    EXPECT_FALSE(decode_operation(json));
  }
  // Upper-case hex is accepted: "61FF" decodes to the two bytes 0x61 and 0xFF.
  EXPECT_EQ(decode_operation(R"({"StageFile":{"path":{"bytes":"61FF"}}})"), OrdaneOperation(StageFile{"a\xff"}));
}

TEST(ActionType, AppliesViewSettingActionsToTheContextsDocument) {
  norv_actions::registry::ActionRegistry registry;
  ASSERT_TRUE(register_action_types(registry));
  EXPECT_FALSE(register_action_types(registry));  // once per registry

  // The document lives in a durable store under a temporary directory, so the test writes only
  // inside that directory.
  test::TempDir dir;
  auto store = durable_store::DurableStore::open(dir.path());
  ASSERT_TRUE(store);
  auto document = app_state::doc_writer::DocOwner::open(std::move(*store));
  ASSERT_TRUE(document);

  norv_actions::executor::LocalTransport transport(registry);
  auto context = norv_actions::context::ActionContext::from_source("org.norv.Git");
  // Attaching the document to the context gives the action somewhere to write; the last dispatch
  // below runs without it.
  context.document = *document;
  const auto wrap = encode_action(settings::SetWrapLines{true});
  ASSERT_TRUE(wrap);
  // Dispatches with the ViewSetting kind. Success has to show up when the settings are loaded back
  // from the document.
  ASSERT_TRUE(norv_actions::executor::dispatch_by_with_context(transport, context, *wrap,
                                                               OperationKind::ViewSetting));
  EXPECT_TRUE(settings::load_settings(**document).wrap_lines);

  // A payload without the on field fails as invalid arguments, carrying the decoder's own message.
  const auto garbled = norv_actions::executor::dispatch_by_with_context(
      transport, context, EncodedAction{"ordane.action", R"({"SetWrapLines":{}})"},
      OperationKind::ViewSetting);
  ASSERT_FALSE(garbled);
  EXPECT_EQ(garbled.error().code, "norv.invalid_arguments");
  EXPECT_THAT(garbled.error().message, HasSubstr("missing field `on`"));

  // Without a document there is nothing to change, and nothing is pretended.
  const auto nowhere = norv_actions::executor::dispatch_by(transport, *wrap, OperationKind::ViewSetting);
  ASSERT_FALSE(nowhere);
  // dispatch_by has no context and so no document, and the action fails with operation_failed
  // instead of reporting success.
  EXPECT_EQ(nowhere.error().code, "norv.operation_failed");
}

}  // namespace
}  // namespace ordane::actions
