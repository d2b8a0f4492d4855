#pragma once
// The shoulder-tip strip under the banner. A click folds it to one line (the
// tip's start, elided to the strip's width) and unfolds it again; its close
// button puts it away for the rest of the day.

#include <QLabel>

#include <functional>

namespace vantorq::gui {

class TipStrip : public QLabel {
 public:
  explicit TipStrip(const QString& text, QWidget* parent = nullptr);

  bool folded() const { return folded_; }
  void set_folded(bool folded);
  // Called after every fold or unfold made by a click.
  std::function<void(bool folded)> on_toggle;
  // Called when the close button puts the strip away (it is hidden then).
  std::function<void()> on_dismiss;
  QWidget* close_button() const { return close_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void show_text();

  QString full_;
  bool folded_ = false;
  QWidget* close_ = nullptr;
};

}  // namespace vantorq::gui
