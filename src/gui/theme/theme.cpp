#include "gui/theme/theme.h"

#include <filesystem>
#include <functional>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QIconEngine>
#include <QImageReader>
#include <QPalette>
#include <QPointer>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include "gui/shared_values.h"
#include "gui/theme/palette.h"
#include "vantorq/assets.h"

namespace vantorq::gui {

namespace {

QString& assets_override() {
  static QString dir;
  return dir;
}

// The tick of a ticked box: 14 x 14 pixels, a 2.2-pixel round-capped stroke in
// gold_light through (3, 7.5), (6, 10.5) and (11, 3.5), antialiased on a
// transparent ground. It is compiled in (tick.png), so start-up neither draws
// nor encodes it; a test draws it again and compares.
constexpr const char* TICK_IMAGE = ":/vantorq/tick.png";

// A small solid triangle drawn with borders (gold on the purple of the
// controls): `half` pixels either side of its point, `height` high.
QString arrow(const char* selector, int half, int height, bool up) {
  return QString(
             "%1 { width: 0; height: 0; border-left: %2px solid %3; border-right: %2px solid %3; "
             "border-%4: %5px solid %6; }")
      .arg(selector)
      .arg(half)
      .arg(BYZ.purple, up ? "bottom" : "top")
      .arg(height)
      .arg(BYZ.gold_light);
}

// An icon read the first time it is drawn or measured, by `read`.
class IconOnFirstUse : public QIconEngine {
 public:
  explicit IconOnFirstUse(std::function<QIcon()> read) : read_(std::move(read)) {}
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    icon().paint(painter, rect, Qt::AlignCenter, mode, state);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return icon().pixmap(size, mode, state);
  }
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return icon().actualSize(size, mode, state);
  }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    return icon().availableSizes(mode, state);
  }
  QIconEngine* clone() const override { return new IconOnFirstUse(read_); }

 private:
  const QIcon& icon() {
    if (!read_done_) {
      icon_ = read_();
      read_done_ = true;
    }
    return icon_;
  }
  std::function<QIcon()> read_;
  QIcon icon_;
  bool read_done_ = false;
};

// The flat cross-platform style, except that the menu bar's overflow button
// (shown only when the menus do not fit) reads its arrow when it is first
// drawn: reading it while the menu bar is built loads every image format
// plugin before the window shows.
class ThemeStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  QIcon standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const override {
    if (which != SP_ToolBarHorizontalExtensionButton && which != SP_ToolBarVerticalExtensionButton)
      return QProxyStyle::standardIcon(which, option, widget);
    const QPointer<QStyle> base = baseStyle();
    return QIcon(new IconOnFirstUse([base, which] { return base ? base->standardIcon(which) : QIcon(); }));
  }
};

}  // namespace

QString style_sheet() {
  const auto& p = BYZ;
  QString s;
  auto add = [&s](const QString& rule) { s += rule + "\n"; };
  // Done boxes: a field with a dark edge; ticked, purple with a light tick mark.
  add(QString("QCheckBox::indicator { width: 14px; height: 14px; border: 1px solid %1; background: %2; }")
          .arg(p.purple, p.field));
  add(QString("QCheckBox::indicator:checked { background: %1; image: url(%2); }").arg(p.purple, TICK_IMAGE));
  // The keyboard's place on a box: a ring that stands out from the page (the
  // border is there, unseen, when the box has no focus, so nothing moves).
  add("QCheckBox { border: 2px solid transparent; padding: 1px; }");
  add(QString("QCheckBox:focus { border: 2px solid %1; }").arg(FOCUS_RING));
  // Defaults and plain containers.
  add(QString("QWidget { background: %1; color: %2; }").arg(p.parchment, p.ink));
  add(QString("QLabel, QCheckBox, QRadioButton { background: transparent; color: %1; }").arg(p.ink));
  // Containers that lie wholly on a parchment parent and draw nothing of their
  // own: the parent's fill shows through, so the window is not filled with the
  // same colour once more under them.
  add("#app, #start_column, #table_frame { background: transparent; }");
  add(QString("QToolTip { background: %1; color: %2; border: 1px solid %3; }").arg(p.ivory, p.ink, p.gold));
  // Labelled frames.
  add(QString("QGroupBox { background: %1; border: 1px solid %2; margin-top: 14px; padding: 8px 6px 6px 6px; "
              "font-size: 10pt; font-weight: bold; }")
          .arg(p.parchment, p.gold));
  add(QString("QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 8px; "
              "padding: 0 4px; color: %1; background: %2; }")
          .arg(p.purple, p.parchment));
  // Notebook and its tabs.
  add(QString("QTabWidget::pane { background: %1; border: none; top: 0px; }").arg(p.purple_dark));
  add(QString("QTabWidget > QWidget { background: %1; }").arg(p.purple_dark));
  add(QString("QTabBar { background: %1; }").arg(p.purple_dark));
  add(QString("QTabBar::tab { background: %1; color: %2; padding: 6px 16px; font-size: 10pt; font-weight: bold; "
              "border: 1px solid %3; margin: 6px 0px 0px 6px; }")
          .arg(p.purple, p.gold_light, p.gold));
  add(QString("QTabBar::tab:selected { background: %1; color: %2; }").arg(p.gold, p.purple_dark));
  add(QString("QTabBar::tab:hover:!selected { background: %1; }").arg(p.crimson));
  add(QString("QTabWidget QStackedWidget > QWidget { background: %1; }").arg(p.parchment));
  // Push buttons and the small variant.
  add(QString("QPushButton { background: %1; color: %2; border: 1px solid %3; padding: 4px 10px; "
              "font-size: 10pt; font-weight: bold; }")
          .arg(p.purple, p.gold_light, p.gold));
  add(QString("QPushButton:focus { border: 2px solid %1; }").arg(p.gold));
  add(QString("QPushButton:pressed { background: %1; }").arg(p.purple_dark));
  add(QString("QPushButton:hover:!pressed { background: %1; }").arg(p.crimson));
  // A button that can't be pressed now looks it: faded, not purple.
  add(QString("QPushButton:disabled { background: %1; color: %2; border: 1px solid %3; }")
          .arg(DISABLED_FILL, DISABLED_TEXT, p.gold));
  add("QPushButton[small=\"true\"] { padding: 1px 4px; font-size: 9pt; font-weight: bold; }");
  // Tool buttons (the day selector): radio buttons drawn as buttons.
  add(QString("QToolButton { background: %1; color: %2; border: 1px solid %3; padding: 5px 10px; "
              "font-size: 10pt; font-weight: bold; }")
          .arg(p.ivory, p.purple, p.gold));
  add(QString("QToolButton:checked { background: %1; color: %2; }").arg(p.purple, p.gold_light));
  add(QString("QToolButton:hover:!checked { background: %1; }").arg(p.gold_light));
  // Tables.
  add(QString("QTreeWidget, QTreeView { background: %1; alternate-background-color: %1; color: %2; "
              "border: 1px solid %3; }")
          .arg(p.ivory, p.ink, p.gold));
  add("QTreeView::item { height: 22px; }");
  add(QString("QTreeView::item:selected { background: %1; color: %2; }").arg(p.crimson, p.ivory));
  add(QString("QHeaderView { background: %1; }").arg(p.purple));
  add(QString("QHeaderView::section { background: %1; color: %2; font-size: 10pt; font-weight: bold; "
              "border: none; border-right: 1px solid %3; padding: 3px 4px; }")
          .arg(p.purple, p.gold_light, p.gold));
  add(QString("QHeaderView::section:hover { background: %1; }").arg(p.crimson));
  // Entry fields, drop-down lists and spin boxes.
  add(QString("QLineEdit, QComboBox, QSpinBox, QPlainTextEdit, QTextEdit { background: %1; color: %2; "
              "border: 1px solid %3; padding: 2px 3px; selection-background-color: %4; "
              "selection-color: %5; }")
          .arg(p.field, p.ink, FIELD_BORDER, p.crimson, p.ivory));
  // The thicker border of a focused or refused field takes one pixel of padding, so the
  // field keeps its size (and its text its place) whatever its state.
  add(QString("QLineEdit:focus, QComboBox:focus, QSpinBox:focus { border: 2px solid %1; padding: 1px 2px; }")
          .arg(p.purple));
  add(QString("QLineEdit[invalid=\"true\"] { border: 2px solid %1; padding: 1px 2px; }").arg(WARN_RED));
  add(QString("QComboBox QAbstractItemView { background: %1; color: %2; selection-background-color: %3; "
              "selection-color: %4; }")
          .arg(p.field, p.ink, p.crimson, p.ivory));
  add(QString("QComboBox::drop-down, QSpinBox::up-button, QSpinBox::down-button { background: %1; "
              "border-left: 1px solid %2; width: 14px; }")
          .arg(p.purple, p.gold));
  add(arrow("QComboBox::down-arrow", 4, 5, false));
  add(arrow("QSpinBox::up-arrow", 3, 4, true));
  add(arrow("QSpinBox::down-arrow", 3, 4, false));
  // The rule between a workout's blocks: named, so that matching it costs other
  // widgets nothing (a selector on a property is tried on every frame and label).
  add(QString("QFrame#block_rule { color: %1; background: %1; border: none; "
              "max-height: 1px; }")
          .arg(p.gold));
  // Vertical scroll bars.
  add(QString("QScrollBar:vertical { background: %1; width: 14px; border: 1px solid %2; margin: 14px 0 14px 0; }")
          .arg(p.ivory, p.gold));
  add(QString("QScrollBar::handle:vertical { background: %1; min-height: 24px; border: 1px solid %2; }")
          .arg(p.purple, p.gold));
  add(QString("QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { background: %1; height: 14px; "
              "border: 1px solid %2; subcontrol-origin: margin; }")
          .arg(p.purple, p.gold));
  add("QScrollBar::sub-line:vertical { subcontrol-position: top; }");
  add("QScrollBar::add-line:vertical { subcontrol-position: bottom; }");
  add(arrow("QScrollBar::up-arrow:vertical", 4, 5, true));
  add(arrow("QScrollBar::down-arrow:vertical", 4, 5, false));
  add(QString("QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: %1; }").arg(p.ivory));
  add(QString("QScrollArea { border: none; background: %1; }").arg(p.parchment));
  return s;
}

QPalette palette() {
  const auto& p = BYZ;
  QPalette pal;
  pal.setColor(QPalette::Window, QColor(p.parchment));
  pal.setColor(QPalette::WindowText, QColor(p.ink));
  pal.setColor(QPalette::Base, QColor(p.field));
  pal.setColor(QPalette::AlternateBase, QColor(p.ivory));
  pal.setColor(QPalette::Text, QColor(p.ink));  // the tick of a Done box
  pal.setColor(QPalette::Button, QColor(p.ivory));
  pal.setColor(QPalette::ButtonText, QColor(p.ink));
  pal.setColor(QPalette::Highlight, QColor(p.crimson));
  pal.setColor(QPalette::HighlightedText, QColor(p.ivory));
  pal.setColor(QPalette::ToolTipBase, QColor(p.ivory));
  pal.setColor(QPalette::ToolTipText, QColor(p.ink));
  pal.setColor(QPalette::PlaceholderText, QColor(GREY));
  return pal;
}

void apply_theme(QWidget* window) {
  if (QStyle* fusion = QStyleFactory::create("Fusion")) QApplication::setStyle(new ThemeStyle(fusion));
  QApplication::setPalette(palette());
  if (qApp) qApp->setStyleSheet(style_sheet());
  if (window) window->setAttribute(Qt::WA_StyledBackground, true);
}

void make_small(QWidget* button) {
  button->setProperty("small", true);
  button->style()->unpolish(button);
  button->style()->polish(button);
}

QString assets_dir() {
  if (!assets_override().isEmpty()) return assets_override();
  const std::filesystem::path exe_dir =
      qApp ? std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) : executable_dir();
  return QString::fromStdString(find_assets(exe_dir).string());
}

void set_assets_dir(const QString& dir) { assets_override() = dir; }

QPixmap load_logo(const QString& size) {
  QString file = size == "512" ? "logo.png" : QString("logo_%1.png").arg(size);
  const QString dir = assets_dir();
  if (dir.isEmpty()) return {};  // never the current folder
  // Read as PNG only: a reader left to find the format itself loads every
  // image plugin first.
  QImageReader reader(QDir(dir).filePath(file), "png");
  reader.setAutoDetectImageFormat(false);
  const QImage image = reader.read();
  return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

}  // namespace vantorq::gui

namespace vantorq::gui {

void fit_combo(QComboBox* combo) {
  const QFontMetrics fm = combo->fontMetrics();
  int longest = 0;
  for (int i = 0; i < combo->count(); ++i) longest = std::max(longest, fm.horizontalAdvance(combo->itemText(i)));
  const int needed = longest + 44;  // frame, padding and the arrow
  const bool fixed = combo->minimumWidth() == combo->maximumWidth();
  if (fixed && combo->width() < needed && needed - combo->minimumWidth() <= 80) combo->setFixedWidth(needed);
  combo->view()->setMinimumWidth(longest + 24);
  auto tip = [combo] {
    const int room = combo->width() - 44;
    combo->setToolTip(combo->fontMetrics().horizontalAdvance(combo->currentText()) > room ? combo->currentText()
                                                                                          : QString());
  };
  tip();
  QObject::connect(combo, &QComboBox::currentTextChanged, combo, tip);
}

}  // namespace vantorq::gui
