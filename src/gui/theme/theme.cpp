/*
 * Gives the application its look through a proxy style over Qt's Fusion, a palette and fonts set
 * by widget class, and offers helpers that restyle single widgets, find the assets folder and load
 * the logo. The style's methods lean on each other: the size a control asks for includes the room
 * that the layout methods then divide up, and drawing and hit testing take their rectangles from
 * that layout. A measure changed in one of them therefore has to be changed in the others. Widgets
 * state their wishes through dynamic properties, which are read whenever the style measures or
 * draws them.
 */
#include "gui/theme/theme.h"

#include <filesystem>
#include <functional>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QIconEngine>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>
#include <QWidget>

#include <algorithm>

#include "gui/shared_values.h"
#include "gui/theme/palette.h"
#include "vantorq/assets.h"

namespace vantorq::gui {

namespace {

// Held in a function so that it is created on first use, whatever the order in which other statics
// start up. set_assets_dir() writes through the returned reference; while the string is empty,
// assets_dir() searches for the folder instead.
QString& assets_override() {
  static QString dir;
  return dir;
}

// The tick of a ticked box: 14 x 14 pixels, a 2.2-pixel round-capped stroke in
// gold_light through (3, 7.5), (6, 10.5) and (11, 3.5), antialiased on a
// transparent ground. It is compiled in (tick.png), so start-up neither draws
// nor encodes it; a test draws it again and compares.
constexpr const char* TICK_IMAGE = ":/vantorq/tick.png";

QColor rgb(const char* name) { return QColor(QString::fromLatin1(name)); }

// A rectangle's edge `width` pixels wide, drawn inside it.
void draw_edge(QPainter* p, const QRect& r, const QColor& colour, int width = 1) {
  // The side strips skip the corners that the top and bottom strips have already filled, so no
  // pixel is painted twice. bottom() and right() name the last pixel inside the rectangle, hence
  // the + 1: with bottom() at 19 and a width of 2, the lower strip starts at 18 and covers 18 and
  // 19.
  if (width <= 0 || r.isEmpty()) return;
  p->fillRect(QRect(r.left(), r.top(), r.width(), width), colour);
  p->fillRect(QRect(r.left(), r.bottom() - width + 1, r.width(), width), colour);
  p->fillRect(QRect(r.left(), r.top() + width, width, r.height() - 2 * width), colour);
  p->fillRect(QRect(r.right() - width + 1, r.top() + width, width, r.height() - 2 * width), colour);
}

// A filled rectangle with an edge drawn inside it.
void draw_panel(QPainter* p, const QRect& r, const QColor& fill, const QColor& edge, int width = 1) {
  p->fillRect(r, fill);
  draw_edge(p, r, edge, width);
}

// A small solid triangle, `half` pixels either side of its point and `height`
// high, centred in `r`.
void draw_arrow(QPainter* p, const QRect& r, int half, int height, bool up, const QColor& colour) {
  const int x0 = r.left() + (r.width() - 2 * half) / 2;
  const int y0 = r.top() + (r.height() - height) / 2;
  p->save();
  // Without a pen drawRect() fills exactly the given rectangle; a pen would add an outline and
  // make each row larger.
  p->setPen(Qt::NoPen);
  p->setBrush(colour);
  p->setRenderHint(QPainter::Antialiasing, false);
  // Traced for a down arrow with half 4 and height 5: the insets are 0, 0, 1, 2 and 3, so the rows
  // are 8, 8, 6, 4 and 2 pixels wide. An up arrow draws the same rows in reverse order.
  for (int row = 0; row < height; ++row) {
    // Row 0 is the wide end of a down arrow; the point is one or two pixels wide.
    const int inset = (up ? height - 1 - row : row) * half / height;
    p->drawRect(QRect(x0 + inset, y0 + row, 2 * (half - inset), 1));
  }
  p->restore();
}

// What a field's edge looks like now: refused in red, focused thicker in
// purple, else thin in the field border's gold. The thick edge takes a pixel
// of the padding, so the text keeps its place.
struct FieldEdge {
  QColor colour;
  int width;
};
// The order of the tests decides: a refused field stays red even while it has the focus. The
// property is set by the widget's owner, as StartTab::mark_fields() does.
FieldEdge field_edge(const QStyleOption* opt, const QWidget* w) {
  if (w && w->property("invalid").toBool()) return {rgb(WARN_RED), 2};
  if (opt->state & QStyle::State_HasFocus) return {rgb(BYZ.purple), 2};
  return {rgb(FIELD_BORDER), 1};
}

// Widths of the parts of fields, drop-downs and spin boxes: a one-pixel edge,
// 3 x 2 pixels of padding inside it, and buttons 14 pixels wide behind a
// one-pixel gold rule.
constexpr int FIELD_EDGE = 1, FIELD_PAD_X = 3, FIELD_PAD_Y = 2, FIELD_BUTTON = 14;

// A Done box: 14 pixels inside a one-pixel edge.
constexpr int CHECK_BOX = 16;

// Scroll bars: 14 pixels wide, arrow buttons 14 pixels high at each end, a
// handle at least 24 pixels long.
constexpr int BAR_WIDTH = 14, BAR_ARROW = 14, BAR_HANDLE_MIN = 24;

// Group boxes: the frame starts 14 pixels down, its title sits on it 8 pixels
// in, and the contents keep 8 pixels above and 6 on the other sides.
constexpr int BOX_TOP = 14, BOX_TITLE_LEFT = 8, BOX_TITLE_PAD = 4;
// QMargins takes left, top, right, bottom, so the 8 is the space above the contents.
constexpr QMargins BOX_PADDING{6, 8, 6, 6};

// Header sections: the text 2 pixels in from a box padded 4 x 3 pixels, a gold
// rule on the right.
constexpr int HEADER_PAD_X = 4, HEADER_PAD_Y = 3, HEADER_MARGIN = 2;

// Tabs: 6 pixels apart and below the bar's top, 16 x 6 pixels of padding.
constexpr int TAB_GAP = 6, TAB_PAD_X = 16, TAB_PAD_Y = 6;

// Buttons' padding, unless the button names its own (see set_button_padding).
constexpr QSize PUSH_PAD{10, 4}, SMALL_PAD{4, 1}, TOOL_PAD{10, 5};

// Starts from the application's default font, so the family follows it and only size and weight
// are set here.
QFont bold_font(qreal points) {
  QFont f = QApplication::font();
  f.setPointSizeF(points);
  f.setBold(true);
  return f;
}

bool is_small(const QWidget* w) { return w && w->property("small").toBool(); }

// A padding set by set_button_padding() wins over the fallback, for small buttons too. Style calls
// may come without a widget, and then the fallback is used.
QSize button_padding(const QWidget* w, QSize otherwise) {
  if (!w) return otherwise;
  const QVariant v = w->property("padding");
  return v.isValid() ? v.toSize() : otherwise;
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
  // The copy gets the function but not the icon, so it reads for itself when it is first used.
  QIconEngine* clone() const override { return new IconOnFirstUse(read_); }

 private:
  const QIcon& icon() {
    // A flag of its own, not a test for a null icon, records that the reading is done; a read that
    // gives an empty icon is therefore not repeated at every paint.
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

// The window's look, drawn over the flat cross-platform style: flat purple
// buttons and tabs edged in gold, fields with a gold edge that thickens on
// focus, ivory tables under purple headers, gold-edged frames with their
// title on the edge, slim purple scroll bars. Colours come from the palette
// in palette.h; sizes keep every control's box (edge, padding) the same in
// every state, so nothing moves when focus or hover changes.
//
// The menu bar's overflow button (shown only when the menus do not fit) reads
// its arrow when it is first drawn: reading it while the menu bar is built
// loads every image format plugin before the window shows.
class ThemeStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;

  QIcon standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const override {
    if (which != SP_ToolBarHorizontalExtensionButton && which != SP_ToolBarVerticalExtensionButton)
      return QProxyStyle::standardIcon(which, option, widget);
    // A QPointer becomes null when the style it points to is destroyed, so an icon that outlives
    // the style turns out empty instead of calling into a dead object.
    const QPointer<QStyle> base = baseStyle();
    // The QIcon takes ownership of the engine. The option and the widget are left out of the
    // delayed call because they may be gone by the time the arrow is drawn.
    return QIcon(new IconOnFirstUse([base, which] { return base ? base->standardIcon(which) : QIcon(); }));
  }

  void polish(QWidget* w) override {
    QProxyStyle::polish(w);
    // Qt repaints a widget when the pointer enters or leaves it only if hover is switched on.
    // Without this the hover colours in the draw methods would not follow the pointer.
    if (qobject_cast<QPushButton*>(w) || qobject_cast<QToolButton*>(w) || qobject_cast<QTabBar*>(w) ||
        qobject_cast<QComboBox*>(w) || qobject_cast<QHeaderView*>(w) || qobject_cast<QCheckBox*>(w))
      w->setAttribute(Qt::WA_Hover, true);
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) {
      // Tables and fields fill with their base colour; scroll areas show the page.
      if (qobject_cast<QScrollArea*>(w)) area->viewport()->setAutoFillBackground(false);
    }
  }

  int pixelMetric(PixelMetric m, const QStyleOption* opt, const QWidget* w) const override {
    switch (m) {
      case PM_IndicatorWidth:
      case PM_IndicatorHeight:
        return CHECK_BOX;
      // Has to agree with the one-pixel edge drawn for PE_Frame, as frames keep this much room
      // around their contents.
      case PM_DefaultFrameWidth:
        return 1;
      case PM_ScrollBarExtent:
        return BAR_WIDTH;
      case PM_ScrollBarSliderMin:
        return BAR_HANDLE_MIN;
      // These are zero because sizeFromContents() adds all the padding itself; values from the
      // base style would be counted on top of it. The two shift metrics at zero also keep a
      // button's label in place while it is pressed.
      case PM_TabBarTabHSpace:
      case PM_TabBarTabVSpace:
      case PM_TabBarBaseOverlap:
      case PM_TabBarBaseHeight:
      case PM_TabBarTabShiftHorizontal:
      case PM_TabBarTabShiftVertical:
      case PM_TabBarTabOverlap:
      case PM_ButtonShiftHorizontal:
      case PM_ButtonShiftVertical:
      case PM_ButtonMargin:
      case PM_ButtonDefaultIndicator:
      case PM_ComboBoxFrameWidth:
      case PM_SpinBoxFrameWidth:
        return 0;
      case PM_ToolTipLabelFrameWidth:
        return 1;
      default:
        return QProxyStyle::pixelMetric(m, opt, w);
    }
  }

  int styleHint(StyleHint h, const QStyleOption* opt, const QWidget* w, QStyleHintReturn* ret) const override {
    switch (h) {
      case SH_TabBar_Alignment:
        return Qt::AlignLeft;
      case SH_ComboBox_Popup:
        return 0;  // a plain list under the field
      default:
        return QProxyStyle::styleHint(h, opt, w, ret);
    }
  }

  // Takes the size of the contents and returns the size of the whole control. What is added here
  // is what subElementRect() and subControlRect() take off again, so the text ends up with at
  // least the room it asked for.
  QSize sizeFromContents(ContentsType t, const QStyleOption* opt, const QSize& size, const QWidget* w) const override {
    switch (t) {
      case CT_PushButton: {
        // The + 1 is the edge on each side. A plain button grows by 22 pixels across and 10 down,
        // a small one by 10 and 4. The thicker focus edge is not counted, as it is drawn inwards
        // over the padding.
        const QSize pad = button_padding(w, is_small(w) ? SMALL_PAD : PUSH_PAD);
        return size + QSize(2 * (pad.width() + 1), 2 * (pad.height() + 1));
      }
      case CT_ToolButton: {
        // Three pixels more each way than the text needs, as Qt sizes a styled tool button.
        const QSize pad = button_padding(w, TOOL_PAD);
        // A flat button is drawn without a panel, so it needs no room for an edge. With the
        // default padding a bordered button is 25 pixels wider and 15 higher than its contents, a
        // flat one 23 and 13.
        const int edge = w && w->property("flat").toBool() ? 0 : 1;
        return size + QSize(3 + 2 * (pad.width() + edge), 3 + 2 * (pad.height() + edge));
      }
      case CT_CheckBox: {
        // The indicator, the gap and the text, inside a 2-pixel ring and a pixel of padding.
        const auto* b = qstyleoption_cast<const QStyleOptionButton*>(opt);
        // A box without text gets no gap, so it comes to 16 + 6 = 22 pixels across.
        const int gap = b && !b->text.isEmpty() ? pixelMetric(PM_CheckBoxLabelSpacing, opt, w) : 0;
        QSize s(size.width() + CHECK_BOX + gap, std::max(size.height(), CHECK_BOX));
        return s + QSize(6, 6);
      }
      case CT_LineEdit:
        // A line width of 0 marks the editor inside a drop-down or spin box. Its container already
        // adds edge and padding, and adding them here would count them twice. A field standing
        // alone grows by 8 pixels across and 6 down.
        if (const auto* f = qstyleoption_cast<const QStyleOptionFrame*>(opt); f && f->lineWidth <= 0) return size;
        return size + QSize(2 * (FIELD_EDGE + FIELD_PAD_X), 2 * (FIELD_EDGE + FIELD_PAD_Y));
      case CT_ComboBox:
        // Comes to 25 pixels across, while the edit field in subControlRect() gives up 23 of them,
        // 4 on the left and 19 on the right. Typed text therefore has 2 pixels to spare.
        return size + QSize(2 * (FIELD_EDGE + FIELD_PAD_X) + FIELD_BUTTON + 3, 2 * (FIELD_EDGE + FIELD_PAD_Y));
      case CT_SpinBox:
        // Comes to 23 pixels across, exactly what the edit field in subControlRect() leaves out.
        return size + QSize(2 * (FIELD_EDGE + FIELD_PAD_X) + FIELD_BUTTON + 1, 2 * (FIELD_EDGE + FIELD_PAD_Y));
      case CT_TabBarTab: {
        // The text's box as laid out (a line's full height), not the font's height.
        QSize s = size;
        if (const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(opt); tab && w)
          s.setHeight(std::max(s.height(), w->fontMetrics().size(Qt::TextShowMnemonic, tab->text).height()));
        // Adds 40 pixels across and 20 down. Padding and edge count on both sides but the gap only
        // once, since the tab's shape leaves it blank at the left and the top only.
        return s + QSize(2 * (TAB_PAD_X + 1) + TAB_GAP, 2 * (TAB_PAD_Y + 1) + TAB_GAP);
      }
      case CT_HeaderSection: {
        const auto* h = qstyleoption_cast<const QStyleOptionHeader*>(opt);
        if (!h) break;
        const QFontMetrics fm = w ? w->fontMetrics() : h->fontMetrics;
        const QSize text = fm.size(0, h->text);
        // Adds 13 pixels to the text, the same that SE_HeaderLabel takes off again: 6 on the left
        // and 7 on the right, where the odd pixel belongs to the gold rule.
        int width = text.width() + 2 * (HEADER_PAD_X + HEADER_MARGIN) + 1;
        if (h->sortIndicator != QStyleOptionHeader::None) {
          // Room for the sort arrow, a square as high as the plain face's line.
          const QSize plain = QFontMetrics(bold_font(QApplication::font().pointSizeF())).size(0, h->text);
          const int arrow = plain.height() + 3 * HEADER_MARGIN;
          // For a title 60 pixels wide and 16 high in both fonts the arrow takes 16 + 6 = 22, and
          // the section becomes 95 pixels wide instead of 73.
          width = std::max(width, plain.width() + 2 * HEADER_MARGIN + arrow + 2 * HEADER_PAD_X + 1);
        }
        return QSize(width, text.height() + 2 * (HEADER_PAD_Y + HEADER_MARGIN));
      }
      case CT_ItemViewItem: {
        QSize s = QProxyStyle::sizeFromContents(t, opt, size, w);
        // Only tree rows are fixed at this height; other item views, such as the list of a
        // drop-down, keep the base style's.
        if (qobject_cast<const QTreeView*>(w)) s.setHeight(22);
        return s;
      }
      case CT_GroupBox: {
        const auto* g = qstyleoption_cast<const QStyleOptionGroupBox*>(opt);
        // The title sets a least width, so a box with narrow contents does not cut it off. The
        // trailing space and the padding are the same as in SC_GroupBoxLabel, and the two must
        // stay alike.
        const int title =
            g ? QFontMetrics(bold_font(10)).horizontalAdvance(g->text + QLatin1Char(' ')) + 2 * BOX_TITLE_PAD : 0;
        return QSize(std::max(size.width(), title + BOX_TITLE_LEFT + 2), size.height());
      }
      default:
        break;
    }
    return QProxyStyle::sizeFromContents(t, opt, size, w);
  }

  // The reverse of sizeFromContents(): takes edge and padding off the control's rectangle to find
  // where its contents go. Elements not listed, and options of an unexpected type, go to the base
  // style.
  QRect subElementRect(SubElement e, const QStyleOption* opt, const QWidget* w) const override {
    switch (e) {
      case SE_LineEditContents: {
        const auto* f = qstyleoption_cast<const QStyleOptionFrame*>(opt);
        if (f && f->lineWidth <= 0) return opt->rect;
        return opt->rect.adjusted(FIELD_EDGE + FIELD_PAD_X, FIELD_EDGE + FIELD_PAD_Y, -(FIELD_EDGE + FIELD_PAD_X),
                                  -(FIELD_EDGE + FIELD_PAD_Y));
      }
      case SE_PushButtonContents:
      case SE_PushButtonFocusRect: {
        const QSize pad = button_padding(w, is_small(w) ? SMALL_PAD : PUSH_PAD);
        return opt->rect.adjusted(pad.width() + 1, pad.height() + 1, -(pad.width() + 1), -(pad.height() + 1));
      }
      case SE_CheckBoxIndicator: {
        // Three pixels on each side, two for the focus ring and one of padding, matching the 6
        // that CT_CheckBox adds.
        const QRect inner = opt->rect.adjusted(3, 3, -3, -3);
        return QRect(inner.left(), inner.top() + (inner.height() - CHECK_BOX) / 2, CHECK_BOX, CHECK_BOX);
      }
      case SE_CheckBoxContents: {
        const QRect inner = opt->rect.adjusted(3, 3, -3, -3);
        const int left = inner.left() + CHECK_BOX + pixelMetric(PM_CheckBoxLabelSpacing, opt, w);
        return QRect(left, inner.top(), inner.right() - left + 1, inner.height());
      }
      case SE_CheckBoxClickRect:
      case SE_CheckBoxFocusRect:
        return opt->rect;
      case SE_TabWidgetTabPane:
      case SE_TabWidgetTabContents: {
        const auto* tw = qstyleoption_cast<const QStyleOptionTabWidgetFrame*>(opt);
        if (!tw) break;
        // The pane starts right under the bar without overlapping it, for tabs that run along the
        // top.
        const int bar = tw->tabBarSize.height();
        return QRect(opt->rect.left(), opt->rect.top() + bar, opt->rect.width(), opt->rect.height() - bar);
      }
      case SE_TabWidgetTabBar: {
        const auto* tw = qstyleoption_cast<const QStyleOptionTabWidgetFrame*>(opt);
        if (!tw) break;
        // The bar gets no more than the notebook's own width, however much room its tabs would
        // like.
        return QRect(opt->rect.topLeft(),
                     QSize(std::min(tw->tabBarSize.width(), opt->rect.width()), tw->tabBarSize.height()));
      }
      case SE_HeaderLabel:
        return opt->rect.adjusted(HEADER_PAD_X + HEADER_MARGIN, HEADER_PAD_Y, -(HEADER_PAD_X + HEADER_MARGIN + 1),
                                  -HEADER_PAD_Y);
      case SE_TabBarTabText:
        // Takes 23 pixels off the left but 17 off the right, and 13 off the top but 7 off the
        // bottom. The difference is the gap, so the label is centred in the visible tab and not in
        // the whole rectangle.
        return opt->rect.adjusted(TAB_GAP + 1 + TAB_PAD_X, TAB_GAP + 1 + TAB_PAD_Y, -(1 + TAB_PAD_X), -(1 + TAB_PAD_Y));
      case SE_ItemViewItemFocusRect:
        // An empty rectangle leaves a cell no focus frame; PE_FrameFocusRect draws nothing either.
        return QRect();
      default:
        break;
    }
    return QProxyStyle::subElementRect(e, opt, w);
  }

  // The one layout for the parts of drop-downs, spin boxes, upright scroll bars and group boxes.
  // drawComplexControl() paints in these rectangles and hitTestComplexControl() looks the pointer
  // up in them, so a click lands on the part that is seen there.
  QRect subControlRect(ComplexControl cc, const QStyleOptionComplex* opt, SubControl sc,
                       const QWidget* w) const override {
    const QRect r = opt->rect;
    switch (cc) {
      case CC_ComboBox: {
        // One more than the button's own 14 pixels: the first column is the gold rule that divides
        // it from the text.
        const int button = FIELD_BUTTON + 1;
        switch (sc) {
          case SC_ComboBoxFrame:
            return r;
          case SC_ComboBoxEditField: {
            // A list's choice is drawn a pixel further in by the base style than typed text.
            const auto* cb = qstyleoption_cast<const QStyleOptionComboBox*>(opt);
            const int shift = cb && !cb->editable ? 1 : 0;
            return r.adjusted(FIELD_EDGE + FIELD_PAD_X - shift, FIELD_EDGE + FIELD_PAD_Y,
                              -(FIELD_EDGE + FIELD_PAD_X + button), -(FIELD_EDGE + FIELD_PAD_Y));
          }
          case SC_ComboBoxArrow:
            // Keeps the button inside the field's edge. With right() at 99 it starts at 84 and
            // covers 84 to 98, leaving column 99 to the edge.
            return QRect(r.right() - FIELD_EDGE - button + 1, r.top() + FIELD_EDGE, button,
                         r.height() - 2 * FIELD_EDGE);
          case SC_ComboBoxListBoxPopup:
            return r;
          default:
            break;
        }
        break;
      }
      case CC_SpinBox: {
        const int button = FIELD_BUTTON + 1;
        const int inner = r.height() - 2 * FIELD_EDGE;
        switch (sc) {
          case SC_SpinBoxFrame:
            return r;
          case SC_SpinBoxEditField:
            return r.adjusted(FIELD_EDGE + FIELD_PAD_X, FIELD_EDGE + FIELD_PAD_Y, -(FIELD_EDGE + FIELD_PAD_X + button),
                              -(FIELD_EDGE + FIELD_PAD_Y));
          case SC_SpinBoxUp:
            return QRect(r.right() - FIELD_EDGE - button + 1, r.top() + FIELD_EDGE, button, inner / 2);
          case SC_SpinBoxDown:
            // Takes what the upper button left, so an odd height leaves no empty line: of 19
            // pixels the upper button gets 9 and the lower 10.
            return QRect(r.right() - FIELD_EDGE - button + 1, r.top() + FIELD_EDGE + inner / 2, button,
                         inner - inner / 2);
          default:
            break;
        }
        break;
      }
      case CC_ScrollBar: {
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(opt);
        // Only upright bars are handled. Layout, drawing and hit testing each pass a horizontal
        // bar on to the base style; doing so in only some of them would put the clicks beside the
        // picture.
        if (!bar || bar->orientation != Qt::Vertical) break;
        const QRect groove(r.left(), r.top() + BAR_ARROW, r.width(), r.height() - 2 * BAR_ARROW);
        // One pixel inside the groove, so that the handle does not cover the groove's gold edge.
        const QRect track = groove.adjusted(1, 1, -1, -1);
        switch (sc) {
          case SC_ScrollBarSubLine:
            return QRect(r.left(), r.top(), r.width(), BAR_ARROW);
          case SC_ScrollBarAddLine:
            return QRect(r.left(), r.bottom() - BAR_ARROW + 1, r.width(), BAR_ARROW);
          case SC_ScrollBarGroove:
            return groove;
          case SC_ScrollBarSlider:
          case SC_ScrollBarSubPage:
          case SC_ScrollBarAddPage: {
            const int range = bar->maximum - bar->minimum;
            const int room = std::max(0, track.height());
            // The handle is to the track as one page is to the whole length. With a range of 900,
            // a page of 100 and 300 pixels of track it is 100 * 300 / 1000 = 30 pixels long. With
            // nothing to scroll it fills the track. The 64-bit product keeps long ranges from
            // overflowing.
            int len = range > 0 ? static_cast<int>(static_cast<qint64>(bar->pageStep) * room / (range + bar->pageStep))
                                : room;
            // With a range of 2900 the same track would give 10 pixels, which is raised to 24. On
            // a track shorter than 24 the lower limit drops to the track's own length, because
            // std::clamp() needs its lower bound not to exceed the upper one.
            len = std::clamp(len, std::min(BAR_HANDLE_MIN, room), room);
            // The handle can travel only over what its own length leaves free. In the example
            // above that is 270 pixels, so position 450 of 900 puts it 135 pixels down.
            const int pos =
                sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition, room - len, bar->upsideDown);
            const QRect handle(track.left(), track.top() + pos, track.width(), len);
            if (sc == SC_ScrollBarSlider) return handle;
            // The parts above and below the handle fill the rest of the track without gap or
            // overlap; either one has no height when the handle stands at that end.
            if (sc == SC_ScrollBarSubPage) return QRect(track.left(), track.top(), track.width(), pos);
            return QRect(track.left(), handle.bottom() + 1, track.width(), track.bottom() - handle.bottom());
          }
          default:
            break;
        }
        break;
      }
      case CC_GroupBox: {
        const auto* g = qstyleoption_cast<const QStyleOptionGroupBox*>(opt);
        if (!g) break;
        switch (sc) {
          case SC_GroupBoxFrame:
            return r.adjusted(0, BOX_TOP, 0, 0);
          case SC_GroupBoxContents:
            // The extra pixel is the frame's edge. The contents start 23 pixels below the top of
            // the box and stay 7 clear of the other three sides.
            return r.adjusted(1 + BOX_PADDING.left(), BOX_TOP + 1 + BOX_PADDING.top(), -(1 + BOX_PADDING.right()),
                              -(1 + BOX_PADDING.bottom()));
          case SC_GroupBoxLabel: {
            // The title and a space, padded, on the frame's top edge.
            const QFontMetrics fm(bold_font(10));
            return QRect(r.left() + BOX_TITLE_LEFT, r.top(),
                         fm.horizontalAdvance(g->text + QLatin1Char(' ')) + 2 * BOX_TITLE_PAD, fm.height() + 2);
          }
          case SC_GroupBoxCheckBox:
            return QRect();
          default:
            break;
        }
        break;
      }
      default:
        break;
    }
    return QProxyStyle::subControlRect(cc, opt, sc, w);
  }

  // Elements that return without painting are left blank on purpose of the layout: their edge is
  // drawn elsewhere or not wanted. A break hands the element to the base style instead, so return
  // and break are not interchangeable here.
  void drawPrimitive(PrimitiveElement pe, const QStyleOption* opt, QPainter* p, const QWidget* w) const override {
    switch (pe) {
      case PE_IndicatorCheckBox: {
        const QRect box = opt->rect;
        const bool on = opt->state & State_On;
        draw_panel(p, box, on ? rgb(BYZ.purple) : rgb(BYZ.field), rgb(BYZ.purple));
        // The tick is 14 pixels square and the box 16, so an offset of one pixel places it exactly
        // inside the edge.
        if (on) p->drawPixmap(box.topLeft() + QPoint(1, 1), tick());
        return;
      }
      case PE_FrameFocusRect:
        return;  // focus shows as each control's own edge or ring
      case PE_PanelLineEdit: {
        const auto* f = qstyleoption_cast<const QStyleOptionFrame*>(opt);
        if (f && f->lineWidth <= 0) return;  // inside a drop-down or spin box, which draws the field
        p->fillRect(opt->rect, opt->palette.brush(QPalette::Base));
        const FieldEdge edge = field_edge(opt, w);
        draw_edge(p, opt->rect, edge.colour, edge.width);
        return;
      }
      // PE_PanelLineEdit has already drawn the edge together with the field's ground.
      case PE_FrameLineEdit:
        return;
      case PE_Frame:
      case PE_FrameWindow: {
        // Lists and tables get the frames' gold; other framed widgets get the darker gold of entry
        // fields.
        const QColor colour = qobject_cast<const QAbstractItemView*>(w) ? rgb(BYZ.gold) : rgb(FIELD_BORDER);
        draw_edge(p, opt->rect, colour);
        return;
      }
      case PE_FrameTabWidget:
      case PE_FrameTabBarBase:
        return;
      case PE_Widget:
        // A notebook's ground, behind its tabs, is dark.
        if (qobject_cast<const QTabWidget*>(w)) {
          p->fillRect(opt->rect, rgb(BYZ.purple_dark));
          return;
        }
        break;
      case PE_PanelTipLabel:
        draw_panel(p, opt->rect, rgb(BYZ.ivory), rgb(BYZ.gold));
        return;
      case PE_FrameGroupBox:
        draw_edge(p, opt->rect, rgb(BYZ.gold));
        return;
      case PE_PanelItemViewItem:
        if (opt->state & State_Selected) {
          p->fillRect(opt->rect, rgb(BYZ.crimson));
          return;
        }
        break;
      case PE_PanelItemViewRow:
        // The row is painted as well as its cells, so the selection also covers parts that no cell
        // fills. An unselected row paints nothing and lets the view's own ground show.
        if (opt->state & State_Selected) {
          p->fillRect(opt->rect, rgb(BYZ.crimson));
          return;
        }
        return;
      default:
        break;
    }
    QProxyStyle::drawPrimitive(pe, opt, p, w);
  }

  void drawControl(ControlElement ce, const QStyleOption* opt, QPainter* p, const QWidget* w) const override {
    switch (ce) {
      case CE_PushButtonBevel: {
        QColor fill = rgb(BYZ.purple);
        // The order decides when several states hold at once: disabled comes first, then pressed
        // or checked, then hover. A disabled button under the pointer therefore does not light up.
        if (!(opt->state & State_Enabled)) fill = rgb(DISABLED_FILL);
        else if (opt->state & (State_Sunken | State_On)) fill = rgb(BYZ.purple_dark);
        else if (opt->state & State_MouseOver) fill = rgb(BYZ.crimson);
        draw_panel(p, opt->rect, fill, rgb(BYZ.gold),
                   (opt->state & State_HasFocus) && (opt->state & State_Enabled) ? 2 : 1);
        return;
      }
      case CE_PushButtonLabel: {
        const auto* b = qstyleoption_cast<const QStyleOptionButton*>(opt);
        if (!b) break;
        // The option is const, so the changed colour and state go into a copy, which the base
        // style then draws from.
        QStyleOptionButton label(*b);
        label.palette.setColor(QPalette::ButtonText,
                               (opt->state & State_Enabled) ? rgb(BYZ.gold_light) : rgb(DISABLED_TEXT));
        // The label is drawn as if unpressed; a pressed button shows by its darker fill alone.
        label.state &= ~State_Sunken;
        QProxyStyle::drawControl(ce, &label, p, w);
        return;
      }
      case CE_CheckBox: {
        const auto* b = qstyleoption_cast<const QStyleOptionButton*>(opt);
        if (!b) break;
        if (opt->state & State_HasFocus) draw_edge(p, opt->rect, rgb(FOCUS_RING), 2);
        QStyleOptionButton part(*b);
        // One copy serves both halves and only its rectangle changes. The indicator goes through
        // this class's own drawPrimitive(), which draws the purple box and the tick.
        part.rect = subElementRect(SE_CheckBoxIndicator, b, w);
        drawPrimitive(PE_IndicatorCheckBox, &part, p, w);
        part.rect = subElementRect(SE_CheckBoxContents, b, w);
        drawControl(CE_CheckBoxLabel, &part, p, w);
        return;
      }
      case CE_TabBarTabShape: {
        // The gap is left out of the fill, so the notebook's dark ground shows between the tabs
        // and above them.
        const QRect r = opt->rect.adjusted(TAB_GAP, TAB_GAP, 0, 0);
        QColor fill = rgb(BYZ.purple);
        if (opt->state & State_Selected) fill = rgb(BYZ.gold);
        else if (opt->state & State_MouseOver) fill = rgb(BYZ.crimson);
        draw_panel(p, r, fill, rgb(BYZ.gold));
        return;
      }
      case CE_TabBarTabLabel: {
        const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(opt);
        if (!tab) break;
        const QRect text = subElementRect(SE_TabBarTabText, opt, w);
        p->save();
        p->setPen((opt->state & State_Selected) ? rgb(BYZ.purple_dark) : rgb(BYZ.gold_light));
        p->drawText(text, Qt::AlignCenter | Qt::TextShowMnemonic, tab->text);
        p->restore();
        return;
      }
      case CE_HeaderSection: {
        p->fillRect(opt->rect, (opt->state & State_MouseOver) ? rgb(BYZ.crimson) : rgb(BYZ.purple));
        // right() is the last column inside the section, so the rule takes the pixel that
        // CT_HeaderSection reserved for it.
        p->fillRect(QRect(opt->rect.right(), opt->rect.top(), 1, opt->rect.height()), rgb(BYZ.gold));
        return;
      }
      case CE_HeaderEmptyArea:
        p->fillRect(opt->rect, rgb(BYZ.purple));
        return;
      // The rectangle that arrives here is the label's, already narrowed by SE_HeaderLabel, so no
      // padding is taken off again.
      case CE_HeaderLabel: {
        const auto* h = qstyleoption_cast<const QStyleOptionHeader*>(opt);
        if (!h) break;
        p->save();
        p->setPen(rgb(BYZ.gold_light));
        p->drawText(opt->rect, int(h->textAlignment) | Qt::AlignVCenter, h->text);
        p->restore();
        return;
      }
      case CE_ScrollBarSlider:
        draw_panel(p, opt->rect, rgb(BYZ.purple), rgb(BYZ.gold));
        return;
      case CE_ScrollBarAddPage:
      case CE_ScrollBarSubPage:
        p->fillRect(opt->rect, rgb(BYZ.ivory));
        return;
      default:
        break;
    }
    QProxyStyle::drawControl(ce, opt, p, w);
  }

  void drawComplexControl(ComplexControl cc, const QStyleOptionComplex* opt, QPainter* p,
                          const QWidget* w) const override {
    switch (cc) {
      case CC_ComboBox:
      case CC_SpinBox: {
        // The whole field is painted first and the buttons go over it. They sit one pixel inside
        // the field, so beside them only one pixel of a two-pixel edge remains visible.
        const FieldEdge edge = field_edge(opt, w);
        draw_panel(p, opt->rect, rgb(BYZ.field), edge.colour, edge.width);
        const QColor purple = rgb(BYZ.purple), gold = rgb(BYZ.gold), light = rgb(BYZ.gold_light);
        auto button = [&](const QRect& b, bool up, int half, int height) {
          p->fillRect(b, purple);
          p->fillRect(QRect(b.left(), b.top(), 1, b.height()), gold);
          // The arrow is centred in what is left after the gold rule, hence the one pixel taken
          // off at the left.
          draw_arrow(p, b.adjusted(1, 0, 0, 0), half, height, up, light);
        };
        if (cc == CC_ComboBox) {
          button(subControlRect(cc, opt, SC_ComboBoxArrow, w), false, 4, 5);
        } else {
          button(subControlRect(cc, opt, SC_SpinBoxUp, w), true, 3, 4);
          button(subControlRect(cc, opt, SC_SpinBoxDown, w), false, 3, 4);
        }
        return;
      }
      case CC_ToolButton: {
        const auto* t = qstyleoption_cast<const QStyleOptionToolButton*>(opt);
        if (!t) break;
        const bool flat = w && w->property("flat").toBool();
        if (!flat) {
          QColor fill = rgb(BYZ.ivory);
          // A button that is switched on stays purple under the pointer, and a disabled one does
          // not react to it.
          if (opt->state & State_On) fill = rgb(BYZ.purple);
          else if ((opt->state & State_MouseOver) && (opt->state & State_Enabled)) fill = rgb(BYZ.gold_light);
          draw_panel(p, opt->rect, fill, rgb(BYZ.gold));
        }
        QStyleOptionToolButton label(*t);
        label.rect = opt->rect;
        // Without these states the base style adds no pressed or hover effect of its own; the fill
        // drawn above already shows both hover and being switched on.
        label.state &= ~(State_Sunken | State_MouseOver);
        // Plain text is drawn here, so that its colour can follow the fill. A flat button has no
        // fill and keeps the colour from its own palette. Buttons with an icon or an arrow leave
        // the label to the base style.
        if (t->icon.isNull() && t->arrowType == Qt::NoArrow) {
          p->save();
          QColor ink = t->palette.color(QPalette::ButtonText);
          if (!flat) ink = (opt->state & State_On) ? rgb(BYZ.gold_light) : rgb(BYZ.purple);
          p->setPen(ink);
          p->setFont(t->font);
          p->drawText(opt->rect, Qt::AlignCenter | Qt::TextShowMnemonic, t->text);
          p->restore();
        } else {
          QProxyStyle::drawControl(CE_ToolButtonLabel, &label, p, w);
        }
        return;
      }
      case CC_ScrollBar: {
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(opt);
        if (!bar || bar->orientation != Qt::Vertical) break;
        const QRect groove = subControlRect(cc, opt, SC_ScrollBarGroove, w);
        draw_panel(p, groove, rgb(BYZ.ivory), rgb(BYZ.gold));
        // Copying into a plain QStyleOption drops the slider's fields, which is enough because
        // CE_ScrollBarSlider uses only the rectangle.
        QStyleOption handle(*opt);
        handle.rect = subControlRect(cc, opt, SC_ScrollBarSlider, w);
        drawControl(CE_ScrollBarSlider, &handle, p, w);
        // The first of the two is the button at the top, and the comparison below turns its arrow
        // upwards.
        for (SubControl sc : {SC_ScrollBarSubLine, SC_ScrollBarAddLine}) {
          const QRect b = subControlRect(cc, opt, sc, w);
          draw_panel(p, b, rgb(BYZ.purple), rgb(BYZ.gold));
          draw_arrow(p, b, 4, 5, sc == SC_ScrollBarSubLine, rgb(BYZ.gold_light));
        }
        return;
      }
      case CC_GroupBox: {
        const auto* g = qstyleoption_cast<const QStyleOptionGroupBox*>(opt);
        if (!g) break;
        draw_edge(p, subControlRect(cc, opt, SC_GroupBoxFrame, w), rgb(BYZ.gold));
        if (!g->text.isEmpty()) {
          const QRect title = subControlRect(cc, opt, SC_GroupBoxLabel, w);
          // Painted over the frame just drawn, so the gold line breaks where the title stands. The
          // fill is the page's own colour, which makes the title look cut into the frame; it has
          // to come after the frame and before the text.
          p->fillRect(title, rgb(BYZ.parchment));
          p->save();
          p->setFont(bold_font(10));
          p->setPen(rgb(BYZ.purple));
          p->drawText(title.adjusted(BOX_TITLE_PAD, 0, -BOX_TITLE_PAD, 0), Qt::AlignCenter, g->text);
          p->restore();
        }
        return;
      }
      default:
        break;
    }
    QProxyStyle::drawComplexControl(cc, opt, p, w);
  }

  SubControl hitTestComplexControl(ComplexControl cc, const QStyleOptionComplex* opt, const QPoint& pt,
                                   const QWidget* w) const override {
    // The first of the parts laid out above that holds the point.
    auto hit = [&](std::initializer_list<SubControl> parts) {
      // A point in none of the parts gives SC_None, for instance on the outer edge of a field or
      // of the groove. The listed parts do not overlap, so their order does not change the answer.
      for (SubControl sc : parts)
        if (subControlRect(cc, opt, sc, w).contains(pt)) return sc;
      return SC_None;
    };
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(opt);
    switch (cc) {
      case CC_ScrollBar:
        if (!bar || bar->orientation != Qt::Vertical) break;
        return hit(
            {SC_ScrollBarSlider, SC_ScrollBarSubLine, SC_ScrollBarAddLine, SC_ScrollBarSubPage, SC_ScrollBarAddPage});
      case CC_SpinBox:
        return hit({SC_SpinBoxUp, SC_SpinBoxDown, SC_SpinBoxEditField});
      case CC_ComboBox:
        return hit({SC_ComboBoxArrow, SC_ComboBoxEditField});
      default:
        break;
    }
    return QProxyStyle::hitTestComplexControl(cc, opt, pt, w);
  }

 private:
  const QPixmap& tick() const {
    // Loaded when the first ticked box is drawn and then kept, so later paints only copy it.
    if (tick_.isNull()) tick_ = QPixmap(QString::fromLatin1(TICK_IMAGE));
    return tick_;
  }
  // Mutable because the draw methods are const and the first of them to need the tick fills it in.
  mutable QPixmap tick_;
};

// Fonts and colours of the kinds of control, as the style expects them.
void set_control_looks() {
  // A font set for a class name also reaches widgets of classes derived from it.
  QApplication::setFont(bold_font(10), "QPushButton");
  QApplication::setFont(bold_font(10), "QToolButton");
  QApplication::setFont(bold_font(10), "QTabBar");
  QApplication::setFont(bold_font(10), "QHeaderView");
  // Starts from the full palette and changes only the grounds, so tables keep the common text and
  // selection colours while their ivory differs from the entry fields' colour.
  QPalette tables = palette();
  tables.setColor(QPalette::Base, rgb(BYZ.ivory));
  tables.setColor(QPalette::AlternateBase, rgb(BYZ.ivory));
  QApplication::setPalette(tables, "QTreeView");
  // Menus on the page's parchment (the base style lightens their base colour).
  QPalette menus = palette();
  menus.setColor(QPalette::Base, rgb(BYZ.parchment));
  QApplication::setPalette(menus, "QMenu");
}

}  // namespace

QPalette palette() {
  const auto& p = BYZ;
  QPalette pal;
  pal.setColor(QPalette::Window, QColor(p.parchment));
  pal.setColor(QPalette::WindowText, QColor(p.ink));
  pal.setColor(QPalette::Base, QColor(p.field));
  pal.setColor(QPalette::AlternateBase, QColor(p.ivory));
  pal.setColor(QPalette::Text, QColor(p.ink));
  pal.setColor(QPalette::Button, QColor(p.ivory));
  pal.setColor(QPalette::ButtonText, QColor(p.ink));
  pal.setColor(QPalette::Highlight, QColor(p.crimson));
  pal.setColor(QPalette::HighlightedText, QColor(p.ivory));
  pal.setColor(QPalette::ToolTipBase, QColor(p.ivory));
  pal.setColor(QPalette::ToolTipText, QColor(p.ink));
  pal.setColor(QPalette::PlaceholderText, QColor(GREY));
  // setColor() without a group sets the colour for every group, so this line has to follow the
  // general ButtonText above or it would be overwritten.
  pal.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(DISABLED_TEXT));
  return pal;
}

// The application takes ownership of the new style, which in turn owns the Fusion style beneath
// it. The general palette is set after the style, and the settings for single classes come last,
// on top of it. If Fusion cannot be created, the present style stays and only colours and fonts
// change. The window may be null.
void apply_theme(QWidget* window) {
  if (QStyle* fusion = QStyleFactory::create("Fusion")) QApplication::setStyle(new ThemeStyle(fusion));
  QApplication::setPalette(palette());
  set_control_looks();
  if (window) window->setAutoFillBackground(true);
}

// The property makes the style use the smaller padding. The font is set on the button itself,
// where it takes the place of the 10-point one given to the class. Neither measure shows until the
// layout asks again, which updateGeometry() brings about.
void make_small(QWidget* button) {
  button->setProperty("small", true);
  QFont f = button->font();
  f.setPointSize(9);
  f.setBold(true);
  button->setFont(f);
  button->updateGeometry();
}

// The numbers are for each side and leave out the edge: 6 and 2 make a push button 14 pixels wider
// and 6 higher than its contents. A changed property alone does not lead to a new layout, hence
// the updateGeometry().
void set_button_padding(QWidget* button, int horizontal, int vertical) {
  button->setProperty("padding", QSize(horizontal, vertical));
  button->updateGeometry();
}

void set_text_look(QWidget* w, const char* colour, qreal point_size, bool bold) {
  QPalette pal = w->palette();
  // Labels draw with WindowText and entry fields with Text, so both are set and the helper serves
  // either kind.
  pal.setColor(QPalette::WindowText, QColor(QString::fromLatin1(colour)));
  pal.setColor(QPalette::Text, QColor(QString::fromLatin1(colour)));
  w->setPalette(pal);
  // With no size and no bold the font is left alone and goes on following its class. Once a size
  // is given, a false bold also removes bold type; a size of 0 or less keeps the present one.
  if (point_size > 0 || bold) {
    QFont f = w->font();
    if (point_size > 0) f.setPointSizeF(point_size);
    f.setBold(bold);
    w->setFont(f);
  }
}

void set_label_padding(QLabel* label, int left, int top, int right, int bottom) {
  const int x = label->fontMetrics().horizontalAdvance(QLatin1Char('x'));
  // Half the width of an x is added at each side. For an odd width the right side gets the extra
  // pixel: with an x of 7 pixels, 3 go to the left and 4 to the right.
  label->setContentsMargins(left + x / 2, top, right + x - x / 2, bottom);
}

void set_fill(QWidget* w, const char* colour) {
  QPalette pal = w->palette();
  pal.setColor(QPalette::Window, QColor(QString::fromLatin1(colour)));
  w->setPalette(pal);
  // A child widget does not paint its own background unless told to, so the colour alone would not
  // show.
  w->setAutoFillBackground(true);
}

// A folder set by set_assets_dir() wins. Otherwise the search starts from the program's folder,
// which Qt can name only once an application object exists; before that executable_dir() supplies
// it.
QString assets_dir() {
  if (!assets_override().isEmpty()) return assets_override();
  const std::filesystem::path exe_dir =
      qApp ? std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) : executable_dir();
  return QString::fromStdString(find_assets(exe_dir).string());
}

void set_assets_dir(const QString& dir) { assets_override() = dir; }

// Size 512 stands for logo.png and any other size is put into the name, so 64 gives logo_64.png. A
// missing folder or an unreadable file gives a null pixmap, which callers have to expect.
QPixmap load_logo(const QString& size) {
  QString file = size == "512" ? "logo.png" : QString("logo_%1.png").arg(size);
  const QString dir = assets_dir();
  if (dir.isEmpty()) return {};  // never the current folder
  // Read as PNG only: a reader left to find the format itself loads every
  // image plugin first.
  QImageReader reader(QDir(dir).filePath(file), "png");
  // With detection left on, the format given above would be only a first suggestion.
  reader.setAutoDetectImageFormat(false);
  const QImage image = reader.read();
  return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

}  // namespace vantorq::gui

namespace vantorq::gui {

// Measures the items that are in the list now, so it has to be called after they are added.
void fit_combo(QComboBox* combo) {
  const QFontMetrics fm = combo->fontMetrics();
  int longest = 0;
  for (int i = 0; i < combo->count(); ++i) longest = std::max(longest, fm.horizontalAdvance(combo->itemText(i)));
  const int needed = longest + 44;  // frame, padding and the arrow
  // Equal limits are what setFixedWidth() leaves behind. Such a box is widened only if it is at
  // most 80 pixels short: when 184 are needed, one of 120 grows to 184, while one of 100 stays as
  // it is and relies on the wider list and the tool tip.
  const bool fixed = combo->minimumWidth() == combo->maximumWidth();
  if (fixed && combo->width() < needed && needed - combo->minimumWidth() <= 80) combo->setFixedWidth(needed);
  // The open list is made wide enough for the longest item even when the box itself is not.
  combo->view()->setMinimumWidth(longest + 24);
  auto tip = [combo] {
    // Uses the same allowance of 44 pixels as above. The tip is emptied again when the text fits,
    // so that a tip for an earlier choice does not linger.
    const int room = combo->width() - 44;
    combo->setToolTip(combo->fontMetrics().horizontalAdvance(combo->currentText()) > room ? combo->currentText()
                                                                                          : QString());
  };
  // The signal reports only later changes, so the present choice is handled by hand. In the
  // connection the box is also the context object, which ends the connection with the box and
  // keeps the captured pointer valid.
  tip();
  QObject::connect(combo, &QComboBox::currentTextChanged, combo, tip);
}

}  // namespace vantorq::gui
