// The vocabulary as one declarative table: for every variant of OrdaneOperation and
// OrdaneAction, in variant-index order, its wire name, its fields (wire name and member), the
// kind its action is registered with, and the action that carries it (id, label, destructive
// mark, text parameter). The codecs walk the fields; the resource tree takes ids and labels, and
// the window the labels of its controls. A variant marked Wire::None has no encoded form: the
// codecs pass it by. Internal to src/actions.
#pragma once

#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "actions/vocabulary.hpp"

namespace ordane::actions::table {

using Kind = OperationKind;

// One encoded field of variant type T: its wire name and a pointer to the member of T that holds
// it. `Member` gives the member's type, so a codec can read or write the field through `member`
// without naming T's members itself.
template <class T, class M>
struct Field {
  using Member = M;
  std::string_view name;
  M T::*member;
};

// Deduces T and M from the member pointer, so `field("path", &StageFile::path)` builds a
// Field<StageFile, …> without spelling out either type.
template <class T, class M>
constexpr Field<T, M> field(std::string_view name, M T::*member) {
  return {name, member};
}

// The underlying values are fixed (Plain is false, Destructive true), so casting a mark to bool
// gives the destructive flag.
enum class Mark : bool { Plain = false, Destructive = true };
// Whether a variant travels as an encoded action.
enum class Wire : bool { None = false, Encoded = true };

// The action of a resource that carries the variant.
struct ActionText {
  // The action id within its resource. Several rows share one id ("open" for OpenChange,
  // OpenCommit and OpenCommitFile), so an id alone does not pick a variant.
  std::string_view id;
  // For the view-setting toggles: the label while the setting is off; `label_when_on` while on.
  std::string_view label;
  // Defaults to Plain. Only DiscardFile, DeleteBranch, ForceDeleteBranch, DiscardHunk, AbortMerge
  // and DropStash set Destructive.
  Mark mark = Mark::Plain;
  // A longer text; only Commit and Amend give one.
  std::string_view description = {};
  // A text parameter when `parameter` is not empty.
  std::string_view parameter = {};
  // Every row that sets `parameter` also sets a placeholder.
  std::string_view placeholder = {};
  // Empty for every operation; every row of kActions sets it.
  std::string_view label_when_on = {};
};

// One table row: the variant type T and one Field per encoded member. The field types are part of
// the row's type, so no two rows need share a type, and the tables are tuples rather than arrays.
template <class T, class... Fs>
struct Variant {
  using Type = T;
  std::string_view name;
  Kind kind;
  ActionText action;
  std::tuple<Fs...> fields;
  // Stays Encoded for every row built by `variant`; only `window_only` sets None.
  Wire wire = Wire::Encoded;

  // Zero for variants without fields, which the externally tagged layout writes as their bare name
  // in a JSON string.
  static constexpr std::size_t kFieldCount = sizeof...(Fs);
};

// T must be given explicitly, while Fs are deduced from the `field` arguments, so the row's type
// records its fields in the order they are passed, which is the order the codecs walk.
template <class T, class... Fs>
constexpr Variant<T, Fs...> variant(std::string_view name, Kind kind, ActionText action,
                                    Fs... fields) {
  // `wire` is not listed in the initialiser, so it keeps its default, Encoded.
  return {name, kind, action, std::tuple<Fs...>(fields...)};
}

// A command of the window's own, known by its label only.
template <class T>
constexpr Variant<T> window_only(std::string_view name, ActionText action) {
  // No fields and Kind::Change. Wire::None makes the codecs pass the row by; StageHunk,
  // UnstageHunk, DiscardHunk and ShowMergeAs are built this way.
  return {name, Kind::Change, action, {}, Wire::None};
}

// Rows must stay in the order of OrdaneOperation's alternatives. `entry_of` reads a row by the
// alternative's index, and the static_assert below checks the order type by type.
inline constexpr auto kOperations = std::make_tuple(
    variant<ShowChanges>("ShowChanges", Kind::Navigation, {"show-changes", "Show changes"}),
    variant<ShowHistory>("ShowHistory", Kind::Navigation, {"show-history", "Show history"}),
    variant<ShowBranches>("ShowBranches", Kind::Navigation,
                          {"show-branches", "Show branches and remotes"}),
    variant<OpenChange>("OpenChange", Kind::Navigation, {"open", "Open diff"},
                        field("area", &OpenChange::area), field("path", &OpenChange::path)),
    variant<OpenCommit>("OpenCommit", Kind::Navigation, {"open", "Open commit"},
                        field("id", &OpenCommit::id)),
    variant<StageAll>("StageAll", Kind::Change, {"stage-all", "Stage all changes"}),
    variant<UnstageAll>("UnstageAll", Kind::Change, {"unstage-all", "Unstage all changes"}),
    variant<StageFile>("StageFile", Kind::Change, {"stage", "Stage file"},
                       field("path", &StageFile::path)),
    variant<UnstageFile>("UnstageFile", Kind::Change, {"unstage", "Unstage file"},
                         field("path", &UnstageFile::path)),
    variant<DiscardFile>("DiscardFile", Kind::Change,
                         {.id = "discard", .label = "Discard file changes", .mark = Mark::Destructive},
                         field("path", &DiscardFile::path)),
    variant<Commit>("Commit", Kind::Change,
                    {.id = "commit",
                     .label = "Commit staged changes",
                     .description = "Create a commit from the currently staged changes",
                     .parameter = "Commit message",
                     .placeholder = "summary"},
                    field("message", &Commit::message)),
    variant<CreateBranch>(
        "CreateBranch", Kind::Change,
        {.id = "create-branch", .label = "Create branch", .parameter = "Branch name", .placeholder = "feature/name"},
        field("name", &CreateBranch::name)),
    variant<CheckoutBranch>("CheckoutBranch", Kind::Change, {"checkout", "Check out branch"},
                            field("name", &CheckoutBranch::name)),
    variant<DeleteBranch>("DeleteBranch", Kind::Change,
                          {.id = "delete", .label = "Delete branch", .mark = Mark::Destructive},
                          field("name", &DeleteBranch::name)),
    variant<ForceDeleteBranch>(
        "ForceDeleteBranch", Kind::Change,
        {.id = "force-delete", .label = "Delete branch even if not merged", .mark = Mark::Destructive},
        field("name", &ForceDeleteBranch::name)),
    variant<SaveStash>("SaveStash", Kind::Change,
                       {.id = "save-stash",
                        .label = "Stash working changes",
                        .parameter = "Stash message",
                        .placeholder = "work in progress"},
                       field("message", &SaveStash::message)),
    variant<ApplyStash>("ApplyStash", Kind::Change, {"apply", "Apply stash"},
                        field("index", &ApplyStash::index)),
    variant<Fetch>("Fetch", Kind::Change, {"fetch", "Fetch remote"}, field("remote", &Fetch::remote)),
    variant<Pull>("Pull", Kind::Change, {"pull", "Pull from remote"}, field("remote", &Pull::remote)),
    variant<Push>("Push", Kind::Change, {"push", "Push to remote"}, field("remote", &Push::remote)),
    variant<Amend>("Amend", Kind::Change,
                   {.id = "amend",
                    .label = "Amend last commit",
                    .description = "Replace the last commit with the staged changes and a new message",
                    .parameter = "Commit message",
                    .placeholder = "summary"},
                   field("message", &Amend::message)),
    window_only<StageHunk>("StageHunk", {"stage-hunk", "Stage hunk"}),
    window_only<UnstageHunk>("UnstageHunk", {"unstage-hunk", "Unstage hunk"}),
    window_only<DiscardHunk>("DiscardHunk", {.id = "discard-hunk", .label = "Discard hunk", .mark = Mark::Destructive}),
    variant<TakeOurs>("TakeOurs", Kind::Change, {"take-ours", "Take ours"}, field("path", &TakeOurs::path)),
    variant<TakeTheirs>("TakeTheirs", Kind::Change, {"take-theirs", "Take theirs"}, field("path", &TakeTheirs::path)),
    variant<MarkResolved>("MarkResolved", Kind::Change, {"mark-resolved", "Mark resolved"},
                          field("path", &MarkResolved::path)),
    variant<ForceMarkResolved>("ForceMarkResolved", Kind::Change,
                               {"force-mark-resolved", "Mark resolved with conflict markers"},
                               field("path", &ForceMarkResolved::path)),
    variant<AbortMerge>("AbortMerge", Kind::Change,
                        {.id = "abort-merge", .label = "Abort merge", .mark = Mark::Destructive}),
    variant<MergeBranch>("MergeBranch", Kind::Change, {"merge", "Merge into current"},
                         field("name", &MergeBranch::name)),
    variant<PopStash>("PopStash", Kind::Change, {"pop", "Pop stash"}, field("index", &PopStash::index)),
    variant<DropStash>("DropStash", Kind::Change, {.id = "drop", .label = "Drop stash", .mark = Mark::Destructive},
                       field("index", &DropStash::index)),
    variant<OpenCommitFile>("OpenCommitFile", Kind::Navigation, {"open", "Open file diff"},
                            field("id", &OpenCommitFile::id), field("path", &OpenCommitFile::path)),
    variant<SearchHistory>("SearchHistory", Kind::Navigation,
                           {.id = "search", .label = "Search history", .parameter = "Search", .placeholder = "text or path:P"},
                           field("text", &SearchHistory::text)),
    window_only<ShowMergeAs>("ShowMergeAs", {"show-merge-as", "Show merge changes"}));

using settings::SetDiffLayout;
using settings::SetHistoryScope;
using settings::SetShowWhitespace;
using settings::SetSyntaxHighlight;
using settings::SetWrapLines;

// The toggles always describe (and carry) the opposite of the current setting.
inline constexpr auto kActions = std::make_tuple(
    variant<SetDiffLayout>("SetDiffLayout", Kind::ViewSetting,
                           {.id = "diff-layout",
                            .label = "Diff layout: side-by-side",
                            .label_when_on = "Diff layout: unified"},
                           field("layout", &SetDiffLayout::layout)),
    variant<SetShowWhitespace>(
        "SetShowWhitespace", Kind::ViewSetting,
        {.id = "show-whitespace", .label = "Show whitespace", .label_when_on = "Hide whitespace"},
        field("on", &SetShowWhitespace::on)),
    variant<SetSyntaxHighlight>("SetSyntaxHighlight", Kind::ViewSetting,
                                {.id = "syntax-highlight",
                                 .label = "Turn on syntax highlighting",
                                 .label_when_on = "Turn off syntax highlighting"},
                                field("on", &SetSyntaxHighlight::on)),
    variant<SetWrapLines>(
        "SetWrapLines", Kind::ViewSetting,
        {.id = "wrap-lines", .label = "Wrap long lines", .label_when_on = "Stop wrapping long lines"},
        field("on", &SetWrapLines::on)),
    variant<SetHistoryScope>("SetHistoryScope", Kind::ViewSetting,
                             {.id = "history-scope",
                              .label = "History: current branch",
                              .label_when_on = "History: all branches"},
                             field("scope", &SetHistoryScope::scope)));

// The table and the variant agree entry for entry.
template <class Table, class Var, std::size_t... I>
constexpr bool matches(std::index_sequence<I...>) {
  // A fold over the indices. It is true only when the lengths agree and, for each I, row I's Type
  // is alternative I. Swapping two rows makes the types at those indices differ, so the result is
  // false.
  return std::tuple_size_v<Table> == std::variant_size_v<Var> &&
         (std::is_same_v<typename std::tuple_element_t<I, Table>::Type,
                         std::variant_alternative_t<I, Var>> &&
          ...);
}
// A row added, dropped or moved without the matching change to OrdaneOperation stops the build
// here rather than misrouting an operation at run time.
static_assert(matches<std::remove_const_t<decltype(kOperations)>, OrdaneOperation>(
    std::make_index_sequence<std::variant_size_v<OrdaneOperation>>{}));
// The same check for kActions against OrdaneAction, the view-setting variant.
static_assert(matches<std::remove_const_t<decltype(kActions)>, OrdaneAction>(
    std::make_index_sequence<std::variant_size_v<OrdaneAction>>{}));

// The table entry of alternative `T`.
template <class T, class Var, const auto& Table>
constexpr const auto& entry_of() {
  // Computed in a constexpr lambda so the index is a constant expression usable as std::get's
  // template argument.
  constexpr std::size_t kIndex = [] {
    std::size_t found = 0;
    // Example: for T = OpenCommit, indices 0 to 3 (ShowChanges, ShowHistory, ShowBranches,
    // OpenChange) fail. Index 4 matches, so `found` becomes 4 and std::get<4> yields the
    // OpenCommit row.
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((std::is_same_v<T, std::variant_alternative_t<I, Var>> ? (found = I, true) : false) || ...);
    }(std::make_index_sequence<std::variant_size_v<Var>>{});
    return found;
  }();
  // Returns a reference into the table itself, whose type depends on T. The static_asserts make
  // the row at T's index the row describing T.
  return std::get<kIndex>(Table);
}

// Binds kOperations to OrdaneOperation; T must be one of its alternatives.
template <class T>
constexpr const auto& operation_entry() {
  return entry_of<T, OrdaneOperation, kOperations>();
}
// Binds kActions to OrdaneAction, for the view-setting types.
template <class T>
constexpr const auto& action_entry() {
  return entry_of<T, OrdaneAction, kActions>();
}

// Calls `f` with the table entry of the alternative `value` holds.
template <const auto& Table, class Var, class F>
decltype(auto) with_entry(const Var& value, F&& f) {
  // std::visit instantiates the lambda for each alternative, so `f` receives the statically typed
  // row along with the value. `f` must therefore accept every row type and return one common type
  // across all alternatives, as std::visit requires.
  return std::visit(
      [&](const auto& alternative) -> decltype(auto) {
        using T = std::decay_t<decltype(alternative)>;
        // `decltype(auto)` here and on `with_entry` passes `f`'s result through unchanged,
        // references included.
        return f(entry_of<T, Var, Table>(), alternative);
      },
      value);
}

}  // namespace ordane::actions::table
