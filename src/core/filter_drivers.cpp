// The driver filter. Sections: the drivers as configured, the long-running protocol, running a
// driver, the libgit2 filter (check, stream, clean-up), registration.
#include "core/filter_drivers.hpp"

#include <git2/sys/filter.h>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "core/child_process.hpp"
#include "core/error.hpp"
#include "core/git.hpp"

namespace ordane::git {

namespace {

// ---- The drivers as configured ----------------------------------------------------------------

std::optional<std::string> config_text(git_config* config, const std::string& name) {
  Buf value;
  // Any negative return, not only a missing key, reads as absent, so a setting that cannot be read
  // counts as unset.
  if (git_config_get_string_buf(&value, config, name.c_str()) < 0) return std::nullopt;
  return std::string(value.view());
}

// Clean is the way into the object database (GIT_FILTER_TO_ODB in check), Smudge the way out;
// direction_name also picks the configuration key and the protocol command.
enum class Direction : std::uint8_t { Clean, Smudge };

// One file's driver: what its `filter` attribute names and what the configuration says of it.
struct Driver {
  std::string name;
  // check resets empty strings to nothing, so a set value is never empty; run_driver tries process
  // before command.
  std::optional<std::string> process;
  std::optional<std::string> command;  // clean or smudge, as the direction asks
  bool required = false;
  Direction direction = Direction::Clean;
  // path is the file's path as the filter source gives it, empty when it gives none; workdir is
  // the work tree, or the repository folder when there is none, and children run there.
  std::string path;
  std::string workdir;
};

std::string_view direction_name(Direction direction) { return direction == Direction::Clean ? "clean" : "smudge"; }

// For path "a.bin", Smudge, name "lfs" and why "exit 1", this gives "a.bin: smudge filter 'lfs'
// failed: exit 1"; an empty why leaves off the colon.
std::string driver_failed(const Driver& driver, std::string_view why) {
  std::string text = driver.path + ": " + std::string(direction_name(driver.direction)) + " filter '" + driver.name +
                     "' failed";
  if (!why.empty()) text += ": " + std::string(why);
  return text;
}

// The last line a failing child wrote: its own reason.
std::string last_line(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  // Trailing line ends are already gone, so "x\ny\n" gives "y"; a text with no newline comes back
  // whole.
  const std::size_t start = text.rfind('\n');
  return std::string(start == std::string_view::npos ? text : text.substr(start + 1));
}

// ---- The long-running protocol ----------------------------------------------------------------

constexpr std::size_t kMaxPacketData = 65516;

// One filter.NAME.process child, spoken to in pkt-lines: the handshake once, then a request per
// file.
class LongRunning {
 public:
  // The process is handed out only after its handshake succeeded; otherwise the error of the step
  // that failed is returned.
  static Result<std::unique_ptr<LongRunning>> start(const std::string& command, const std::string& workdir) {
    child::Request request;
    request.argv = {"/bin/sh", "-c", command};
    request.cwd = workdir;
    auto started = child::Conversation::start(request);
    if (!started) return fail(std::move(started.error()));
    auto process = std::unique_ptr<LongRunning>(new LongRunning(std::move(*started)));
    if (auto greeted = process->handshake(); !greeted) return fail(std::move(greeted.error()));
    return process;
  }

  // capabilities_ holds the names the process announced: "capability=clean\n" is stored as
  // "clean".
  bool can(Direction direction) const { return capabilities_.contains(std::string(direction_name(direction))); }
  bool alive() const { return alive_; }

  // Request: command, pathname, flush, content packets, flush. Reply: a status list, content
  // packets up to a flush, then a second status list. An I/O failure or "abort" marks the process
  // dead; any other refusal keeps it for the next file.
  Result<std::string> filter(Direction direction, const std::string& path, std::string_view content) {
    if (!alive_) return fail(std::string("the filter process has ended"));
    // The && chain stops at the first write that fails.
    const bool sent = text("command=" + std::string(direction_name(direction)) + "\n") &&
                      text("pathname=" + path + "\n") && flush() && data(content) && flush();
    if (!sent) return lost();
    auto status = read_status();
    if (!status) return lost();
    if (*status == "abort") {
      alive_ = false;
      return fail(std::string("the filter process gave up"));
    }
    // A list with no status line reads as empty and also fails here, with nothing after "=".
    if (*status != "success") return fail("the filter process answered status=" + *status);
    std::string out;
    std::string packet;
    bool end = false;
    while (true) {
      if (!read_packet(packet, end)) return lost();
      if (end) break;
      out += packet;
    }
    // A status after the content overrides the first one; an empty list keeps it.
    auto final_status = read_status();
    if (!final_status) return lost();
    if (!final_status->empty() && *final_status != "success") {
      return fail("the filter process answered status=" + *final_status);
    }
    return out;
  }

  // The finish result is dropped: this runs from Session's destructor, where there is no one to
  // report it to.
  void finish() { (void)conversation_.finish(); }

 private:
  // Private, so only start builds one, and every object has been through the handshake.
  explicit LongRunning(child::Conversation conversation) : conversation_(std::move(conversation)) {}

  // The client sends its welcome and version=2 and then a flush. The server must answer
  // git-filter-server and a list holding version=2 up to a flush. Then the client offers clean and
  // smudge, and the server lists the capabilities it takes.
  Status handshake() {
    if (!text("git-filter-client\n") || !text("version=2\n") || !flush()) return lost_status();
    std::string packet;
    bool end = false;
    if (!read_packet(packet, end) || packet != "git-filter-server\n") return fail(std::string("the filter process is not a git filter"));
    bool version_2 = false;
    while (read_packet(packet, end) && !end) version_2 = version_2 || packet == "version=2\n";
    if (!end || !version_2) return fail(std::string("the filter process does not speak version 2"));
    if (!text("capability=clean\n") || !text("capability=smudge\n") || !flush()) return lost_status();
    while (read_packet(packet, end) && !end) {
      // "capability=" is 11 characters and the last one dropped is the newline:
      // "capability=smudge\n" (18 bytes) gives substr(11, 6), "smudge".
      if (packet.starts_with("capability=")) capabilities_.insert(packet.substr(11, packet.size() - 12));
    }
    if (!end) return lost_status();
    return {};
  }

  // Once dead, the process fails every later file at once, through alive().
  std::unexpected<Error> lost() {
    alive_ = false;
    return fail(std::string("the filter process stopped answering"));
  }
  Status lost_status() { return lost(); }

  // The header is the payload length plus 4 in four lower-case hex digits: "version=2\n" (10
  // bytes) gets "000e". snprintf writes a terminator into the fifth byte, which is not sent.
  bool packet(std::string_view payload) {
    char header[5];
    std::snprintf(header, sizeof header, "%04zx", payload.size() + 4);
    return conversation_.write(std::string_view(header, 4)) && conversation_.write(payload);
  }
  bool text(const std::string& line) { return packet(line); }
  // A length of zero is the flush packet that ends a list or the content.
  bool flush() { return conversation_.write("0000"); }
  bool data(std::string_view content) {
    while (!content.empty()) {
      // No payload is larger than kMaxPacketData: 70000 bytes go as 65516 and 4484. Empty content
      // sends no packet, and only the flush after it marks the end.
      const std::size_t size = std::min(content.size(), kMaxPacketData);
      if (!packet(content.substr(0, size))) return false;
      content.remove_prefix(size);
    }
    return true;
  }

  // One packet; `end` says it was a flush.
  bool read_packet(std::string& into, bool& end) {
    char header[4];
    // Only the digits 0-9 and a-f are accepted, so an upper-case header fails.
    if (!conversation_.read(header, 4)) return false;
    std::size_t length = 0;
    for (const char c : header) {
      const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (digit < 0) return false;
      length = length * 16 + static_cast<std::size_t>(digit);
    }
    end = length == 0;
    into.clear();
    if (end) return true;
    // Lengths 1 to 3 and lengths over the largest packet fail; length 4 is an empty payload.
    if (length < 4 || length > kMaxPacketData + 4) return false;
    into.resize(length - 4);
    return conversation_.read(into.data(), into.size());
  }

  // The status of a list of "key=value" lines up to a flush; empty when it named none.
  std::optional<std::string> read_status() {
    // The last status= line wins; nullopt means only a failed read, never a missing status.
    std::string status;
    std::string packet;
    bool end = false;
    while (true) {
      if (!read_packet(packet, end)) return std::nullopt;
      if (end) return status;
      if (!packet.empty() && packet.back() == '\n') packet.pop_back();
      if (packet.starts_with("status=")) status = packet.substr(7);
    }
  }

  child::Conversation conversation_;
  std::set<std::string> capabilities_;
  // Cleared when the process stopped answering or aborted, and never set again.
  bool alive_ = true;
};

// The processes of the current operation, by command and work tree.
struct Session {
  // Keyed by process command and work tree, so the same driver in two work trees gets two
  // processes; the destructor finishes each one.
  std::map<std::pair<std::string, std::string>, std::unique_ptr<LongRunning>> processes;
  ~Session() {
    for (auto& [key, process] : processes) {
      if (process) process->finish();
    }
  }
};
// Set only by the outermost FilterProcesses on this thread; while it is null, each file runs in a
// session of its own.
thread_local Session* current_session = nullptr;

// ---- Running a driver -------------------------------------------------------------------------

Result<std::string> run_command(const Driver& driver, std::string_view content) {
  // "%f" is the path, quoted for the shell: a file's name never becomes part of the command.
  std::string command;
  // Only reached when command is set. "%f" becomes the quoted path and "%%" becomes "%", so "lfs
  // %%f" gives "lfs %f".
  const std::string& configured = *driver.command;
  for (std::size_t i = 0; i < configured.size(); ++i) {
    // A lone trailing "%", or a "%" before any other character, is copied as is.
    if (configured[i] == '%' && i + 1 < configured.size()) {
      if (configured[i + 1] == 'f') {
        command += child::shell_quoted(driver.path);
        ++i;
        continue;
      }
      if (configured[i + 1] == '%') {
        command += '%';
        ++i;
        continue;
      }
    }
    command += configured[i];
  }
  child::Request request;
  request.argv = {"/bin/sh", "-c", command};
  request.cwd = driver.workdir;
  request.input = std::string(content);
  // The content goes to the child's standard input; output is capped at 4 GiB (4 << 30).
  request.output_cap = std::size_t{4} << 30;
  auto finished = child::run(request);
  if (!finished) return fail(driver_failed(driver, finished.error().outermost()));
  // On a non-zero exit, the last line the child wrote to standard error is the reason.
  if (finished->exit_status != 0) return fail(driver_failed(driver, last_line(finished->err)));
  return std::move(finished->out);
}

Result<std::string> run_process(const Driver& driver, std::string_view content) {
  std::optional<Session> own;
  Session* session = current_session;
  // Without a current session, `own` lives until this function returns, and its destructor then
  // finishes the process started for this one file.
  if (session == nullptr) session = &own.emplace();
  // operator[] inserts an empty slot. A failed start leaves it empty, so the next file tries
  // again; a process that died stays in its slot and fails at the alive() check.
  auto& slot = session->processes[{*driver.process, driver.workdir}];
  if (!slot) {
    auto started = LongRunning::start(*driver.process, driver.workdir);
    if (!started) return fail(driver_failed(driver, started.error().outermost()));
    slot = std::move(*started);
  }
  if (!slot->alive()) return fail(driver_failed(driver, "the filter process has ended"));
  if (!slot->can(driver.direction)) {
    return fail(driver_failed(driver, "the filter process cannot " + std::string(direction_name(driver.direction))));
  }
  auto filtered = slot->filter(driver.direction, driver.path, content);
  if (!filtered) return fail(driver_failed(driver, filtered.error().outermost()));
  return filtered;
}

// ---- The libgit2 filter -----------------------------------------------------------------------

int check(git_filter*, void** payload, const git_filter_source* source, const char** values) {
  // values[0] is the file's `filter` attribute: only a string value (filter=NAME) engages a
  // driver, and GIT_PASSTHROUGH tells libgit2 to skip this filter for the file.
  if (values == nullptr || git_attr_value(values[0]) != GIT_ATTR_VALUE_STRING) return GIT_PASSTHROUGH;
  git_repository* repository = git_filter_source_repo(source);
  if (repository == nullptr) return GIT_PASSTHROUGH;
  git_config* raw = nullptr;
  if (git_repository_config_snapshot(&raw, repository) < 0) return GIT_PASSTHROUGH;
  const Config config(raw);
  auto driver = std::make_unique<Driver>();
  driver->name = values[0];
  const std::string prefix = "filter." + driver->name + ".";
  driver->direction = git_filter_source_mode(source) == GIT_FILTER_TO_ODB ? Direction::Clean : Direction::Smudge;
  driver->process = config_text(config.get(), prefix + "process");
  driver->command = config_text(config.get(), prefix + std::string(direction_name(driver->direction)));
  int required = 0;
  // Required only when the key reads as a boolean and is true; a missing or unparsable key means
  // not required.
  driver->required = git_config_get_bool(&required, config.get(), (prefix + "required").c_str()) == 0 && required != 0;
  if (driver->process && driver->process->empty()) driver->process.reset();
  if (driver->command && driver->command->empty()) driver->command.reset();
  // A required driver with nothing to run keeps the filter, so run_driver reports "no clean
  // command is set" and stream_close fails the operation.
  if (!driver->process && !driver->command) {
    // A required driver with nothing to run cannot do what it promises.
    if (!driver->required) return GIT_PASSTHROUGH;
  }
  const char* path = git_filter_source_path(source);
  driver->path = path != nullptr ? path : "";
  const char* workdir = git_repository_workdir(repository);
  driver->workdir = workdir != nullptr ? workdir : git_repository_path(repository);
  *payload = driver.release();
  return 0;
}

void cleanup(git_filter*, void* payload) { delete static_cast<Driver*>(payload); }

// Holds a file's content until it is whole, then runs the driver and hands on what it gave.
struct DriverStream {
  // The casts in stream_write, stream_close and stream_free rely on base being the first member.
  git_writestream base;
  // Borrowed from the check payload, which libgit2 holds until cleanup.
  const Driver* driver;
  git_writestream* next;
  std::string content;
};

Result<std::string> run_driver(const Driver& driver, std::string_view content) {
  if (driver.process) return run_process(driver, content);
  if (driver.command) return run_command(driver, content);
  return fail(driver_failed(driver, "no " + std::string(direction_name(driver.direction)) + " command is set"));
}

int stream_write(git_writestream* stream, const char* buffer, size_t length) {
  // The whole file is gathered in memory; the driver runs only at close.
  reinterpret_cast<DriverStream*>(stream)->content.append(buffer, length);
  return 0;
}

int stream_close(git_writestream* stream) {
  auto* self = reinterpret_cast<DriverStream*>(stream);
  auto filtered = run_driver(*self->driver, self->content);
  // Without required=true a failing driver lets the content through as it is, as git does.
  if (!filtered && self->driver->required) {
    git_error_set_str(GIT_ERROR_FILTER, filtered.error().outermost().c_str());
    return GIT_EUSER;
  }
  const std::string& out = filtered ? *filtered : self->content;
  // Empty output writes nothing, but the next stream is still closed.
  if (!out.empty()) {
    if (const int rc = self->next->write(self->next, out.data(), out.size()); rc < 0) return rc;
  }
  return self->next->close(self->next);
}

void stream_free(git_writestream* stream) { delete reinterpret_cast<DriverStream*>(stream); }

int make_stream(git_writestream** out, git_filter*, void** payload, const git_filter_source*, git_writestream* next) {
  // The initialiser order follows git_writestream's fields: write, close, free.
  auto* stream = new DriverStream{{stream_write, stream_close, stream_free}, static_cast<Driver*>(*payload), next, {}};
  *out = &stream->base;
  return 0;
}

// ---- Registration -----------------------------------------------------------------------------

git_filter driver_filter() {
  git_filter filter{};
  git_filter_init(&filter, GIT_FILTER_VERSION);
  // libgit2 looks up this attribute for each file and passes its value to check as values[0].
  filter.attributes = "filter";
  filter.check = check;
  filter.stream = make_stream;
  filter.cleanup = cleanup;
  return filter;
}

}  // namespace

void register_filter_drivers() {
  static std::once_flag once;
  // A static local, so the filter outlives every use libgit2 makes of the pointer it keeps.
  static git_filter filter = driver_filter();
  // call_once keeps a second registration under the same name from being tried; the result of the
  // one attempt is dropped.
  std::call_once(once, [] { (void)git_filter_register("ordane-driver", &filter, GIT_FILTER_DRIVER_PRIORITY); });
}

bool filter_drivers_configured(git_config* config) {
  git_config_iterator* raw = nullptr;
  if (git_config_iterator_glob_new(&raw, config, R"(^filter\..*\.(clean|smudge|process|required)$)") < 0) {
    return true;  // unreadable: let libgit2 decide
  }
  const ConfigIterator entries(raw);
  git_config_entry* entry = nullptr;
  // True when at least one matching entry exists; a failure of git_config_next reads as none.
  return git_config_next(&entry, entries.get()) == 0;
}

bool filter_driver_applies(git_repository* repository, git_config* config, const char* path) {
  const char* value = nullptr;
  // A failed attribute lookup answers true, so callers take the filtering path.
  if (git_attr_get(&value, repository, GIT_ATTR_CHECK_FILE_THEN_INDEX, path, "filter") < 0) return true;
  if (git_attr_value(value) != GIT_ATTR_VALUE_STRING) return false;
  const std::string prefix = std::string("filter.") + value + ".";
  // Only clean, process or required make the driver count here, so a driver set up with smudge
  // alone answers false.
  for (const char* key : {"clean", "process", "required"}) {
    if (config_text(config, prefix + key)) return true;
  }
  return false;
}

// Only the first FilterProcesses on a thread owns the session; nested ones leave it alone and do
// nothing when they end.
FilterProcesses::FilterProcesses() : outermost_(current_session == nullptr) {
  if (outermost_) current_session = new Session();
}

FilterProcesses::~FilterProcesses() {
  if (!outermost_) return;
  // Deleting the session finishes every long-running process it kept, through Session's
  // destructor.
  delete current_session;
  current_session = nullptr;
}

}  // namespace ordane::git
