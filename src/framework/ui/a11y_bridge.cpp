// The accessibility bridge: the root widget's tree as Qt accessible interfaces. Sections: roles,
// offsets and rectangles in Qt's terms, the window's interface and the factory that hands it
// to Qt, one node's interface (tree, state, actions, text, editing), the bridge (its life,
// the queued bus actions, flattening the tree, and announcing what changed after a frame).
#include "framework/ui/a11y_bridge.hpp"

#include <QAccessibleObject>
#include <QGuiApplication>
#include <QPaintDeviceWindow>
#include <QWindow>

#include "framework/ui/qt_support.hpp"

namespace norv_ui::internal {

namespace {

// ---- roles, offsets, rectangles -------------------------------------------------------------

AccessibilityBridge* g_bridge = nullptr;

// Every piece of node text reaching Qt passes through here as UTF-8.
QString q(const std::string& s) { return QString::fromStdString(s); }

// Several toolkit roles share one Qt role. Toggle buttons become Button, with their state carried
// by checkable/checked in NodeInterface::state. Both inputs become EditableText, with multi-line
// shown through state.multiLine. Labels and status become StaticText.
QAccessible::Role role_of(a11y::Role role) {
  switch (role) {
    case a11y::Role::Window: return QAccessible::Window;
    case a11y::Role::Group: return QAccessible::Grouping;
    case a11y::Role::Button:
    case a11y::Role::ToggleButton: return QAccessible::Button;
    case a11y::Role::TextInput:
    case a11y::Role::MultilineTextInput: return QAccessible::EditableText;
    case a11y::Role::TabList: return QAccessible::PageTabList;
    case a11y::Role::Tab: return QAccessible::PageTab;
    case a11y::Role::List: return QAccessible::List;
    case a11y::Role::ListItem: return QAccessible::ListItem;
    case a11y::Role::Label:
    case a11y::Role::Status: return QAccessible::StaticText;
  }
  // Reached only for a role value outside the enum.
  return QAccessible::Grouping;
}

bool is_input(a11y::Role role) { return role == a11y::Role::TextInput || role == a11y::Role::MultilineTextInput; }

// Offsets on the bus count UTF-16 units; the toolkit's count UTF-8 bytes.
int utf16_offset(const std::string& text, std::size_t byte) {
  // The byte offset is clamped to the text length, then the prefix is decoded and its UTF-16
  // length counted. For "é" followed by an emoji (2 + 4 bytes), byte 6 gives 1 + 2 = 3 units, and
  // byte 99 also gives 3.
  return static_cast<int>(QString::fromUtf8(text.data(), static_cast<qsizetype>(std::min(byte, text.size()))).size());
}

QRect global_rect(QWindow& window, const Rect& r) {
  // Only the top-left corner is mapped from window to screen coordinates. Width and height are
  // kept, and every coordinate is truncated to int.
  const QPoint top_left = window.mapToGlobal(QPoint(static_cast<int>(r.x0), static_cast<int>(r.y0)));
  return {top_left, QSize(static_cast<int>(r.width()), static_cast<int>(r.height()))};
}

// ---- the window's interface -----------------------------------------------------------------

// The window itself.
class RootInterface final : public QAccessibleObject {
 public:
  RootInterface(QWindow* window, AccessibilityBridge& bridge) : QAccessibleObject(window), bridge_(bridge) {}

  QWindow* window() const override { return &bridge_.window(); }
  // The window's parent is the application's own accessible interface.
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(qApp); }
  // Children are the top-level keys from the last refresh, in tree order. An index out of range
  // gives null.
  QAccessibleInterface* child(int index) const override {
    const auto& top = bridge_.top_level();
    if (index < 0 || static_cast<std::size_t>(index) >= top.size()) return nullptr;
    return bridge_.interface_for(top[static_cast<std::size_t>(index)]);
  }
  int childCount() const override { return static_cast<int>(bridge_.top_level().size()); }
  int indexOfChild(const QAccessibleInterface* child) const override {
    // A linear search by pointer. It finds the right index because each key has exactly one
    // interface for as long as it exists.
    for (int i = 0; i < childCount(); ++i) {
      if (this->child(i) == child) return i;
    }
    return -1;
  }
  // Hit-tests only the direct children, in screen coordinates, in order, and returns the first
  // whose rectangle holds the point. Grandchildren are reached by asking that child in turn.
  QAccessibleInterface* childAt(int x, int y) const override {
    for (int i = 0; i < childCount(); ++i) {
      if (QAccessibleInterface* c = child(i); c != nullptr && c->rect().contains(x, y)) return c;
    }
    return nullptr;
  }
  QAccessibleInterface* focusChild() const override { return nullptr; }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return bridge_.window().title();
    if (t == QAccessible::Description) return q(bridge_.root_node().description);
    return {};
  }
  QAccessible::Role role() const override { return QAccessible::Window; }
  QAccessible::State state() const override {
    QAccessible::State s;
    s.active = bridge_.window().isActive();
    s.focusable = true;
    // The window counts as focused exactly when it is the active window.
    s.focused = bridge_.window().isActive();
    return s;
  }
  QRect rect() const override { return bridge_.window().geometry(); }

 private:
  AccessibilityBridge& bridge_;
};

// Qt calls this for objects it needs an interface for. Only the bridge's window gets one here; any
// other object returns null, so Qt falls back to its other factories.
QAccessibleInterface* factory(const QString&, QObject* object) {
  if (g_bridge != nullptr && object == &g_bridge->window()) return new RootInterface(&g_bridge->window(), *g_bridge);
  return nullptr;
}

}  // namespace

// ---- one node's interface -------------------------------------------------------------------

// One node: reads the current frame's node by its key on every call.
class NodeInterface final : public QAccessibleInterface,
                            public QAccessibleActionInterface,
                            public QAccessibleTextInterface,
                            public QAccessibleEditableTextInterface {
 public:
  // Holds only the key, never a pointer into the entries. It therefore stays usable across
  // refreshes that replace the whole entry map.
  NodeInterface(AccessibilityBridge& bridge, std::string key) : bridge_(bridge), key_(std::move(key)) {}

  // Null once the key has left the tree. Every reader below handles that by answering with empty
  // values, and isValid turns false.
  const AccessibilityBridge::Entry* entry() const { return bridge_.entry(key_); }

  // ---- QAccessibleInterface ----
  bool isValid() const override { return entry() != nullptr; }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return &bridge_.window(); }
  QAccessibleInterface* focusChild() const override { return nullptr; }
  QAccessibleInterface* childAt(int x, int y) const override {
    for (int i = 0; i < childCount(); ++i) {
      if (QAccessibleInterface* c = child(i); c != nullptr && c->rect().contains(x, y)) return c;
    }
    return nullptr;
  }
  // A top-level node has an empty parent key and reports the window's interface as its parent.
  QAccessibleInterface* parent() const override {
    const auto* e = entry();
    if (e == nullptr || e->parent.empty()) return bridge_.root_interface();
    return bridge_.interface_for(e->parent);
  }
  // Children come from the flattened keys, so a child that a refresh removed is simply no longer
  // listed.
  QAccessibleInterface* child(int index) const override {
    const auto* e = entry();
    if (e == nullptr || index < 0 || static_cast<std::size_t>(index) >= e->children.size()) return nullptr;
    return bridge_.interface_for(e->children[static_cast<std::size_t>(index)]);
  }
  int childCount() const override {
    const auto* e = entry();
    return e == nullptr ? 0 : static_cast<int>(e->children.size());
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    for (int i = 0; i < childCount(); ++i) {
      if (this->child(i) == child) return i;
    }
    return -1;
  }
  QString text(QAccessible::Text t) const override {
    const auto* e = entry();
    if (e == nullptr) return {};
    switch (t) {
      case QAccessible::Name: return q(e->node.label);
      case QAccessible::Description: return q(e->node.description);
      case QAccessible::Value: return q(e->node.value);
      case QAccessible::Accelerator:
      case QAccessible::Help:
      case QAccessible::DebugDescription:
      case QAccessible::UserText: break;
    }
    return {};
  }
  // Only Value can be written. The new text is queued rather than applied, and the widget takes it
  // on the next frame.
  void setText(QAccessible::Text t, const QString& text) override {
    if (t == QAccessible::Value) bridge_.queue(key_, a11y::Action::set_value(text.toStdString()));
  }
  QRect rect() const override {
    const auto* e = entry();
    return e == nullptr ? QRect() : global_rect(bridge_.window(), e->node.rect);
  }
  QAccessible::Role role() const override {
    const auto* e = entry();
    return e == nullptr ? QAccessible::NoRole : role_of(e->node.role);
  }
  QAccessible::State state() const override {
    QAccessible::State s;
    const auto* e = entry();
    // A node that has left the tree reports only the invalid flag.
    if (e == nullptr) {
      s.invalid = true;
      return s;
    }
    const a11y::Role r = e->node.role;
    // Containers, labels and status text take no focus; every other role does.
    s.focusable = r != a11y::Role::Label && r != a11y::Role::Status && r != a11y::Role::Group &&
                  r != a11y::Role::TabList && r != a11y::Role::List;
    s.disabled = !e->node.enabled;
    s.focused = e->node.focused;
    // The node's single selected flag has two meanings. Tabs and list items report it as
    // selection, while toggle buttons report it as checked.
    if (r == a11y::Role::Tab || r == a11y::Role::ListItem) {
      s.selectable = true;
      s.selected = e->node.selected;
    }
    if (r == a11y::Role::ToggleButton) {
      s.checkable = true;
      s.checked = e->node.selected;
    }
    if (is_input(r)) {
      s.editable = true;
      s.multiLine = r == a11y::Role::MultilineTextInput;
    }
    return s;
  }
  // Every node offers the action interface. The text interfaces are offered only for inputs, so
  // readers never try to read or edit text on a button or label.
  void* interface_cast(QAccessible::InterfaceType type) override {
    const auto* e = entry();
    switch (type) {
      case QAccessible::ActionInterface: return static_cast<QAccessibleActionInterface*>(this);
      case QAccessible::TextInterface:
        return e != nullptr && is_input(e->node.role) ? static_cast<QAccessibleTextInterface*>(this) : nullptr;
      case QAccessible::EditableTextInterface:
        return e != nullptr && is_input(e->node.role) ? static_cast<QAccessibleEditableTextInterface*>(this) : nullptr;
      default: return nullptr;
    }
  }

  // ---- QAccessibleActionInterface ----
  QStringList actionNames() const override {
    const auto* e = entry();
    if (e == nullptr) return {};
    const a11y::Role r = e->node.role;
    // Inputs offer focus before press. Labels, status text and containers offer no action, and all
    // remaining roles offer press.
    if (is_input(r)) return {setFocusAction(), pressAction()};
    if (r == a11y::Role::Label || r == a11y::Role::Status || r == a11y::Role::TabList || r == a11y::Role::Group ||
        r == a11y::Role::List) {
      return {};
    }
    return {pressAction()};
  }
  // Names other than press and focus are ignored. Each recognised name queues one action, carried
  // out on the next frame.
  void doAction(const QString& name) override {
    if (name == pressAction()) bridge_.queue(key_, a11y::Action::press());
    if (name == setFocusAction()) bridge_.queue(key_, a11y::Action::focus());
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

  // ---- QAccessibleTextInterface ----
  QString value() const {
    const auto* e = entry();
    return e == nullptr ? QString() : q(e->node.value);
  }
  void selection(int, int* start, int* end) const override { *start = *end = 0; }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  // The caret is stored as a byte offset and reported in UTF-16 units.
  int cursorPosition() const override {
    const auto* e = entry();
    return e == nullptr ? 0 : utf16_offset(e->node.value, e->node.caret);
  }
  void setCursorPosition(int) override {}
  // An end below zero or past the text means "to the end", and start is clamped to 0..end. On
  // "hello", text(3, -1) gives "lo", and text(4, 2) gives "".
  QString text(int start, int end) const override {
    const QString v = value();
    if (end < 0 || end > v.size()) end = static_cast<int>(v.size());
    start = std::clamp(start, 0, end);
    return v.mid(start, end - start);
  }
  // Counted in UTF-16 units, the same unit as the offsets above.
  int characterCount() const override { return static_cast<int>(value().size()); }
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int offset, int* start, int* end) const override {
    *start = *end = offset;
    return {};
  }

  // ---- QAccessibleEditableTextInterface ----
  void deleteText(int start, int end) override { replaceText(start, end, {}); }
  // Inserting is a replacement of an empty range at offset.
  void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
  // Edits a copy of the current value and queues the whole result as one SetValue, so the widget
  // only ever sees a full replacement. Both ends are clamped first. On "hello", replaceText(1, 3,
  // "EY") queues "hEYlo", and replaceText(9, 2, "!") queues "he!".
  void replaceText(int start, int end, const QString& text) override {
    QString v = value();
    end = std::clamp(end, 0, static_cast<int>(v.size()));
    start = std::clamp(start, 0, end);
    v.replace(start, end - start, text);
    bridge_.queue(key_, a11y::Action::set_value(v.toStdString()));
  }

 private:
  AccessibilityBridge& bridge_;
  std::string key_;
};

// ---- the bridge -----------------------------------------------------------------------------

AccessibilityBridge::AccessibilityBridge(QWindow& window, widget::RootWidget& root) : window_(window), root_(root) {
  // The factory and current() reach the bridge through this global, so only the most recently
  // constructed bridge is visible to Qt.
  g_bridge = this;
}

AccessibilityBridge::~AccessibilityBridge() {
  // Interfaces registered with Qt live in its cache, so they are released through their ids rather
  // than deleted here directly.
  for (auto& [key, iface] : interfaces_) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
  // The global is cleared only if it still points here, so a newer bridge stays reachable.
  if (g_bridge == this) g_bridge = nullptr;
}

// Qt consults the factory when an interface is first needed. If the window's interface were asked
// for before this call, the factory would not provide it.
void AccessibilityBridge::install_factory() { QAccessible::installFactory(&factory); }

AccessibilityBridge* AccessibilityBridge::current() { return g_bridge; }

QAccessibleInterface* AccessibilityBridge::root_interface() {
  // Qt keeps the window's interface (made by the factory) in its cache.
  return QAccessible::queryAccessibleInterface(&window_);
}

const AccessibilityBridge::Entry* AccessibilityBridge::entry(const std::string& key) const {
  const auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second;
}

QAccessibleInterface* AccessibilityBridge::interface_for(const std::string& key) const {
  const auto it = interfaces_.find(key);
  return it == interfaces_.end() ? nullptr : it->second;
}

// Requests a repaint so that the next frame, which runs the queue, comes soon. A window that is
// not a QPaintDeviceWindow gets no repaint request here.
void AccessibilityBridge::queue(const std::string& key, a11y::Action action) {
  queued_.emplace_back(key, std::move(action));
  if (auto* painted = dynamic_cast<QPaintDeviceWindow*>(&window_)) painted->update();
}

bool AccessibilityBridge::run_queued() {
  if (queued_.empty()) return false;
  // The queue is moved out and cleared before anything runs. Actions queued while others are
  // performed then wait for the next frame, and the vector being iterated is never touched.
  auto queued = std::move(queued_);
  queued_.clear();
  for (const auto& [key, action] : queued) {
    // A key that has since left the tree is dropped. The action is addressed by the node's own id,
    // not by its key, and its result is discarded.
    if (const Entry* e = entry(key)) (void)root_.perform_action(e->node.id, action);
  }
  return true;
}

// ---- reading the tree and announcing changes ------------------------------------------------

void AccessibilityBridge::flatten(const a11y::AccessNode& node, const std::string& parent,
                                  std::map<std::string, Entry>& out, std::vector<std::string>& siblings) {
  // Keys are the node ids; a second node with the same id (there should be none) gets a
  // numbered key so that the two never share an interface.
  std::string key = node.id.empty() ? "node" : node.id;
  // Later duplicates get a counter: three nodes with id "x" get the keys x, x#2 and x#3, in the
  // order they are met.
  for (int n = 2; out.contains(key); ++n) key = node.id + "#" + std::to_string(n);
  Entry e;
  e.node = node;
  // An entry keeps only the node's own fields; its children are kept as keys in the children list.
  e.node.children.clear();
  e.parent = parent;
  // The entry is added before recursing, so a child with the same id as its parent gets a numbered
  // key.
  out.emplace(key, std::move(e));
  siblings.push_back(key);
  std::vector<std::string> children;
  for (const auto& child : node.children) flatten(child, key, out, children);
  // The entry is looked up again here to receive its children's keys, which were collected while
  // the children were flattened.
  out[key].children = std::move(children);
}

bool AccessibilityBridge::refresh() {
  // The tree's root stands for the window itself. Only its descendants become entries, and its
  // children are the top-level keys.
  const a11y::AccessNode tree = root_.accessibility();
  std::map<std::string, Entry> next;
  std::vector<std::string> top;
  for (const auto& child : tree.children) flatten(child, {}, next, top);
  const bool active = QAccessible::isActive();
  // Starts true when the window description or the top-level order differ. The node comparisons
  // below can only add to it.
  bool changed = tree.description != root_node_.description || top != top_level_;

  // Announce removals while the old nodes can still be read.
  std::vector<NodeInterface*> gone;
  // Removals are announced while entries_ still holds the old tree, so a reader querying the
  // departing interface still gets its old data.
  for (auto it = interfaces_.begin(); it != interfaces_.end();) {
    if (next.contains(it->first)) {
      ++it;
      continue;
    }
    if (active) {
      QAccessibleEvent event(it->second, QAccessible::ObjectDestroyed);
      QAccessible::updateAccessibility(&event);
    }
    // Deleting is deferred until after the swap, because Qt may still query the interface while
    // the event is delivered.
    gone.push_back(it->second);
    it = interfaces_.erase(it);
    changed = true;
  }

  // The old entries are kept only to compare each surviving node with its state in the previous
  // frame.
  std::map<std::string, Entry> previous = std::move(entries_);
  const std::string old_description = root_node_.description;
  entries_ = std::move(next);
  top_level_ = std::move(top);
  root_node_ = tree;
  root_node_.children.clear();
  // Released through Qt's cache by id, since registered interfaces are owned there.
  for (NodeInterface* iface : gone) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));

  for (const auto& [key, e] : entries_) {
    auto found = interfaces_.find(key);
    // A key without an interface is new. It gets one interface, registered so that Qt assigns it a
    // lasting id, and no comparison is needed.
    if (found == interfaces_.end()) {
      auto* iface = new NodeInterface(*this, key);
      QAccessible::registerAccessibleInterface(iface);
      interfaces_.emplace(key, iface);
      changed = true;
      if (active) {
        QAccessibleEvent event(iface, QAccessible::ObjectCreated);
        QAccessible::updateAccessibility(&event);
      }
      continue;
    }
    const auto before = previous.find(key);
    // With no previous node for this key there is nothing to compare.
    if (before == previous.end()) continue;
    const a11y::AccessNode& was = before->second.node;
    const a11y::AccessNode& now = e.node;
    // Any difference in the compared fields (rect and description included, though they raise no
    // event) makes the caller draw once more. Role is not compared.
    if (was.label != now.label || was.selected != now.selected || was.focused != now.focused ||
        was.enabled != now.enabled || was.value != now.value || was.caret != now.caret || was.rect.x0 != now.rect.x0 || was.rect.y0 != now.rect.y0 ||
        was.rect.x1 != now.rect.x1 || was.rect.y1 != now.rect.y1 || was.description != now.description) {
      changed = true;
    }
    // With no reader connected, only the bookkeeping and the changed flag are kept.
    if (!active) continue;
    QAccessibleInterface* iface = found->second;
    if (was.label != now.label) {
      QAccessibleEvent event(iface, QAccessible::NameChanged);
      QAccessible::updateAccessibility(&event);
    }
    if (was.selected != now.selected) {
      QAccessibleEvent event(iface, now.selected ? QAccessible::SelectionAdd : QAccessible::SelectionRemove);
      QAccessible::updateAccessibility(&event);
    }
    // The state-change event marks the disabled flag as changed, and readers re-query state() for
    // its new value.
    if (was.enabled != now.enabled) {
      QAccessible::State states;
      states.disabled = true;
      QAccessibleStateChangeEvent event(iface, states);
      QAccessible::updateAccessibility(&event);
    }
    if (was.value != now.value) {
      // The whole old text is reported as replaced by the whole new text, starting at offset 0.
      QAccessibleTextUpdateEvent event(iface, 0, q(was.value), q(now.value));
      QAccessible::updateAccessibility(&event);
    }
    // The cursor event also follows a value change, since the same byte caret can map to a
    // different UTF-16 offset in new text.
    if (was.caret != now.caret || was.value != now.value) {
      QAccessibleTextCursorEvent event(iface, utf16_offset(now.value, now.caret));
      QAccessible::updateAccessibility(&event);
    }
    // Focus is announced only when a node gains it; losing focus raises nothing here.
    if (now.focused && !was.focused) {
      QAccessibleEvent event(iface, QAccessible::Focus);
      QAccessible::updateAccessibility(&event);
    }
  }
  // The window's description belongs to the root node, so its change is announced on the window
  // object rather than on a node.
  if (active && old_description != root_node_.description) {
    QAccessibleEvent event(&window_, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
  }
  // A true result asks the caller to draw again; a frame that consumed input part-way may have
  // described the state before it.
  return changed;
}

}  // namespace norv_ui::internal
