#include "actions/shell.hpp"

#include <fmt/format.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "actions/dispatch.hpp"
#include "actions/resources.hpp"
#include "actions/vocabulary.hpp"
#include "framework/actions/executor.hpp"

namespace ordane::actions {

namespace {

using nlohmann::ordered_json;
using norv_actions::resource::ActionSpec;
using norv_actions::resource::Resource;
namespace lifecycle = norv_actions::lifecycle;

// Who asks, as the window's own controls name themselves to the framework.
constexpr std::string_view kSource = "org.norv.Git";
constexpr std::string_view kCommitFilePrefix = "ordane.commit-file:";
// How often a running remote operation is polled, and its progress line redrawn.
constexpr auto kPollInterval = std::chrono::milliseconds(50);
constexpr std::string_view kSpinner = "|/-\\";

ordered_json spec_json(const ActionSpec& action) {
  ordered_json out = ordered_json::object();
  out["id"] = action.id();
  out["label"] = action.label();
  out["kind"] = norv_actions::action::kind_name(action.kind());
  out["destructive"] = action.is_destructive();
  if (const auto& parameter = action.parameter()) {
    out["parameter"] = ordered_json{{"label", parameter->label}, {"placeholder", parameter->placeholder}};
  } else {
    out["parameter"] = nullptr;
  }
  return out;
}

ordered_json resource_json(const Resource& resource) {
  ordered_json out = ordered_json::object();
  out["id"] = resource.id();
  out["kind"] = resource.kind();
  out["label"] = resource.label();
  out["actions"] = ordered_json::array();
  for (const ActionSpec& action : resource.actions()) out["actions"].push_back(spec_json(action));
  out["children"] = ordered_json::array();
  for (const Resource& child : resource.children()) out["children"].push_back(resource_json(child));
  return out;
}

// The progress line of a remote operation on a terminal: its text and a turning bar, redrawn
// in place and wiped when the operation ends.
class ProgressLine {
 public:
  explicit ProgressLine(Progress progress) : out_(progress.out) {}
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine() { clear(); }

  void running(std::string text) { text_ = std::move(text); }
  void tick() {
    if (out_ == nullptr || text_.empty()) return;
    std::fprintf(out_, "\r%s %c", text_.c_str(), kSpinner[frame_++ % kSpinner.size()]);
    std::fflush(out_);
    shown_ = true;
  }
  void clear() {
    if (out_ == nullptr || !shown_) return;
    std::fputs("\r\033[K", out_);
    std::fflush(out_);
    shown_ = false;
  }

 private:
  std::FILE* out_;
  std::string text_;
  std::size_t frame_ = 0;
  bool shown_ = false;
};

// Polls the lifecycle until the operation ends. Every remote operation ends by itself: its
// transports bound every wait, and a worker thread that stops without a word is reported as a
// failure.
CommandOutcome follow(norv_actions::registry::ActionRegistry& registry, const lifecycle::LifecycleId& id,
                      Progress progress) {
  ProgressLine line(progress);
  for (;;) {
    const lifecycle::LifecyclePoll poll = registry.poll(id);
    if (const auto* running = std::get_if<lifecycle::PollRunning>(&poll)) line.running(running->text);
    if (std::holds_alternative<lifecycle::PollCompleted>(poll)) return CommandOutcome::done();
    if (const auto* failed = std::get_if<lifecycle::PollFailed>(&poll)) {
      return CommandOutcome::failed(failed->message);
    }
    line.tick();
    std::this_thread::sleep_for(kPollInterval);
  }
}

}  // namespace

std::string resources_json(const std::vector<Resource>& tree) {
  ordered_json out = ordered_json::array();
  for (const Resource& resource : tree) out.push_back(resource_json(resource));
  // Paths and names come from the repository and need not be UTF-8.
  return out.dump(2, ' ', false, ordered_json::error_handler_t::replace);
}

CommandOutcome list_actions(const model::AppModel& model,
                            const std::shared_ptr<settings::DocOwner>& document, std::FILE* out) {
  const std::string text = resources_json(resource_tree_of(model, document)) + "\n";
  if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fflush(out) != 0) {
    return CommandOutcome::failed("could not write the actions to standard output");
  }
  return CommandOutcome::done();
}

CommandOutcome invoke_action(model::AppModel& model, const std::shared_ptr<settings::DocOwner>& document,
                             std::string_view target, const std::optional<std::string>& value,
                             Progress progress) {
  // No resource or action id contains a "/": names inside ids are written in hexadecimal.
  const std::size_t slash = target.rfind('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == target.size()) {
    return CommandOutcome::usage(fmt::format("'{}' is not RESOURCE_ID/ACTION_ID", target));
  }
  const std::string_view resource_id = target.substr(0, slash);
  const std::string_view action_id = target.substr(slash + 1);

  // A commit's files are known once its changes are read: a script naming one has them read
  // first, as the window does when the commit is selected.
  if (resource_id.starts_with(kCommitFilePrefix)) {
    const std::string_view rest = resource_id.substr(kCommitFilePrefix.size());
    const std::string id(rest.substr(0, rest.find(':')));
    (void)model.apply(model::command::OpenCommit{id});
    model.finish_history();
  }

  norv_actions::registry::ActionRegistry registry;
  if (auto registered = register_action_types(registry); !registered) {
    return CommandOutcome::failed(registered.error().message);
  }
  OperationDispatcher dispatcher(model);
  registry.add_operation_handler(dispatcher);
  add_resource_provider(registry, model, [document] { return document; });

  // A wrong id is the caller's mistake, told apart from an action that ran and failed.
  const Resource* resource = nullptr;
  const std::vector<Resource> tree = registry.resources();
  for (const Resource& top : tree) {
    if ((resource = top.find(resource_id)) != nullptr) break;
  }
  if (resource == nullptr) return CommandOutcome::usage(fmt::format("unknown resource '{}'", resource_id));
  const ActionSpec* action = resource->find_action(action_id);
  if (action == nullptr) {
    return CommandOutcome::usage(fmt::format("resource '{}' has no action '{}'", resource_id, action_id));
  }
  if (value && !action->parameter()) {
    return CommandOutcome::usage(fmt::format("action '{}' takes no value", action_id));
  }

  auto context = norv_actions::context::ActionContext::from_source(std::string(kSource));
  context.document = document;
  const auto args = value ? norv_actions::params::ActionArgs::with_text(*value) : norv_actions::params::ActionArgs{};
  const auto dispatched = norv_actions::executor::invoke(registry, context, resource_id, action_id, args);
  if (!dispatched) return CommandOutcome::failed(dispatched.error().message);
  if (dispatched->kind == norv_actions::executor::Dispatched::Kind::Started && dispatched->lifecycle) {
    return follow(registry, *dispatched->lifecycle, progress);
  }
  return CommandOutcome::done();
}

}  // namespace ordane::actions
