// The real window: a Qt raster window that draws the root widget, turns Qt's input events
// into the toolkit's, and calls the state hook on a timer.
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QTimerEvent>
#include <QWheelEvent>

#include <chrono>

#include "framework/ui/a11y_bridge.hpp"
#include "framework/ui/internal.hpp"
#include "framework/ui/qt_support.hpp"

namespace norv_ui::internal {

namespace {

// The state hook runs at 20 Hz, comfortably above the ten calls a second that polling
// background work needs.
constexpr int kStateHookIntervalMs = 50;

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
    startTimer(kStateHookIntervalMs);
  }

  QAccessibleInterface* accessibleRoot() const override {
    return QAccessible::queryAccessibleInterface(const_cast<RootWindow*>(this));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // What the accessibility bus asked for since the last frame happens first, like a click.
    bridge_.run_queued();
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
      default:
        break;
    }
    return QRasterWindow::event(e);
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

  void timerEvent(QTimerEvent*) override {
    bool repaint = app_.root().state_hook(app_.state()) == widget::Repaint::Yes;
    // Operations that outlive their invocation are followed until they report their end.
    auto& registry = app_.action_registry_mut();
    for (const auto& id : registry.followed()) {
      registry.poll(id);
      repaint = true;
    }
    if (repaint) update();
  }

 private:
  static Point point_of(const QPointF& p) { return {p.x(), p.y()}; }

  void deliver(const event::Event& e) {
    widget::EventContext context{text_, devicePixelRatio()};
    app_.root().handle_event(e, context);
    // Immediate mode: any event may change what is drawn, and a frame is cheap.
    update();
  }

  app::App& app_;
  AccessibilityBridge bridge_;
  text_render::TextRenderer text_;
  tokens::colors::Theme theme_ = tokens::colors::Theme::Dark;

 public:
  void set_theme(tokens::colors::Theme theme) { theme_ = theme; }
};

}  // namespace

int run_window(app::App& app, int width, int height) {
  AccessibilityBridge::install_factory();
  RootWindow window(app);
  window.set_theme(app.theme());
  window.resize(width, height);
  window.show();
  return QGuiApplication::exec();
}

}  // namespace norv_ui::internal
