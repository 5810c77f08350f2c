// Qt under the toolkit. Sections: starting the Qt application (its message handlers), fonts and
// text boundaries, the raster canvas (its cache of rendered text runs, then the drawing calls),
// the image canvas that headless frames paint into.
#include "framework/ui/qt_support.hpp"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainterPath>
#include <QTextBoundaryFinder>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>

#include "framework/ui/image_canvas.hpp"
#include "framework/ui/internal.hpp"
#include "framework/ui/png_writer.hpp"

// ---- starting the Qt application ------------------------------------------------------------

namespace norv_ui::internal {

namespace {

// After start-up: Qt's debug chatter and its note about a missing XDG_RUNTIME_DIR (normal
// for headless runs) would mix into output that scripts read, so they are dropped; real
// warnings still reach standard error.
void quiet_messages(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtDebugMsg || type == QtInfoMsg) return;
  if (message.startsWith(QLatin1String("QStandardPaths: "))) return;
  std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

// Qt ends the process with an abort when the platform plugin cannot start (an unreachable X
// server, say). While the application is being created, a fatal message ends it with a clear
// line and status 1 instead.
void fatal_during_startup(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtFatalMsg) {
    std::fprintf(stderr, "cannot open the window: %s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
    std::_Exit(1);
  }
  quiet_messages(type, {}, message);
}

struct Identity {
  std::string app_id;
  std::string program;
};

Identity& identity() {
  static Identity value;
  return value;
}

}  // namespace

void set_identity(const std::string& app_id, const std::string& program) {
  identity() = {app_id, program};
}

ordane::Status ensure_gui(Platform platform) {
  if (QGuiApplication::instance() != nullptr) {
    // Qt has one platform per process: a window asked for after headless work would be
    // invisible, so that is an error rather than a window nobody sees.
    if (platform == Platform::Display && QGuiApplication::platformName() == QLatin1String("offscreen") &&
        qgetenv("QT_QPA_PLATFORM") != "offscreen") {
      return ordane::fail("the window cannot open after a headless frame in the same run");
    }
    return {};
  }
  if (platform == Platform::Display && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM") &&
      qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    return ordane::fail(
        "no display to open the window on (DISPLAY is not set); --shot-out FILE renders a "
        "frame without one");
  }
  // Qt keeps references to argc and argv for the application's whole life.
  // The program name is the first word: Qt takes the X11 window's instance name from it.
  static int argc = 0;
  static std::string arg0 = identity().program.empty() ? std::string("norv_ui") : identity().program;
  static char arg1[] = "-platform";
  static char arg2[] = "offscreen";
  static char* argv[] = {arg0.data(), arg1, arg2, nullptr};
  argc = platform == Platform::Offscreen ? 3 : 1;
  // Text is laid out in logical pixels; a fixed 96 dpi keeps point sizes and pixel sizes in
  // the same ratio on every screen.
  QGuiApplication::setAttribute(Qt::AA_Use96Dpi);
  // The X11 window class comes from the application name and the Wayland app id from the
  // desktop file name; both let the desktop match the window to its launcher entry and icon.
  if (!identity().program.empty()) QGuiApplication::setApplicationName(qt::to_qstring(identity().program));
  if (!identity().app_id.empty()) QGuiApplication::setDesktopFileName(qt::to_qstring(identity().app_id));
  qInstallMessageHandler(fatal_during_startup);
  // The application lives until the process ends: fonts, clipboard and windows need it, and
  // tearing it down during static destruction is not safe.
  new QGuiApplication(argc, argv);
  qInstallMessageHandler(quiet_messages);
  return {};
}

void ensure_offscreen_gui() {
  // Only a window on a display can be refused; see ensure_gui.
  (void)ensure_gui(Platform::Offscreen);
}

}  // namespace norv_ui::internal

// ---- fonts and text boundaries --------------------------------------------------------------

namespace norv_ui::qt {

namespace {

QStringList families_of(text_render::Family family) {
  if (family == text_render::Family::Code) {
    return {"JetBrains Mono", "DejaVu Sans Mono", "DejaVu Sans", "Symbola"};
  }
  return {"Inter", "DejaVu Sans", "Symbola"};
}

QFont::Weight weight_of(int level) {
  switch (level) {
    case 0: return QFont::Normal;
    case 1: return QFont::Medium;
    case 2: return QFont::DemiBold;
    default: return level < 0 ? QFont::Normal : QFont::Bold;
  }
}

struct FontKey {
  double size;
  int weight;
  text_render::Family family;
  int dpi;
  bool operator==(const FontKey&) const = default;
};

struct FontKeyHash {
  std::size_t operator()(const FontKey& k) const {
    std::size_t h = std::hash<double>()(k.size);
    h = h * 31 + static_cast<std::size_t>(k.weight);
    h = h * 31 + static_cast<std::size_t>(k.family);
    return h * 31 + static_cast<std::size_t>(k.dpi);
  }
};

// The reference device measurements are made against: 96 dpi, whatever the screen says.
QImage& reference_device() {
  static QImage image = [] {
    QImage img(1, 1, QImage::Format_ARGB32_Premultiplied);
    img.setDotsPerMeterX(3780);
    img.setDotsPerMeterY(3780);
    return img;
  }();
  return image;
}

}  // namespace

const FontEntry& font_for(const text_render::TextStyle& style, int dpi) {
  static std::unordered_map<FontKey, FontEntry, FontKeyHash> cache;
  const FontKey key{style.size, std::clamp(style.weight, 0, 3), style.family, dpi};
  if (auto it = cache.find(key); it != cache.end()) return it->second;

  QFont font;
  font.setFamilies(families_of(style.family));
  font.setPointSizeF(std::max(style.size, 0.5) * 72.0 / dpi);
  font.setWeight(weight_of(key.weight));
  font.setKerning(true);
  if (style.family == text_render::Family::Code) {
    // Code is read character by character: "!=" and "->" must show both characters, so the
    // code font's ligatures are turned off by skipping shaping features for Latin text.
    font.setStyleStrategy(QFont::PreferNoShaping);
    font.setFixedPitch(true);
  }
  QFontMetricsF metrics(font, &reference_device());
  FontEntry entry{font, metrics, metrics.ascent(), metrics.height()};
  return cache.emplace(key, std::move(entry)).first->second;
}

std::vector<std::size_t> utf8_offsets(const QString& s) {
  std::vector<std::size_t> offsets(static_cast<std::size_t>(s.size()) + 1, 0);
  std::size_t bytes = 0;
  for (qsizetype i = 0; i < s.size(); ++i) {
    offsets[static_cast<std::size_t>(i)] = bytes;
    const char16_t u = s[i].unicode();
    if (QChar::isHighSurrogate(u) && i + 1 < s.size()) {
      offsets[static_cast<std::size_t>(i + 1)] = bytes;
      bytes += 4;
      ++i;
      continue;
    }
    bytes += u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
  }
  offsets.back() = bytes;
  return offsets;
}

std::vector<std::size_t> grapheme_boundaries(std::string_view text) {
  const QString s = to_qstring(text);
  const std::vector<std::size_t> offsets = utf8_offsets(s);
  std::vector<std::size_t> out;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
  for (qsizetype pos = 0; pos != -1; pos = finder.toNextBoundary()) {
    out.push_back(offsets[static_cast<std::size_t>(pos)]);
    if (pos >= s.size()) break;
  }
  if (out.empty() || out.back() != text.size()) out.push_back(text.size());
  return out;
}

// ---- the raster canvas ----------------------------------------------------------------------

namespace {

QRectF to_qrect(const Rect& r) { return QRectF(r.x0, r.y0, r.width(), r.height()); }

QPen pen_of(double width, Color color) {
  QPen pen(to_qcolor(color));
  pen.setWidthF(width);
  pen.setCapStyle(Qt::FlatCap);
  pen.setJoinStyle(Qt::RoundJoin);
  return pen;
}

// Text runs are drawn from sprites: each run is rendered once into a small image at the
// device's resolution and later frames blit that image. Qt's own glyph path costs about a
// microsecond per glyph, which a dense window (thousands of runs a frame) cannot afford; a blit
// of a run costs a few hundred nanoseconds. Sprites sit on whole device pixels, so a run moves
// by at most half a device pixel from its exact origin.
struct SpriteKey {
  std::string text;
  FontKey font;
  double scale;
  QRgb color;
  bool operator==(const SpriteKey&) const = default;
};
struct SpriteKeyHash {
  std::size_t operator()(const SpriteKey& k) const {
    std::size_t h = std::hash<std::string>()(k.text);
    h ^= FontKeyHash()(k.font) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h ^= std::hash<double>()(k.scale) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h ^ (std::hash<unsigned>()(k.color) * 1099511628211ULL);
  }
};

struct Sprite {
  QImage image;
  // Where the image's top left sits relative to the run's origin, in device pixels.
  int dx = 0;
  int dy = 0;
};

// The smallest rectangle holding every pixel with ink; blending cost follows the area.
QRect ink_bounds(const QImage& image) {
  int x0 = image.width(), y0 = image.height(), x1 = -1, y1 = -1;
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(row[x]) == 0) continue;
      x0 = std::min(x0, x);
      x1 = std::max(x1, x);
      y0 = std::min(y0, y);
      y1 = std::max(y1, y);
    }
  }
  if (x1 < 0) return {};
  return QRect(QPoint(x0, y0), QPoint(x1, y1));
}

// Sprites are kept up to a pixel budget (about 48 MB); past it the cache starts afresh.
constexpr qint64 kSpritePixelBudget = 12'000'000;
// Runs wider than this are drawn directly; they are rare and would crowd the cache.
constexpr double kMaxSpriteWidth = 2048;

class SpriteCache {
 public:
  SpriteCache() {
    sprites_.max_load_factor(0.5f);
    sprites_.reserve(8192);
  }

  const Sprite* get(const paint::TextRun& run, const FontEntry& entry, int dpi, double scale) {
    key_.text.assign(run.text);
    key_.font = FontKey{run.style.size, std::clamp(run.style.weight, 0, 3), run.style.family, dpi};
    key_.scale = scale;
    key_.color = to_qcolor(run.color).rgba();
    if (auto it = sprites_.find(key_); it != sprites_.end()) return &it->second;
    if (run.width > kMaxSpriteWidth) return nullptr;

    // Room for glyphs that reach past the advance box (italic overhangs, "f", "j"); the
    // image is cropped to its ink afterwards.
    const double pad = std::ceil(entry.height * 0.25) + 1;
    const int w = static_cast<int>(std::ceil((run.width + 2 * pad) * scale));
    const int h = static_cast<int>(std::ceil((entry.height + 2 * pad) * scale));
    QImage canvas(std::max(w, 1), std::max(h, 1), QImage::Format_ARGB32_Premultiplied);
    canvas.setDotsPerMeterX(static_cast<int>(std::lround(dpi / 0.0254)));
    canvas.setDotsPerMeterY(static_cast<int>(std::lround(dpi / 0.0254)));
    canvas.fill(Qt::transparent);
    {
      QPainter p(&canvas);
      p.setRenderHint(QPainter::TextAntialiasing, true);
      p.scale(scale, scale);
      p.setFont(entry.font);
      p.setPen(to_qcolor(run.color));
      p.drawText(QPointF(pad, pad + entry.ascent), to_qstring(run.text));
    }
    Sprite sprite;
    const QRect ink = ink_bounds(canvas);
    if (!ink.isEmpty()) sprite.image = canvas.copy(ink);
    const int origin = static_cast<int>(std::lround(pad * scale));
    sprite.dx = ink.left() - origin;
    sprite.dy = ink.top() - origin;
    sprite.image.setDevicePixelRatio(scale);
    pixels_ += static_cast<qint64>(sprite.image.width()) * sprite.image.height();
    if (pixels_ > kSpritePixelBudget) {
      sprites_.clear();
      pixels_ = static_cast<qint64>(sprite.image.width()) * sprite.image.height();
    }
    return &sprites_.emplace(key_, std::move(sprite)).first->second;
  }

 private:
  std::unordered_map<SpriteKey, Sprite, SpriteKeyHash> sprites_;
  SpriteKey key_{};
  qint64 pixels_ = 0;
};

SpriteCache& sprites() {
  static SpriteCache cache;
  return cache;
}

}  // namespace

QtCanvas::QtCanvas(QPainter& painter) : painter_(painter) {
  painter_.setRenderHint(QPainter::Antialiasing, true);
  painter_.setRenderHint(QPainter::TextAntialiasing, true);
  if (painter_.device() != nullptr) dpi_ = painter_.device()->logicalDpiY();
  if (dpi_ <= 0) dpi_ = 96;
}

Rect QtCanvas::snapped(const Rect& rect) const {
  const QTransform device = painter_.deviceTransform();
  const double sx = device.m11();
  const double sy = device.m22();
  if (device.type() > QTransform::TxScale || sx <= 0 || sy <= 0) return rect;
  // Device coordinates of both edges, rounded; an edge pair that met keeps one pixel between.
  const auto axis = [](double a, double b, double scale, double offset) {
    double da = std::round(a * scale + offset);
    double db = std::round(b * scale + offset);
    if (db <= da && b > a) db = da + 1;
    return std::pair((da - offset) / scale, (db - offset) / scale);
  };
  const auto [x0, x1] = axis(rect.x0, rect.x1, sx, device.dx());
  const auto [y0, y1] = axis(rect.y0, rect.y1, sy, device.dy());
  return {x0, y0, x1, y1};
}

double QtCanvas::snapped_width(double width) const {
  const QTransform device = painter_.deviceTransform();
  const double scale = device.m11();
  if (device.type() > QTransform::TxScale || scale <= 0) return width;
  return std::max(1.0, std::round(width * scale)) / scale;
}

void QtCanvas::fill_rect(const Rect& rect, Color color) {
  if (rect.is_empty()) return;
  painter_.fillRect(to_qrect(snapped(rect)), to_qcolor(color));
}

void QtCanvas::fill_round(const Rect& rect, double radius, Color color) {
  if (rect.is_empty()) return;
  const Rect box = snapped(rect);
  const double r = std::clamp(radius, 0.0, std::min(box.width(), box.height()) / 2);
  if (r <= 0) return fill_rect(rect, color);
  painter_.setPen(Qt::NoPen);
  painter_.setBrush(to_qcolor(color));
  painter_.drawRoundedRect(to_qrect(box), r, r);
}

void QtCanvas::stroke_round(const Rect& rect, double radius, double width, Color color) {
  if (rect.is_empty() || width <= 0) return;
  // The outer edge on device pixels and a width of whole device pixels: the straight sides
  // then cover whole pixels only.
  const double w = snapped_width(width);
  const Rect inner = snapped(rect).inset(w / 2);
  const double r = std::clamp(radius - w / 2, 0.0, std::min(inner.width(), inner.height()) / 2);
  painter_.setPen(pen_of(w, color));
  painter_.setBrush(Qt::NoBrush);
  painter_.drawRoundedRect(to_qrect(inner), r, r);
}

void QtCanvas::line(Point from, Point to, double width, Color color) {
  // Dividers and rules are straight: drawn as rectangles of whole device pixels.
  if (from.x == to.x || from.y == to.y) {
    const double half = width / 2;
    const Rect box = from.x == to.x ? Rect{from.x - half, std::min(from.y, to.y), from.x + half, std::max(from.y, to.y)}
                                    : Rect{std::min(from.x, to.x), from.y - half, std::max(from.x, to.x), from.y + half};
    if (!box.is_empty()) return fill_rect(box, color);
  }
  painter_.setPen(pen_of(width, color));
  painter_.drawLine(QPointF(from.x, from.y), QPointF(to.x, to.y));
}

void QtCanvas::cubic(Point p0, Point p1, Point p2, Point p3, double width, Color color) {
  QPainterPath path(QPointF(p0.x, p0.y));
  path.cubicTo(QPointF(p1.x, p1.y), QPointF(p2.x, p2.y), QPointF(p3.x, p3.y));
  painter_.strokePath(path, pen_of(width, color));
}

void QtCanvas::fill_circle(Point center, double radius, Color color) {
  if (radius <= 0) return;
  painter_.setPen(Qt::NoPen);
  painter_.setBrush(to_qcolor(color));
  painter_.drawEllipse(QPointF(center.x, center.y), radius, radius);
}

void QtCanvas::stroke_circle(Point center, double radius, double width, Color color) {
  if (radius <= 0 || width <= 0) return;
  painter_.setPen(pen_of(width, color));
  painter_.setBrush(Qt::NoBrush);
  painter_.drawEllipse(QPointF(center.x, center.y), radius, radius);
}

void QtCanvas::text(const paint::TextRun& run) {
  if (run.text.empty() || run.color.a <= 0) return;
  const FontEntry& entry = font_for(run.style, dpi_);
  // Sprites need a plain scale and translation from logical to device pixels.
  const QTransform device = painter_.deviceTransform();
  const double scale = device.m11();
  if (device.type() <= QTransform::TxScale && scale > 0 && scale == device.m22()) {
    if (const Sprite* sprite = sprites().get(run, entry, dpi_, scale)) {
      if (sprite->image.isNull()) return;  // nothing but blanks
      // The origin on the device pixel grid, then the image at its offset, blitted 1:1 in
      // device space.
      const double ox = std::round(run.origin.x * scale + device.dx());
      const double oy = std::round(run.origin.y * scale + device.dy());
      painter_.drawImage(QPointF((ox + sprite->dx - device.dx()) / scale, (oy + sprite->dy - device.dy()) / scale),
                         sprite->image);
      return;
    }
  }
  painter_.setFont(entry.font);
  painter_.setPen(to_qcolor(run.color));
  painter_.drawText(QPointF(run.origin.x, run.origin.y + entry.ascent), to_qstring(run.text));
}

void QtCanvas::push_clip(const Rect& rect) {
  painter_.save();
  ++clip_depth_;
  painter_.setClipRect(to_qrect(rect), painter_.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
}

void QtCanvas::pop_clip() {
  if (clip_depth_ == 0) return;
  --clip_depth_;
  painter_.restore();
}

}  // namespace norv_ui::qt

// ---- the image canvas -----------------------------------------------------------------------

namespace norv_ui::paint {


struct ImageCanvas::Impl {
  QImage image;
  QPainter painter;
  std::unique_ptr<qt::QtCanvas> canvas;
  double scale = 1;

  void begin(Color background) {
    image.fill(qt::to_qcolor(background));
    painter.begin(&image);
    painter.scale(scale, scale);
    canvas = std::make_unique<qt::QtCanvas>(painter);
  }
  void end() {
    canvas.reset();
    if (painter.isActive()) painter.end();
  }
};

ImageCanvas::ImageCanvas(int width, int height, Color background, double scale)
    : impl_(std::make_unique<Impl>()) {
  internal::ensure_offscreen_gui();
  impl_->scale = scale > 0 ? scale : 1.0;
  const int w = std::max(1, static_cast<int>(std::lround(width * impl_->scale)));
  const int h = std::max(1, static_cast<int>(std::lround(height * impl_->scale)));
  impl_->image = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
  impl_->image.setDotsPerMeterX(3780);
  impl_->image.setDotsPerMeterY(3780);
  impl_->begin(background);
}

ImageCanvas::ImageCanvas(ImageCanvas&&) noexcept = default;
ImageCanvas& ImageCanvas::operator=(ImageCanvas&&) noexcept = default;
ImageCanvas::~ImageCanvas() {
  if (impl_) impl_->end();
}

Canvas& ImageCanvas::canvas() { return *impl_->canvas; }
void ImageCanvas::finish() { impl_->end(); }

ordane::Status ImageCanvas::save_png(const std::string& path) {
  impl_->end();
  const QImage& image = impl_->image;
  if (image.format() != QImage::Format_ARGB32_Premultiplied) return ordane::fail("unexpected image format");
  const auto* pixels = reinterpret_cast<const std::uint32_t*>(image.constBits());
  const PremultipliedImage premultiplied{
      std::span(pixels, static_cast<std::size_t>(image.sizeInBytes()) / sizeof(std::uint32_t)), image.width(),
      image.height(), static_cast<int>(image.bytesPerLine() / sizeof(std::uint32_t)), image.dotsPerMeterX()};
  return write_png(path, premultiplied);
}

void ImageCanvas::reset(Color background) {
  impl_->end();
  impl_->begin(background);
}

int ImageCanvas::pixel_width() const { return impl_->image.width(); }
int ImageCanvas::pixel_height() const { return impl_->image.height(); }

Color ImageCanvas::pixel(int x, int y) {
  impl_->end();
  const QColor c = impl_->image.pixelColor(x, y);
  return {static_cast<float>(c.redF()), static_cast<float>(c.greenF()),
          static_cast<float>(c.blueF()), static_cast<float>(c.alphaF())};
}

}  // namespace norv_ui::paint
