#pragma once
// Layouts that give way on a narrow window instead of making it scroll
// sideways: a row of controls that wraps onto further lines, and two columns
// that stack when they no longer fit side by side.

#include <QLayout>
#include <QList>

#include <initializer_list>
#include <vector>

namespace vantorq::gui {

// Items left to right at their preferred widths, wrapping onto a new line
// where the next one no longer fits. A group (a label and its field) always
// stays on one line. Its height follows its width (height for width), so a
// scroll area or a column above it makes room for every line.
class FlowLayout : public QLayout {
 public:
  explicit FlowLayout(QWidget* parent = nullptr, int h_spacing = 6, int v_spacing = 4);
  ~FlowLayout() override;

  // Adds the widgets as one group that never breaks across lines.
  void add_group(std::initializer_list<QWidget*> widgets);
  // A gap of `pixels` before the next item, dropped at the start of a line.
  void add_gap(int pixels) { gap_ = pixels; }

  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;

 private:
  struct Entry {
    QLayoutItem* item;
    int group;
    int gap;  // pixels before it when it starts a group that is not first on its line
  };
  // Lays the items out in `rect` (only measuring when `place` is false); returns the height used.
  int arrange(const QRect& rect, bool place) const;

  std::vector<Entry> items_;
  int h_spacing_, v_spacing_;
  int next_group_ = 0;
  bool in_group_ = false;
  int gap_ = 0;
};

// Two columns side by side while both fit at their minimum widths, else the
// second under the first. Side by side the first column takes what the
// second leaves (`share_equally`: both get half).
class ColumnsLayout : public QLayout {
 public:
  explicit ColumnsLayout(QWidget* parent = nullptr, int spacing = 12, bool share_equally = false);
  ~ColumnsLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return Qt::Horizontal | Qt::Vertical; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;
  // True when the columns stand side by side at the width last laid out.
  bool side_by_side() const { return side_by_side_; }

 private:
  bool fits(int width) const;
  // Widths of the two columns side by side within `width`.
  std::pair<int, int> widths(int width) const;
  static int height_at(const QLayoutItem* item, int width);

  QList<QLayoutItem*> items_;
  int spacing_;
  bool share_equally_;
  bool side_by_side_ = true;
};

}  // namespace vantorq::gui
