// The root widget's accessibility tree on the desktop's accessibility bus, through Qt's bridge.
// Only the toolkit's window includes this (it brings Qt in).
//
// Screen readers hold on to the objects they have asked about, by a path made from the
// object's identity, so every node keeps one interface for as long as it exists: interfaces
// are kept in a map by node id and read the current frame's node on every call. After each
// frame the new tree is compared with the last by id, and the events a reader listens for
// (created, removed, renamed, selected, focused, text and caret) are raised from the
// differences; with no reader connected only the bookkeeping is done.
//
// Actions from the bus (press, focus, text edits) are only queued: the next frame carries them
// out through the root widget, on the window's thread, as it would a click.
#pragma once

#include <QAccessible>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/ui/a11y.hpp"
#include "framework/ui/root.hpp"

class QWindow;

namespace norv_ui::internal {

class NodeInterface;

class AccessibilityBridge {
 public:
  AccessibilityBridge(QWindow& window, widget::RootWidget& root);
  ~AccessibilityBridge();
  AccessibilityBridge(const AccessibilityBridge&) = delete;
  AccessibilityBridge& operator=(const AccessibilityBridge&) = delete;

  // Hands the bridge's root interface to Qt for the window; call before the window exists.
  static void install_factory();
  static AccessibilityBridge* current();

  // Carries out the actions the bus asked for since the last frame; true when there were any.
  bool run_queued();
  // Reads the tree the frame just drawn describes, and announces what changed. True when
  // anything changed, so the caller draws once more (a frame that consumed input mid-way
  // can describe the state before it).
  bool refresh();

  // ---- For the interfaces ----
  struct Entry {
    a11y::AccessNode node;  // without its children
    std::string parent;     // bus key of the parent; empty for a child of the window
    std::vector<std::string> children;
  };
  QWindow& window() { return window_; }
  QAccessibleInterface* root_interface();
  const Entry* entry(const std::string& key) const;
  const a11y::AccessNode& root_node() const { return root_node_; }
  const std::vector<std::string>& top_level() const { return top_level_; }
  QAccessibleInterface* interface_for(const std::string& key) const;
  void queue(const std::string& key, a11y::Action action);

 private:
  void flatten(const a11y::AccessNode& node, const std::string& parent, std::map<std::string, Entry>& out,
               std::vector<std::string>& siblings);

  QWindow& window_;
  widget::RootWidget& root_;
  a11y::AccessNode root_node_;
  std::map<std::string, Entry> entries_;
  std::vector<std::string> top_level_;
  std::map<std::string, NodeInterface*> interfaces_;
  std::vector<std::pair<std::string, a11y::Action>> queued_;
};

}  // namespace norv_ui::internal
