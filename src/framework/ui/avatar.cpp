/*
 * Turns a display name into up to two upper-cased initials and draws them centred in a filled
 * circle. initials_for_name walks the name in UTF-16, tracking whether it is inside a word and
 * whether that word has already given its letter. draw_at fills the circle, then measures and
 * centres the initials.
 */
#include "framework/ui/avatar.hpp"

#include <QString>

#include <vector>

#include "framework/ui/qt_support.hpp"

namespace norv_ui::widget::avatar {

std::string Avatar::initials_for_name(std::string_view name) {
  // Each word's first letter or digit, upper-cased by Unicode rules (Qt knows them).
  const QString text = qt::to_qstring(name);
  std::vector<QString> firsts;
  bool in_word = false;
  bool have_letter = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c.isSpace()) {
      in_word = false;
      continue;
    }
    if (!in_word) {
      in_word = true;
      have_letter = false;
    }
    // After its first letter or digit, the rest of the word is skipped. A word of only punctuation
    // gives nothing.
    if (have_letter) continue;
    char32_t code = c.unicode();
    QString letter(c);
    // A character outside the Basic Multilingual Plane takes two UTF-16 units. The pair is joined
    // so that isLetterOrNumber sees the real code point, the letter is kept whole, and i skips the
    // low half.
    if (c.isHighSurrogate() && i + 1 < text.size()) {
      code = QChar::surrogateToUcs4(c, text[i + 1]);
      letter = text.mid(i, 2);
      ++i;
    }
    if (QChar::isLetterOrNumber(code)) {
      firsts.push_back(letter.toUpper());
      have_letter = true;
    }
  }
  if (firsts.empty()) return "?";
  QString out = firsts.front();
  // Only the first and last words count: firsts A, K, L for "Ada King Lovelace" give "AL".
  if (firsts.size() > 1) out += firsts.back();
  return out.toStdString();
}

void Avatar::draw_at(paint::Frame& frame, Point center, double diameter, std::string_view name,
                     tokens::colors::Rgb fill) {
  frame.canvas.fill_circle(center, diameter / 2, fill.color());
  const std::string initials = initials_for_name(name);
  const text_render::TextStyle style{diameter * 0.4, 2, text_render::Family::Ui};
  const Size size = frame.text.measure_styled(initials, style);
  // Offsetting by half the measured size puts the centre of the text box on the centre of the
  // circle.
  frame.text.draw_text_styled(frame.canvas, initials,
                              {center.x - size.width / 2, center.y - size.height / 2}, style,
                              Color::white());
}

}  // namespace norv_ui::widget::avatar
