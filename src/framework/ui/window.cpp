// The real window: a Qt raster window that draws the root widget, turns Qt's input events
// into the toolkit's, and runs the state hook when it has work: at the time it names, when its
// file descriptor becomes readable, when the settings document changes on disk, and while
// invoked operations are followed. With none of that, the window sleeps: no timer wakes it.
// It also remembers where it was (window_memory.hpp).
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QResizeEvent>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include "framework/doc_writer.hpp"
#include "framework/ui/a11y_bridge.hpp"
#include "framework/ui/internal.hpp"
#include "framework/ui/qt_support.hpp"
#include "framework/ui/window_memory.hpp"

namespace norv_ui::internal {

namespace {

// The shortest wait between two runs of the state hook, in milliseconds.
constexpr int kStateHookPollMs = static_cast<int>(widget::kStateHookPoll * 1000);
// How long the window waits after a move or resize before it writes where it is: a drag
// moves it many times a second.
constexpr int kPlacementSaveDelayMs = 400;

double seconds_now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

event::Modifiers modifiers_of(Qt::KeyboardModifiers m) {
  return {m.testFlag(Qt::ShiftModifier), m.testFlag(Qt::ControlModifier),
          m.testFlag(Qt::AltModifier), m.testFlag(Qt::MetaModifier)};
}

event::PointerButton button_of(Qt::MouseButton b) {
  switch (b) {
    case Qt::LeftButton: return event::PointerButton::Left;
    case Qt::RightButton: return event::PointerButton::Right;
    case Qt::MiddleButton: return event::PointerButton::Middle;
    default: return event::PointerButton::Other;
  }
}

event::Key key_of(int key) {
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return event::Key::Enter;
    case Qt::Key_Escape: return event::Key::Escape;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return event::Key::Tab;
    case Qt::Key_Backspace: return event::Key::Backspace;
    case Qt::Key_Delete: return event::Key::Delete;
    case Qt::Key_Left: return event::Key::Left;
    case Qt::Key_Right: return event::Key::Right;
    case Qt::Key_Up: return event::Key::Up;
    case Qt::Key_Down: return event::Key::Down;
    case Qt::Key_Home: return event::Key::Home;
    case Qt::Key_End: return event::Key::End;
    case Qt::Key_PageUp: return event::Key::PageUp;
    case Qt::Key_PageDown: return event::Key::PageDown;
    case Qt::Key_Space: return event::Key::Space;
    default: break;
  }
  if (key > Qt::Key_Space && key <= 0xff) return event::Key::Character;
  return event::Key::Other;
}

// The key's own character, unshifted and lower case: what key bindings ("d", "1") match.
std::string character_of(const QKeyEvent& e) {
  const int key = e.key();
  if (key > Qt::Key_Space && key <= 0xff) {
    return QString(QChar(key)).toLower().toStdString();
  }
  return {};
}

// What the key types; control characters type nothing.
std::string text_of(const QKeyEvent& e) {
  const QString text = e.text();
  for (const QChar c : text) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7f) return {};
  }
  return text.toStdString();
}

class RootWindow final : public QRasterWindow {
 public:
  explicit RootWindow(app::App& app) : app_(app), bridge_(*this, app.root()) {
    setTitle(qt::to_qstring(app.window_title()));
    hook_timer_.setSingleShot(true);
    QObject::connect(&hook_timer_, &QTimer::timeout, [this] { run_state_hook(); });
    save_timer_.setSingleShot(true);
    save_timer_.setInterval(kPlacementSaveDelayMs);
    QObject::connect(&save_timer_, &QTimer::timeout, [this] { save_placement(); });
    // The settings document is replaced atomically (a new file renamed over the old), so its
    // folder is watched rather than the file.
    if (const auto& document = app_.state().document()) {
      settings_watch_.addPath(QString::fromStdString(document->path().parent_path().string()));
      QObject::connect(&settings_watch_, &QFileSystemWatcher::directoryChanged, [this] { run_state_hook(); });
    }
  }

  ~RootWindow() override { save_placement(); }

  QAccessibleInterface* accessibleRoot() const override {
    return QAccessible::queryAccessibleInterface(const_cast<RootWindow*>(this));
  }

  void set_theme(tokens::colors::Theme theme) { theme_ = theme; }

  // Shows the window where the document says it was, else at `width` × `height` on the
  // primary screen, then runs the state hook for the first time.
  void show_placed(int width, int height) {
    const auto& document = app_.state().document();
    const auto remembered = document ? window_memory::load(*document) : std::nullopt;
    if (!remembered) {
      normal_size_ = QSize(width, height);
      resize(width, height);
      show();
    } else {
      normal_size_ = QSize(remembered->width, remembered->height);
      place(*remembered);
    }
    placed_ = true;
    run_state_hook();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // What the accessibility bus asked for since the last frame happens first, like a click.
    const bool acted = bridge_.run_queued();
    QPainter painter(this);
    const auto& colors = tokens::colors::Colors::for_theme(theme_);
    painter.fillRect(QRectF(0, 0, width(), height()), qt::to_qcolor(colors.background.color()));
    qt::QtCanvas canvas(painter);
    paint::Frame frame{canvas, text_, colors, seconds_now(), devicePixelRatio()};
    app_.root().draw(frame, Rect{0, 0, static_cast<double>(width()), static_cast<double>(height())});
    // Animations draw every frame until they settle; a frame that changed the accessibility
    // tree draws once more, so the tree never stays one frame behind.
    const bool described_anew = bridge_.refresh();
    if (app_.root().animating()) requestUpdate();
    if (described_anew) update();
    if (acted) schedule_state_hook();
  }

  bool event(QEvent* e) override {
    switch (e->type()) {
      case QEvent::InputMethodQuery: {
        auto* query = static_cast<QInputMethodQueryEvent*>(e);
        if (query->queries() & Qt::ImEnabled) query->setValue(Qt::ImEnabled, true);
        query->accept();
        return true;
      }
      case QEvent::InputMethod: {
        auto* im = static_cast<QInputMethodEvent*>(e);
        if (!im->commitString().isEmpty()) deliver(event::TextCommit{im->commitString().toStdString()});
        im->accept();
        return true;
      }
      case QEvent::Leave:
        deliver(event::PointerLeave{});
        break;
      case QEvent::WindowStateChange:
      case QEvent::Move:
        placement_changed();
        break;
      default:
        break;
    }
    return QRasterWindow::event(e);
  }

  void resizeEvent(QResizeEvent* e) override {
    QRasterWindow::resizeEvent(e);
    // A window that shrinks gets no expose event from X11: without this its old frame stays
    // until the next input.
    update();
    placement_changed();
  }

  void mouseMoveEvent(QMouseEvent* e) override {
    deliver(event::PointerMove{point_of(e->position()), modifiers_of(e->modifiers())});
  }
  void mousePressEvent(QMouseEvent* e) override {
    deliver(event::PointerPress{point_of(e->position()), button_of(e->button()),
                                modifiers_of(e->modifiers()), 1});
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    deliver(event::PointerPress{point_of(e->position()), button_of(e->button()),
                                modifiers_of(e->modifiers()), 2});
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    deliver(event::PointerRelease{point_of(e->position()), button_of(e->button()),
                                  modifiers_of(e->modifiers())});
  }
  void wheelEvent(QWheelEvent* e) override {
    event::Wheel wheel;
    wheel.position = point_of(e->position());
    wheel.modifiers = modifiers_of(e->modifiers());
    if (!e->pixelDelta().isNull()) {
      wheel.unit = event::WheelUnit::Pixels;
      wheel.dx = -e->pixelDelta().x();
      wheel.dy = -e->pixelDelta().y();
    } else {
      // Qt counts eighths of a degree; a notch is 15 degrees.
      wheel.unit = event::WheelUnit::Lines;
      wheel.dx = -e->angleDelta().x() / 120.0;
      wheel.dy = -e->angleDelta().y() / 120.0;
    }
    deliver(wheel);
  }
  void keyPressEvent(QKeyEvent* e) override {
    event::KeyPress press;
    press.key = key_of(e->key());
    press.character = character_of(*e);
    press.text = text_of(*e);
    press.modifiers = modifiers_of(e->modifiers());
    press.repeat = e->isAutoRepeat();
    deliver(press);
  }
  void keyReleaseEvent(QKeyEvent* e) override {
    deliver(event::KeyRelease{key_of(e->key()), character_of(*e), modifiers_of(e->modifiers())});
  }
  void focusInEvent(QFocusEvent*) override { deliver(event::Focus{true}); }
  void focusOutEvent(QFocusEvent*) override { deliver(event::Focus{false}); }

 private:
  static Point point_of(const QPointF& p) { return {p.x(), p.y()}; }

  void deliver(const event::Event& e) {
    widget::EventContext context{text_, devicePixelRatio()};
    app_.root().handle_event(e, context);
    // Immediate mode: any event may change what is drawn, and a frame is cheap.
    update();
    // It may also have given the state hook work (a repository opened, a remote job started).
    schedule_state_hook();
  }

  void run_state_hook() {
    bool repaint = app_.root().state_hook(app_.state()) == widget::Repaint::Yes;
    // Operations that outlive their invocation are followed until they report their end.
    auto& registry = app_.action_registry_mut();
    for (const auto& id : registry.followed()) {
      registry.poll(id);
      repaint = true;
    }
    if (repaint) update();
    schedule_state_hook();
  }

  // Sets the timer for the hook's next run, or stops it, and watches the hook's descriptor.
  void schedule_state_hook() {
    std::optional<double> due = app_.root().state_hook_due();
    if (!app_.action_registry_mut().followed().empty()) due = 0.0;
    const int wake = app_.root().state_hook_wake_handle();
    if (wake != wake_handle_) {
      wake_.reset();
      wake_handle_ = wake;
      if (wake >= 0) {
        wake_ = std::make_unique<QSocketNotifier>(wake, QSocketNotifier::Read);
        QObject::connect(wake_.get(), &QSocketNotifier::activated, [this] { run_state_hook(); });
      }
    }
    const int ms = due ? std::max(kStateHookPollMs, static_cast<int>(std::ceil(*due * 1000))) : -1;
    // The descriptor stays readable until the hook reads it, which it may put off while it
    // polls anyway (a remote job runs): then the timer alone wakes the hook.
    if (wake_) wake_->setEnabled(ms != kStateHookPollMs);
    if (ms < 0) {
      hook_timer_.stop();
    } else if (!hook_timer_.isActive() || hook_timer_.remainingTime() > ms) {
      hook_timer_.start(ms);
    }
  }

  // ---- Where the window is ----

  void place(const window_memory::Placement& remembered) {
    QScreen* screen = nullptr;
    for (QScreen* candidate : QGuiApplication::screens()) {
      if (candidate->name().toStdString() == remembered.screen) screen = candidate;
    }
    if (screen != nullptr) setScreen(screen);
    const QRect area = (screen != nullptr ? screen : this->screen())->availableGeometry();
    resize(std::min(remembered.width, area.width()), std::min(remembered.height, area.height()));
    // Only where the platform lets a window choose its position (not on Wayland), and only
    // when the window would be on its screen.
    if (remembered.x && remembered.y && QGuiApplication::platformName() != QLatin1String("wayland")) {
      const QRect wanted(*remembered.x, *remembered.y, width(), height());
      if (area.intersects(wanted)) setPosition(*remembered.x, *remembered.y);
    }
    if (remembered.maximized) {
      showMaximized();
    } else {
      show();
    }
  }

  void placement_changed() {
    if (placed_) save_timer_.start();
  }

  void save_placement() {
    save_timer_.stop();
    const auto& document = app_.state().document();
    if (!placed_ || !document) return;
    window_memory::Placement placement;
    const bool maximized = windowStates().testFlag(Qt::WindowMaximized);
    // A maximised window keeps the size it comes back to.
    const QSize size = maximized ? normal_size_ : this->size();
    if (!maximized) normal_size_ = size;
    placement.width = size.width();
    placement.height = size.height();
    if (QGuiApplication::platformName() != QLatin1String("wayland") && !maximized) {
      placement.x = x();
      placement.y = y();
    }
    placement.maximized = maximized;
    if (const QScreen* on = screen()) placement.screen = on->name().toStdString();
    // A write that fails is kept by the document and goes out with its next one.
    (void)window_memory::save(placement, *document);
  }

  app::App& app_;
  AccessibilityBridge bridge_;
  text_render::TextRenderer text_;
  tokens::colors::Theme theme_ = tokens::colors::Theme::Dark;
  QTimer hook_timer_;
  std::unique_ptr<QSocketNotifier> wake_;
  int wake_handle_ = -1;
  QFileSystemWatcher settings_watch_;
  QTimer save_timer_;
  bool placed_ = false;
  QSize normal_size_;
};

}  // namespace

int run_window(app::App& app, int width, int height) {
  AccessibilityBridge::install_factory();
  RootWindow window(app);
  window.set_theme(app.theme());
  window.show_placed(width, height);
  return QGuiApplication::exec();
}

}  // namespace norv_ui::internal
