/*
 * Reads and writes the clipboard's text through Qt, after making sure a GUI application exists.
 */
#include "framework/ui/clipboard.hpp"

#include <QClipboard>
#include <QGuiApplication>

#include "framework/ui/internal.hpp"
#include "framework/ui/qt_support.hpp"

namespace norv_ui::clipboard {

void set_text(const std::string& text) {
  internal::ensure_offscreen_gui();
  // With no clipboard available, the text is dropped.
  if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(qt::to_qstring(text));
}

std::string text() {
  internal::ensure_offscreen_gui();
  // With no clipboard available, the result is an empty string.
  if (auto* clipboard = QGuiApplication::clipboard()) return clipboard->text().toStdString();
  return {};
}

}  // namespace norv_ui::clipboard
