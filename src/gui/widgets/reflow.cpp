/*
 * Two layouts whose height depends on their width. FlowLayout fills lines with groups of items and
 * wraps between groups, not inside them; ColumnsLayout puts two items side by side when they fit
 * and stacks them otherwise. The height from heightForWidth() must match what setGeometry() later
 * places, or items would be cut off: FlowLayout runs arrange() for both, ColumnsLayout decides
 * both through fits(). Both own their layout items and delete them, while takeAt() hands an item
 * over to its caller.
 */
#include "gui/widgets/reflow.h"

#include <QWidget>

#include <algorithm>

namespace vantorq::gui {

// ---------------------------------------------------------------------------
// FlowLayout

FlowLayout::FlowLayout(QWidget* parent, int h_spacing, int v_spacing)
    : QLayout(parent), h_spacing_(h_spacing), v_spacing_(v_spacing) {
  setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
  for (auto& e : items_) delete e.item;
}

// addWidget() ends in addItem(), which reads in_group_: the flag is off for the first widget, so
// that one opens a new group, and on for the others, which share its number.
void FlowLayout::add_group(std::initializer_list<QWidget*> widgets) {
  in_group_ = false;
  bool first = true;
  for (QWidget* w : widgets) {
    addWidget(w);
    if (first) in_group_ = true;  // the rest join the first one's group
    first = false;
  }
  in_group_ = false;
}

void FlowLayout::addItem(QLayoutItem* item) {
  if (!in_group_) ++next_group_;
  // A pending gap_ goes to the item that opens a group and is then used up; the items that join a
  // group get none.
  items_.push_back({item, next_group_, in_group_ ? 0 : gap_});
  if (!in_group_) gap_ = 0;
  invalidate();
}

// Qt walks a layout by raising the index until it gets null, so an index past the end must return
// null.
QLayoutItem* FlowLayout::itemAt(int index) const {
  return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)].item : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
  if (index < 0 || index >= count()) return nullptr;
  QLayoutItem* item = items_[static_cast<std::size_t>(index)].item;
  items_.erase(items_.begin() + index);
  invalidate();
  return item;
}

int FlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize FlowLayout::minimumSize() const {
  // The widest group, on a line of its own.
  int widest = 0, height = 0;
  for (std::size_t i = 0; i < items_.size();) {
    int w = 0;
    std::size_t j = i;
    for (; j < items_.size() && items_[j].group == items_[i].group; ++j) {
      if (items_[j].item->isEmpty()) continue;
      const QSize s = items_[j].item->sizeHint().expandedTo(items_[j].item->minimumSize());
      w += s.width() + (w > 0 ? h_spacing_ : 0);
      height = std::max(height, s.height());
    }
    widest = std::max(widest, w);
    i = j;
  }
  const QMargins m = contentsMargins();
  return {widest + m.left() + m.right(), height + m.top() + m.bottom()};
}

QSize FlowLayout::sizeHint() const {
  // Everything on one line.
  int width = 0, height = 0;
  for (const auto& e : items_) {
    if (e.item->isEmpty()) continue;
    const QSize s = e.item->sizeHint();
    width += s.width() + (width > 0 ? h_spacing_ + e.gap : 0);
    height = std::max(height, s.height());
  }
  const QMargins m = contentsMargins();
  return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

// Walks the groups from left to right and returns the height needed, margins included. With place
// false it only measures, so heightForWidth() can call it without moving anything.
int FlowLayout::arrange(const QRect& rect, bool place) const {
  const QMargins m = contentsMargins();
  const QRect area = rect.marginsRemoved(m);
  const int right = area.x() + std::max(area.width(), 1);
  struct Placed {
    QLayoutItem* item;
    QRect geometry;
  };
  std::vector<Placed> line;
  int x = area.x(), y = area.y(), line_height = 0;
  // Vertical positions are settled only here, because the line's height is known once its last
  // item is in; it must run before y and line_height change.
  auto finish_line = [&] {
    // Each item centred vertically on its line.
    if (place)
      for (auto& p : line)
        p.item->setGeometry(
            QRect(QPoint(p.geometry.x(), y + (line_height - p.geometry.height()) / 2), p.geometry.size()));
    line.clear();
  };
  for (std::size_t i = 0; i < items_.size();) {
    // The group's width decides whether it starts a new line.
    std::size_t j = i;
    int group_width = 0;
    for (; j < items_.size() && items_[j].group == items_[i].group; ++j) {
      if (items_[j].item->isEmpty()) continue;
      group_width += items_[j].item->sizeHint().width() + (group_width > 0 ? h_spacing_ : 0);
    }
    // A group with nothing to show takes neither space nor gap.
    if (group_width == 0) {
      i = j;
      continue;
    }
    const int gap = line.empty() ? 0 : h_spacing_ + items_[i].gap;
    // Wraps only if something is already on the line, so a group wider than the area still gets
    // placed. With right 300, x 200, gap 8 and a group of 100, 308 is too far and the group moves
    // down, dropping its gap.
    if (!line.empty() && x + gap + group_width > right) {
      finish_line();
      y += line_height + v_spacing_;
      x = area.x();
      line_height = 0;
    } else {
      x += gap;
    }
    bool first = true;
    for (std::size_t k = i; k < j; ++k) {
      QLayoutItem* item = items_[k].item;
      if (item->isEmpty()) continue;
      if (!first) x += h_spacing_;
      first = false;
      QSize s = item->sizeHint().boundedTo(item->maximumSize()).expandedTo(item->minimumSize());
      // A group too wide even for a line of its own has its last items narrowed to the room left,
      // down to zero.
      s.setWidth(std::min(s.width(), std::max(0, right - x)));
      line.push_back({item, QRect(QPoint(x, y), s)});
      x += s.width();
      line_height = std::max(line_height, s.height());
    }
    i = j;
  }
  finish_line();
  // y began below the top margin, so that margin is already counted.
  return y + line_height - rect.y() + m.bottom();
}

// ---------------------------------------------------------------------------
// ColumnsLayout

ColumnsLayout::ColumnsLayout(QWidget* parent, int spacing, bool share_equally)
    : QLayout(parent), spacing_(spacing), share_equally_(share_equally) {
  setContentsMargins(0, 0, 0, 0);
}

ColumnsLayout::~ColumnsLayout() { qDeleteAll(items_); }

void ColumnsLayout::addItem(QLayoutItem* item) {
  items_.append(item);
  invalidate();
}

QLayoutItem* ColumnsLayout::itemAt(int index) const { return items_.value(index); }

QLayoutItem* ColumnsLayout::takeAt(int index) {
  if (index < 0 || index >= items_.size()) return nullptr;
  QLayoutItem* item = items_.takeAt(index);
  invalidate();
  return item;
}

// An item that wraps, such as a long label, is asked for its height at this width; the result
// never goes below its minimum height.
int ColumnsLayout::height_at(const QLayoutItem* item, int width) {
  const int preferred = item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
  return std::max(preferred, item->minimumSize().height());
}

bool ColumnsLayout::fits(int width) const {
  if (items_.size() < 2) return true;
  // Equal columns must both hold the wider minimum: 200 and 150 with spacing 10 need 410.
  // Otherwise the second column takes its preferred width, say 180, and the first its minimum,
  // which needs 390.
  const int first = items_[0]->minimumSize().width(), second = items_[1]->minimumSize().width();
  if (share_equally_) return 2 * std::max(first, second) + spacing_ <= width;
  return first + spacing_ + std::max(second, items_[1]->sizeHint().width()) <= width;
}

std::pair<int, int> ColumnsLayout::widths(int width) const {
  if (share_equally_) {
    // The second column takes the odd pixel: 401 wide with spacing 10 gives 195 and 196.
    const int half = (width - spacing_) / 2;
    return {half, width - spacing_ - half};
  }
  const int second = std::max(items_[1]->minimumSize().width(), items_[1]->sizeHint().width());
  return {width - spacing_ - second, second};
}

int ColumnsLayout::heightForWidth(int width) const {
  const QMargins m = contentsMargins();
  const int w = width - m.left() - m.right();
  int h = 0;
  if (items_.size() == 1) h = height_at(items_[0], w);
  else if (items_.size() >= 2) {
    if (fits(w)) {
      const auto [a, b] = widths(w);
      h = std::max(height_at(items_[0], a), height_at(items_[1], b));
    } else {
      h = height_at(items_[0], w) + spacing_ + height_at(items_[1], w);
    }
  }
  return h + m.top() + m.bottom();
}

QSize ColumnsLayout::minimumSize() const {
  int w = 0, h = 0;
  for (const QLayoutItem* item : items_) {
    // The items can be stacked, so the widest single one sets the minimum width.
    w = std::max(w, item->minimumSize().width());
    h = std::max(h, item->minimumSize().height());
  }
  const QMargins m = contentsMargins();
  return {w + m.left() + m.right(), h + m.top() + m.bottom()};
}

QSize ColumnsLayout::sizeHint() const {
  int w = 0, h = 0;
  for (const QLayoutItem* item : items_) {
    w += item->sizeHint().width() + (w > 0 ? spacing_ : 0);
    h = std::max(h, item->sizeHint().height());
  }
  const QMargins m = contentsMargins();
  return {w + m.left() + m.right(), h + m.top() + m.bottom()};
}

void ColumnsLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  const QRect area = rect.marginsRemoved(contentsMargins());
  if (items_.isEmpty()) return;
  if (items_.size() == 1) {
    items_[0]->setGeometry(area);
    return;
  }
  side_by_side_ = fits(area.width());
  if (side_by_side_) {
    const auto [a, b] = widths(area.width());
    items_[0]->setGeometry(QRect(area.x(), area.y(), a, area.height()));
    items_[1]->setGeometry(QRect(area.x() + a + spacing_, area.y(), b, area.height()));
    return;
  }
  // Stacked: the second at its height, the first takes the rest.
  const int second = height_at(items_[1], area.width());
  // The first item absorbs spare height but keeps at least its own: 500 high, spacing 10 and a
  // second of 120 leave it 370.
  const int first = std::max(height_at(items_[0], area.width()), area.height() - spacing_ - second);
  items_[0]->setGeometry(QRect(area.x(), area.y(), area.width(), first));
  items_[1]->setGeometry(QRect(area.x(), area.y() + first + spacing_, area.width(), second));
}

}  // namespace vantorq::gui
