// The real window on a virtual X server: found by its title, clicked and typed into with
// xdotool, and looked at with xwd.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A child process in its own process group, stopped when the object goes.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env,
        const fs::path& log) {
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, 1);
      dup2(fd, 2);
      for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { stop(); }

  bool running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    return true;
  }

  void stop() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGTERM);
    for (int i = 0; i < 50 && running(); ++i) std::this_thread::sleep_for(100ms);
    if (pid_ > 0) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

 private:
  pid_t pid_ = -1;
};

// Xvfb on the first free display number from 90.
class VirtualDisplay {
 public:
  explicit VirtualDisplay(const fs::path& dir) {
    for (int n = 90; n < 190 && !server_; ++n) {
      if (fs::exists("/tmp/.X" + std::to_string(n) + "-lock") ||
          fs::exists("/tmp/.X11-unix/X" + std::to_string(n))) {
        continue;
      }
      auto server = std::make_unique<Child>(
          std::vector<std::string>{"Xvfb", ":" + std::to_string(n), "-screen", "0", "1280x1024x24",
                                   "-nolisten", "tcp", "-noreset"},
          std::vector<std::pair<std::string, std::string>>{}, dir / ("xvfb-" + std::to_string(n) + ".log"));
      const fs::path socket = "/tmp/.X11-unix/X" + std::to_string(n);
      for (int i = 0; i < 100 && server->running() && !fs::exists(socket); ++i) std::this_thread::sleep_for(100ms);
      if (server->running() && fs::exists(socket)) {
        name_ = ":" + std::to_string(n);
        server_ = std::move(server);
      }
    }
  }
  const std::string& name() const { return name_; }
  bool ok() const { return server_ != nullptr; }

 private:
  std::unique_ptr<Child> server_;
  std::string name_;
};

struct Rgb {
  int r, g, b;
};

// A window image read from xwd's output (ZPixmap, 24 or 32 bits per pixel).
class XwdImage {
 public:
  explicit XwdImage(const std::string& bytes) {
    const auto card = [&](std::size_t i) {
      const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + 4 * i;
      return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
             static_cast<std::uint32_t>(p[2]) << 8 | p[3];
    };
    if (bytes.size() < 100) return;
    const std::uint32_t header_size = card(0);
    width_ = static_cast<int>(card(4));
    height_ = static_cast<int>(card(5));
    byte_order_ = card(7);
    bits_per_pixel_ = card(11);
    bytes_per_line_ = card(12);
    masks_[0] = card(14);
    masks_[1] = card(15);
    masks_[2] = card(16);
    const std::uint32_t colours = card(19);
    offset_ = header_size + colours * 12;
    if (bits_per_pixel_ != 32 || bytes.size() < offset_ + std::size_t{bytes_per_line_} * height_) {
      width_ = height_ = 0;
      return;
    }
    data_ = bytes;
  }
  int width() const { return width_; }
  int height() const { return height_; }
  Rgb at(int x, int y) const {
    const auto* p = reinterpret_cast<const unsigned char*>(data_.data()) + offset_ +
                    std::size_t{bytes_per_line_} * y + 4 * x;
    const std::uint32_t v = byte_order_ == 0
                                ? (p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24)
                                : (static_cast<std::uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
    const auto channel = [v](std::uint32_t mask) {
      int shift = 0;
      while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++shift;
      }
      return static_cast<int>((v >> shift) & 0xff);
    };
    return {channel(masks_[0]), channel(masks_[1]), channel(masks_[2])};
  }
  // Pixels in [x0, x1) × [y0, y1) brighter than `level` in every channel.
  int bright(int x0, int y0, int x1, int y1, int level) const {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        const Rgb c = at(x, y);
        if (c.r > level && c.g > level && c.b > level) ++n;
      }
    }
    return n;
  }

 private:
  std::string data_;
  int width_ = 0, height_ = 0;
  std::uint32_t byte_order_ = 0, bits_per_pixel_ = 0, bytes_per_line_ = 0, offset_ = 0;
  std::uint32_t masks_[3] = {};
};

class Window : public ::testing::Test {
 protected:
  ordane::test::CommandResult x(const std::vector<std::string>& argv) {
    ordane::test::RunOptions options;
    options.env = {{"DISPLAY", display->name()}};
    options.timeout = 20s;
    return ordane::test::run(argv, options);
  }

  XwdImage shot(const std::string& window) {
    const fs::path file = dir.path() / "shot.xwd";
    const auto result = x({"xwd", "-id", window, "-silent", "-out", file.string()});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return XwdImage(ordane::test::read_file(file));
  }

  void click(const std::string& window, int x_pos, int y_pos) {
    ASSERT_EQ(x({"xdotool", "mousemove", "--window", window, "--sync", std::to_string(x_pos), std::to_string(y_pos)}).exit_code, 0);
    ASSERT_EQ(x({"xdotool", "click", "1"}).exit_code, 0);
  }

  // Waits until `ready` holds for a fresh screenshot (the window redraws asynchronously).
  template <class Ready>
  XwdImage shot_when(const std::string& window, Ready ready) {
    XwdImage image = shot(window);
    for (int i = 0; i < 50 && !ready(image); ++i) {
      std::this_thread::sleep_for(100ms);
      image = shot(window);
    }
    return image;
  }

  // Each test's own settings: the window remembers its size there.
  fs::path config() const { return dir.path() / "config"; }

  ordane::test::TempDir dir;
  std::unique_ptr<VirtualDisplay> display = std::make_unique<VirtualDisplay>(dir.path());
};

// Colours of the dark theme the probes look for.
constexpr Rgb kBackground{0x16, 0x18, 0x1d};
constexpr Rgb kSurface{0x1e, 0x21, 0x28};

bool near(Rgb a, Rgb b) { return std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2; }

TEST_F(Window, StartPageOpensTheTypedRepository) {
  ASSERT_TRUE(display->ok()) << "no Xvfb display could be started";
  ordane::test::GitRepo repo;
  repo.write("notes.txt", "hello\n");
  repo.commit_all("first");
  repo.write("notes.txt", "hello again\n");
  // ORDANE_REPO names a folder outside any repository: the window opens on the start page.
  const fs::path nowhere = dir.path() / "nowhere";
  fs::create_directories(nowhere);
  Child app({(ordane::test::build_dir() / "src/app/ordane").string()},
            {{"DISPLAY", display->name()}, {"QT_QPA_PLATFORM", "xcb"}, {"XDG_CONFIG_HOME", config().string()}, {"ORDANE_REPO", nowhere.string()}},
            dir.path() / "ordane.log");

  const auto found = x({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Ordane$"});
  ASSERT_EQ(found.exit_code, 0) << ordane::test::read_file(dir.path() / "ordane.log");
  const std::string window = found.out.substr(0, found.out.find('\n'));
  ASSERT_FALSE(window.empty());
  EXPECT_EQ(x({"xdotool", "getwindowname", window}).out, "Ordane\n");
  // The class the launcher entry's StartupWMClass names.
  EXPECT_EQ(x({"xprop", "-id", window, "WM_CLASS"}).out, "WM_CLASS(STRING) = \"ordane\", \"ordane\"\n");

  // The start page has no header: the top left corner is the window background.
  const auto start = shot_when(window, [](const XwdImage& i) { return i.width() == 1280; });
  ASSERT_EQ(start.width(), 1280);
  ASSERT_EQ(start.height(), 800);
  EXPECT_TRUE(near(start.at(5, 5), kBackground));

  // The path input of a 1280 × 800 start page spans (380, 374)–(798, 414).
  click(window, 500, 394);
  ASSERT_EQ(x({"xdotool", "key", "ctrl+a"}).exit_code, 0);
  ASSERT_EQ(x({"xdotool", "type", "--delay", "5", repo.path().string()}).exit_code, 0);
  ASSERT_EQ(x({"xdotool", "key", "Return"}).exit_code, 0);

  // The repository's window: the header across the top, the changes sidebar at the left
  // beside the diff area.
  const auto opened = shot_when(window, [](const XwdImage& i) { return near(i.at(5, 5), kSurface); });
  EXPECT_TRUE(near(opened.at(5, 5), kSurface)) << ordane::test::read_file(dir.path() / "ordane.log");
  EXPECT_TRUE(near(opened.at(150, 500), kSurface)) << "the changes panel";
  EXPECT_TRUE(near(opened.at(800, 500), kBackground)) << "the diff area";
  EXPECT_GT(opened.bright(0, 56, 320, 120, 150), 20) << "the changed file's row has text";
  EXPECT_TRUE(app.running());
}

}  // namespace

// A repository with one changed file, opened in the real window.
class RepositoryWindow : public Window {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display->ok()) << "no Xvfb display could be started";
    prepare_repository();
    window = start("ordane.log");
    ASSERT_FALSE(window.empty()) << ordane::test::read_file(dir.path() / "ordane.log");
    // Drawn: the header's surface across the top.
    shot_when(window, [](const XwdImage& i) { return i.width() == 1280 && near(i.at(5, 5), kSurface); });
    // No window manager runs: give the window the keyboard directly.
    ASSERT_EQ(x({"xdotool", "windowfocus", "--sync", window}).exit_code, 0);
  }

  // What the repository holds when the window opens: one changed file.
  virtual void prepare_repository() {
    repo.write("notes.txt", "hello\n");
    repo.commit_all("first");
    repo.write("notes.txt", "hello again\n");
  }

  // Starts the program on the repository, logging to `log`; returns its window, or "" when
  // none showed.
  std::string start(const std::string& log) {
    app = std::make_unique<Child>(std::vector<std::string>{(ordane::test::build_dir() / "src/app/ordane").string()},
                                  std::vector<std::pair<std::string, std::string>>{
                                      {"DISPLAY", display->name()}, {"QT_QPA_PLATFORM", "xcb"},
                                      {"XDG_CONFIG_HOME", config().string()}, {"ORDANE_REPO", repo.path().string()}},
                                  dir.path() / log);
    const auto found = x({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Ordane$"});
    if (found.exit_code != 0) return "";
    return found.out.substr(0, found.out.find('\n'));
  }

  void keys(const std::vector<std::string>& names) {
    for (const std::string& k : names) ASSERT_EQ(x({"xdotool", "key", k}).exit_code, 0) << k;
  }
  void type(const std::string& text) {
    ASSERT_EQ(x({"xdotool", "type", "--delay", "5", text}).exit_code, 0);
  }
  // Waits for git to report `expected` (the window works between events).
  std::string git_until(const std::vector<std::string>& args, const std::string& expected) {
    std::string out;
    for (int i = 0; i < 100; ++i) {
      out = repo.git(args);
      if (out == expected) break;
      std::this_thread::sleep_for(100ms);
    }
    return out;
  }

  ordane::test::GitRepo repo;
  std::unique_ptr<Child> app;
  std::string window;
};

TEST_F(RepositoryWindow, PointerStagesAndTypingCommits) {
  // At 1280 × 800 the unstaged file's "+" sits at (292, 151)–(312, 171) and the message box
  // at (8, 690)–(312, 744).
  click(window, 302, 161);
  EXPECT_EQ(git_until({"diff", "--cached", "--name-only"}, "notes.txt\n"), "notes.txt\n");
  click(window, 160, 717);
  type("Commit from the window");
  keys({"Return"});
  EXPECT_EQ(git_until({"log", "-1", "--format=%s"}, "Commit from the window\n"), "Commit from the window\n")
      << ordane::test::read_file(dir.path() / "ordane.log");
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "");
  EXPECT_TRUE(app->running());
}

TEST_F(RepositoryWindow, KeyboardAloneStagesAndCommits) {
  // The ring runs through the header (three tabs, the two diff controls), then the sidebar:
  // stage all, the file's row, its "+".
  keys(std::vector<std::string>(8, "Tab"));
  keys({"space"});
  EXPECT_EQ(git_until({"diff", "--cached", "--name-only"}, "notes.txt\n"), "notes.txt\n");
  // The ringed "+" went with the staging; the ring starts again: the header's five, then
  // unstage all, the staged row, its "−", and the message box, which takes the keyboard. Keys
  // that are shortcuts elsewhere ("d", "1", "2", "3") are typed into it.
  keys(std::vector<std::string>(9, "Tab"));
  type("d2 Fix 13");
  keys({"ctrl+Return"});
  EXPECT_EQ(git_until({"log", "-1", "--format=%B"}, "d2 Fix 13\n"), "d2 Fix 13\n")
      << ordane::test::read_file(dir.path() / "ordane.log");
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "");
}

// A merge stopped at two conflicts: one is settled by pointer, one by keyboard, and the merge is
// committed from the band.
class MergeWindow : public RepositoryWindow {
 protected:
  void prepare_repository() override {
    repo.write("a.txt", "base a\n");
    repo.write("b.txt", "base b\n");
    repo.commit_all("base");
    repo.git({"checkout", "-q", "-b", "other"});
    repo.write("a.txt", "their a\n");
    repo.write("b.txt", "their b\n");
    repo.commit_all("theirs");
    repo.git({"checkout", "-q", "main"});
    repo.write("a.txt", "our a\n");
    repo.write("b.txt", "our b\n");
    repo.commit_all("ours");
    ordane::test::RunOptions in_repo;
    in_repo.cwd = repo.path();
    ASSERT_NE(ordane::test::run({"git", "merge", "-q", "other"}, in_repo).exit_code, 0);
  }
};

TEST_F(MergeWindow, ResolvesOneConflictByPointerOneByKeyboardAndCommitsTheMerge) {
  // At 1280 × 800 the band (the state, its Abort button) takes the top of the sidebar; the
  // conflicts follow, a.txt first, its "Ours" button at (197, 161)–(231, 181).
  click(window, 214, 171);
  EXPECT_EQ(git_until({"ls-files", "-u", "a.txt"}, ""), "");
  EXPECT_EQ(repo.read("a.txt"), "our a\n");
  // The ring reads left to right: the header's five, the band's Abort, then b.txt's row, its
  // "Ours", its "Theirs".
  keys(std::vector<std::string>(9, "Tab"));
  keys({"space"});
  EXPECT_EQ(git_until({"ls-files", "-u"}, ""), "") << ordane::test::read_file(dir.path() / "ordane.log");
  EXPECT_EQ(repo.read("b.txt"), "their b\n");
  // Every conflict settled: the band offers Commit, and the message box holds git's message.
  keys(std::vector<std::string>(7, "Tab"));
  keys({"space"});
  EXPECT_EQ(git_until({"log", "-1", "--format=%s"}, "Merge branch 'other'\n"), "Merge branch 'other'\n")
      << ordane::test::read_file(dir.path() / "ordane.log");
  EXPECT_EQ(repo.git({"log", "-1", "--format=%P"}).size(), 82u);  // two parents
  EXPECT_FALSE(fs::exists(repo.path() / ".git" / "MERGE_HEAD"));
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "");
}

namespace {

// The voluntary context switches of every thread of `pid` so far: each wake-up of a sleeping
// thread counts one.
long wake_ups(pid_t pid) {
  long total = 0;
  const fs::path tasks = fs::path("/proc") / std::to_string(pid) / "task";
  std::error_code error;
  for (const auto& task : fs::directory_iterator(tasks, error)) {
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.starts_with("voluntary_ctxt_switches:")) total += std::stol(line.substr(24));
    }
  }
  return total;
}

std::string window_geometry(const std::string& size_line) {
  // "  Geometry: 900x640" from xdotool getwindowgeometry.
  const auto at = size_line.find("Geometry: ");
  if (at == std::string::npos) return "";
  return size_line.substr(at + 10, size_line.find('\n', at) - at - 10);
}

}  // namespace

TEST_F(RepositoryWindow, FirstResizeRepaintsAndTheSizeIsRememberedAcrossRestarts) {
  // Narrower than the breakpoint the changes list leaves the left of the window to the diff: a
  // frame drawn at the new size shows the diff's background where the list was.
  ASSERT_EQ(x({"xdotool", "windowsize", "--sync", window, "700", "640"}).exit_code, 0);
  const auto resized = shot_when(window, [](const XwdImage& i) {
    return i.width() == 700 && near(i.at(150, 500), kBackground);
  });
  ASSERT_EQ(resized.width(), 700);
  EXPECT_TRUE(near(resized.at(150, 500), kBackground)) << "the first resize left the old frame";

  // The window writes where it is shortly after it stops moving.
  const fs::path document = config() / "so.norv.ordane" / "document.json";
  std::string stored;
  for (int i = 0; i < 50 && stored.find("\"700\"") == std::string::npos; ++i) {
    std::this_thread::sleep_for(100ms);
    if (fs::exists(document)) stored = ordane::test::read_file(document);
  }
  EXPECT_NE(stored.find("\"width\": \"700\""), std::string::npos) << stored;
  EXPECT_NE(stored.find("\"height\": \"640\""), std::string::npos) << stored;
  EXPECT_NE(stored.find("\"screen\": \""), std::string::npos) << stored;

  // A new start opens at the remembered size.
  app->stop();
  const std::string again = start("ordane-again.log");
  ASSERT_FALSE(again.empty()) << ordane::test::read_file(dir.path() / "ordane-again.log");
  EXPECT_EQ(window_geometry(x({"xdotool", "getwindowgeometry", again}).out), "700x640");
  const auto drawn = shot_when(again, [](const XwdImage& i) { return i.width() == 700 && near(i.at(5, 5), kSurface); });
  EXPECT_EQ(drawn.height(), 640);
}

TEST_F(RepositoryWindow, SleepsWhenNothingHappens) {
  // Started, drawn and following the repository: from now on nothing happens, and nothing
  // should wake the program (a timer ticking at 20 Hz would wake it sixty times here).
  std::this_thread::sleep_for(1s);
  const int rows_before = shot(window).bright(0, 56, 320, 260, 150);
  const auto pid = static_cast<pid_t>(std::stol(x({"xdotool", "getwindowpid", window}).out));
  const long before = wake_ups(pid);
  std::this_thread::sleep_for(3s);
  const long woken = wake_ups(pid) - before;
  EXPECT_LT(woken, 15) << "woken " << woken << " times in 3 s of idling";

  // It still wakes for what matters: a change made outside shows without any input.
  repo.write("outside.txt", "made by another program\n");
  const auto more = [rows_before](const XwdImage& i) { return i.bright(0, 56, 320, 260, 150) > rows_before + 20; };
  const auto after = shot_when(window, more);
  EXPECT_TRUE(more(after)) << "the new file's row did not appear: " << rows_before << " bright pixels before, "
                           << after.bright(0, 56, 320, 260, 150) << " after; "
                           << ordane::test::read_file(dir.path() / "ordane.log");
}

TEST_F(RepositoryWindow, APressLandsWhileALargeFileSavedOutsideIsRead) {
  // Another program saves a large file; the window reads it on a worker while the press on the
  // changed file's "+" is handled at once, and the file's row shows once it has been read.
  const int rows_before = shot(window).bright(0, 56, 320, 260, 150);
  {
    std::ofstream large(repo.path() / "large.log", std::ios::binary);
    const std::string line(1023, 'x');
    for (int i = 0; i < 100 * 1024; ++i) large << line << '\n';
  }
  click(window, 302, 161);
  EXPECT_EQ(git_until({"diff", "--cached", "--name-only"}, "notes.txt\n"), "notes.txt\n")
      << ordane::test::read_file(dir.path() / "ordane.log");
  const auto more = [rows_before](const XwdImage& i) { return i.bright(0, 56, 320, 260, 150) > rows_before + 20; };
  EXPECT_TRUE(more(shot_when(window, more))) << "the large file's row did not appear";
  EXPECT_TRUE(app->running());
}
