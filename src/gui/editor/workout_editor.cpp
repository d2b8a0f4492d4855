/*
 * Builds a scrolling grid of input fields from workout blocks and reads it back into the same
 * model. render() rebuilds the grid block by block through three helpers that share a running row
 * counter, and keeps pointers to the fields in blocks_. While the grid is up, the fields hold the
 * current values and collect() reads them from there. User actions leave through the callbacks
 * on_edit, on_add_set and on_done, with block and row indices that hold until the next render().
 * One event filter handles the wheel and the row keys, finding its place from properties set on
 * the widgets.
 */
#include "gui/editor/workout_editor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "gui/editor/plate_text.h"
#include "gui/shared_values.h"
#include "gui/theme/palette.h"
#include "gui/theme/theme.h"
#include "vantorq/exercises.h"

namespace vantorq::gui {

namespace {

// Three sets of "5" at 80 percent give "3 x 5 @ 80%". With zero sets only the reps text is used,
// and a percent that is missing or zero adds nothing.
QString scheme_text(const Prescription& p) {
  QString scheme = p.sets != 0 ? QString("%1 x %2").arg(p.sets).arg(qs(p.reps)) : qs(p.reps);
  if (p.percent && *p.percent != 0) scheme += QString(" @ %1%").arg(qs(fmt_num(*p.percent)));
  return scheme;
}

const QStringList RPE_CHOICES = {"", "6", "6.5", "7", "7.5", "8", "8.5", "9", "9.5", "10"};

}  // namespace

WorkoutEditor::WorkoutEditor(QWidget* parent) : QScrollArea(parent) {
  setObjectName("wo_canvas");
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::NoFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // An empty first render gives the area a frame before the first real blocks arrive.
  render({}, "lb", "in");
}

// Adds one grid row and returns the add button, which render() needs for the tab order. The notes
// field and the guide label go back through pending_note_ and pending_guide_, so render() must
// take them before the next block's header is built.
QPushButton* WorkoutEditor::add_block_header(QGridLayout* grid, int& r, std::size_t bi, const WorkoutBlock& b) {
  QWidget* frame = grid->parentWidget();
  const Prescription& p = b.p;
  const bool plyo = is_plyo(p.exercise);
  QFont header_font = font();
  header_font.setPointSize(11);
  header_font.setBold(true);
  auto* header = new QWidget(frame);
  auto* hrow = new QHBoxLayout(header);
  hrow->setContentsMargins(0, 0, 0, 2);
  auto* name = new QLabel(qs(p.exercise), header);
  name->setObjectName(QString("block%1_name").arg(bi));
  name->setFont(header_font);
  // The plyometric colour wins over the accessory one when a block is both.
  const char* colour = plyo ? PLYO_GREEN : (p.kind == "accessory" ? BYZ.ink : BYZ.purple);
  set_text_look(name, colour, 11, true);
  auto* scheme = new QLabel(QString("   %1   -   %2").arg(scheme_text(p), qs(b.source)), header);
  scheme->setObjectName(QString("block%1_scheme").arg(bi));
  auto* add = new QPushButton("+ Add set", header);
  add->setObjectName(QString("block%1_add").arg(bi));
  add->setMinimumWidth(width_for_chars(add, 9, 14));
  add->setFocusPolicy(Qt::StrongFocus);  // reached with Tab after the block's rows
  add->setAutoDefault(false);
  connect(add, &QPushButton::clicked, this, [this, bi] {
    if (on_add_set) on_add_set(bi);
  });
  // The block's notes share the header's line: one line less per block.
  auto* note = new QLineEdit(qs(b.note), header);
  note->setObjectName(QString("block%1_note").arg(bi));
  note->setPlaceholderText("Notes");
  note->setMinimumWidth(width_for_chars(note, 12, 14));
  note->setMaximumWidth(width_for_chars(note, 40, 14));
  connect(note, &QLineEdit::textChanged, this, [this] { edited(); });
  // Only wo_block is set here, not wo_row. Ctrl+Enter therefore adds a set from the notes, while
  // plain Enter and Space stay ordinary keys in the text.
  note->setProperty("wo_block", static_cast<int>(bi));
  note->installEventFilter(this);
  pending_note_ = note;
  hrow->addWidget(name);
  hrow->addWidget(scheme);
  hrow->addSpacing(12);
  hrow->addWidget(note, 1);
  hrow->addSpacing(12);
  hrow->addWidget(add);
  hrow->addStretch(1);
  grid->addWidget(header, r++, 0, 1, 8);

  // The plan's guide goes beside the set rows (placed by render()), not on a line of its own.
  pending_guide_ = nullptr;
  if (!p.note.empty()) {
    auto* note_text = new QLabel(qs(p.note), frame);
    note_text->setObjectName(QString("block%1_guide").arg(bi));
    note_text->setWordWrap(true);
    set_text_look(note_text, GREY);
    set_label_padding(note_text, 8, 0, 0, 0);
    pending_guide_ = note_text;
  }
  return add;
}

void WorkoutEditor::add_column_headings(QGridLayout* grid, int& r, std::size_t bi, const Prescription& p) {
  QWidget* frame = grid->parentWidget();
  QFont heading_font = font();
  heading_font.setPointSize(9);
  heading_font.setBold(true);
  const QString weight_heading =
      is_plyo(p.exercise) ? QString("Height / distance (%1)").arg(height_unit_) : QString("Weight (%1)").arg(unit_);
  // Reps such as "30s" mark a timed set, told by the final letter alone.
  const QString reps_heading = (!p.reps.empty() && p.reps.back() == 's') ? "Seconds" : "Reps";
  int c = 0;
  // The position in this list is the grid column, 0 to 6, and must match the columns used in
  // add_set_row(). Column 7 is left for the guide.
  for (const QString& h : {QString("Set"), QString("Target"), weight_heading, reps_heading, QString("RPE"),
                           QString("Done"), is_barbell(p.exercise) ? QString("Plates per side") : QString()}) {
    auto* l = new QLabel(h, frame);
    l->setFont(heading_font);
    QFont f = l->font();
    f.setPointSize(9);
    f.setBold(true);
    l->setFont(f);
    if (c == 3) l->setObjectName(QString("block%1_reps_heading").arg(bi));
    if (c == 2) l->setObjectName(QString("block%1_weight_heading").arg(bi));
    grid->addWidget(l, r, c++);
  }
  ++r;
}

WorkoutEditor::RowWidgets WorkoutEditor::add_set_row(QGridLayout* grid, int& r, std::size_t bi, std::size_t k,
                                                     const SetRow& row) {
  QWidget* frame = grid->parentWidget();
  // Indices in object names count from 0, while the set number on screen counts from 1: the first
  // block's third row is "b0r2" and shows 3.
  const QString tag = QString("b%1r%2").arg(bi).arg(k);
  grid->addWidget(new QLabel(QString::number(k + 1), frame), r, 0);
  auto* target = new QLabel(qs(row.target), frame);
  set_text_look(target, GREY);
  grid->addWidget(target, r, 1);
  auto* weight = new QLineEdit(qs(row.weight), frame);
  weight->setObjectName(tag + "_weight");
  weight->setFixedWidth(width_for_chars(weight, 9, 14));
  auto* reps = new QLineEdit(qs(row.reps), frame);
  reps->setObjectName(tag + "_reps");
  reps->setFixedWidth(width_for_chars(reps, 6, 14));
  auto* rpe = new QComboBox(frame);
  rpe->setObjectName(tag + "_rpe");
  rpe->setEditable(true);
  rpe->addItems(RPE_CHOICES);
  // The box is editable, so a stored value outside the list is shown as it is.
  rpe->setEditText(qs(row.rpe));
  rpe->setFixedWidth(width_for_chars(rpe, 5, 14) + 18);
  rpe->setFocusPolicy(Qt::StrongFocus);
  rpe->installEventFilter(this);
  auto* done = new QCheckBox(frame);
  done->setObjectName(tag + "_done");
  done->setChecked(row.done);
  // These two properties are how eventFilter() finds the row a key press belongs to.
  for (QWidget* w : std::initializer_list<QWidget*>{weight, reps, rpe, done}) {
    w->setProperty("wo_block", static_cast<int>(bi));
    w->setProperty("wo_row", static_cast<int>(k));
    w->installEventFilter(this);
  }
  grid->addWidget(weight, r, 2);
  grid->addWidget(reps, r, 3);
  grid->addWidget(rpe, r, 4);
  grid->addWidget(done, r, 5);
  auto* plates = new QLabel(frame);
  plates->setObjectName(tag + "_plates");
  set_text_look(plates, GREY);
  grid->addWidget(plates, r, 6);
  ++r;
  // Observers only after the starting values are in.
  connect(weight, &QLineEdit::textChanged, this, [this] { edited(); });
  connect(reps, &QLineEdit::textChanged, this, [this] { edited(); });
  connect(rpe, &QComboBox::currentTextChanged, this, [this] { edited(); });
  // An edit is reported for ticking and unticking alike, but on_done only for ticking. The edit
  // comes first.
  connect(done, &QCheckBox::toggled, this, [this, bi, k](bool on) {
    edited();
    if (on && on_done) on_done(bi, k);
  });
  // Filled by position, so the order must follow the fields of RowWidgets.
  return {row.target, weight, reps, rpe, done, plates, target};
}

void WorkoutEditor::render(const std::vector<WorkoutBlock>& blocks, const QString& unit, const QString& height_unit,
                           bool keep_place) {
  // Read before the old frame is replaced.
  const int place = keep_place ? verticalScrollBar()->value() : 0;
  // These entries point into the old frame, which setWidget() deletes below.
  blocks_.clear();
  // Set before any block is built, because the headings and the plate hints read the units.
  unit_ = unit;
  height_unit_ = height_unit;
  auto* frame = new QWidget();
  frame->setObjectName("wo_frame");
  auto* outer = new QVBoxLayout(frame);
  outer->setContentsMargins(0, 0, 8, 0);
  auto* grid = new QGridLayout();
  grid->setHorizontalSpacing(10);
  grid->setVerticalSpacing(0);
  outer->addLayout(grid);
  outer->addStretch(1);

  int r = 0;
  std::vector<QPushButton*> adds;
  for (std::size_t bi = 0; bi < blocks.size(); ++bi) {
    const WorkoutBlock& b = blocks[bi];
    BlockWidgets bw{b, {}, nullptr};
    // The stored copy keeps the prescription but not the rows, so there is no second set of values
    // to fall out of step with the fields.
    bw.block.rows.clear();
    QPushButton* add = add_block_header(grid, r, bi, b);
    const int headings_row = r;
    add_column_headings(grid, r, bi, b.p);
    for (std::size_t k = 0; k < b.rows.size(); ++k) {
      bw.rows.push_back(add_set_row(grid, r, bi, k, b.rows[k]));
      const RowWidgets& row = bw.rows.back();
      show_plates(b.p.exercise, row);
      // Follows every keystroke in the weight field.
      if (is_barbell(b.p.exercise))
        connect(row.weight, &QLineEdit::textChanged, row.plates,
                [this, exercise = b.p.exercise, rw = row] { show_plates(exercise, rw); });
    }
    // Spans the headings and the set rows. For the first block with three sets, the headings are
    // row 1 and r is now 5, so the guide covers four rows, 1 to 4.
    if (pending_guide_) grid->addWidget(pending_guide_, headings_row, 7, r - headings_row, 1, Qt::AlignTop);
    bw.note = pending_note_;
    add->setProperty("wo_block", static_cast<int>(bi));
    add->installEventFilter(this);
    adds.push_back(add);

    // A spacer row and a rule row close the block, so in that example the next header lands on row
    // 7.
    grid->setRowMinimumHeight(r++, 3);
    auto* sep = new QFrame(frame);
    sep->setObjectName("block_rule");
    sep->setFrameShape(QFrame::NoFrame);
    sep->setFixedHeight(1);
    set_fill(sep, BYZ.gold);
    grid->addWidget(sep, r++, 0, 1, 8);
    blocks_.push_back(std::move(bw));
  }
  grid->setColumnStretch(7, 1);
  // Tab runs through the sets, block after block (after a block's last Done
  // comes the next block's first weight), then each block's notes and "+ Add set".
  std::vector<QWidget*> chain;
  for (const auto& bw : blocks_)
    for (const auto& row : bw.rows) chain.insert(chain.end(), {row.weight, row.reps, row.rpe, row.done});
  // adds and blocks_ grow together in the loop above, so one index serves both.
  for (std::size_t bi = 0; bi < blocks_.size(); ++bi) chain.insert(chain.end(), {blocks_[bi].note, adds[bi]});
  // Links each neighbouring pair in turn, which makes the whole chain follow the vector's order.
  for (std::size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
  setWidget(frame);  // deletes the previous frame
  frame_ = frame;
  // The new grid's height is known once its layout has run; then the place is restored.
  frame->layout()->activate();
  frame->resize(frame->width(), std::max(frame->height(), frame->sizeHint().height()));
  // A scroll bar clamps its value to its range, so the range must be right before the place is
  // set. With a frame 900 high and a viewport of 400 the range is 0 to 500, and an old place of
  // 620 ends at 500.
  verticalScrollBar()->setRange(0, std::max(0, frame->height() - viewport()->height()));
  verticalScrollBar()->setValue(place);
}

void WorkoutEditor::focus_weight(std::size_t block, std::size_t row) {
  // Indices out of range are ignored, which lets focus_first_open() fall back to (0, 0) even with
  // no blocks.
  if (block >= blocks_.size() || row >= blocks_[block].rows.size()) return;
  QLineEdit* field = blocks_[block].rows[row].weight;
  field->setFocus(Qt::OtherFocusReason);
  // With the text selected, typing replaces the old weight.
  field->selectAll();
  ensureWidgetVisible(field, 20, 40);
}

void WorkoutEditor::show_plates(const std::string& exercise, const RowWidgets& row) const {
  // The cell and its tooltip follow the typed weight, while the target label's tooltip comes from
  // the planned one. An empty hint clears whatever was shown before.
  const PlateHint hint = plate_hint(exercise, row.weight->text(), plates_, unit_);
  row.plates->setText(hint.cell);
  row.plates->setToolTip(hint.tooltip);
  const auto target = target_weight(qs(row.target));
  row.target_label->setToolTip(target ? plate_hint(exercise, *target, plates_, unit_).tooltip : QString());
}

void WorkoutEditor::set_plates(const PlateSetup& plates) {
  plates_ = plates;
  // Changes labels only, so on_edit is not called.
  for (const auto& b : blocks_)
    for (const auto& row : b.rows) show_plates(b.block.p.exercise, row);
}

void WorkoutEditor::focus_first_open() {
  for (std::size_t b = 0; b < blocks_.size(); ++b)
    for (std::size_t k = 0; k < blocks_[b].rows.size(); ++k)
      if (!blocks_[b].rows[k].done->isChecked()) return focus_weight(b, k);
  focus_weight(0, 0);
}

std::vector<WorkoutBlock> WorkoutEditor::collect() const {
  std::vector<WorkoutBlock> out;
  out.reserve(blocks_.size());
  for (const auto& bw : blocks_) {
    // Starts from the stored block to carry over what has no field on screen, then overwrites the
    // note and the rows. Texts go back as typed, without parsing.
    WorkoutBlock b = bw.block;
    b.note = bw.note->text().toStdString();
    b.rows.clear();
    for (const auto& rw : bw.rows)
      b.rows.push_back({rw.target, rw.weight->text().toStdString(), rw.reps->text().toStdString(),
                        rw.rpe->currentText().toStdString(), rw.done->isChecked()});
    out.push_back(std::move(b));
  }
  return out;
}

// The RPE drop-downs would otherwise eat the wheel: let it scroll the editor.
// In a row: Enter moves on like Tab, Space ticks or unticks the row's Done,
// Ctrl+Enter adds a set to the block.
bool WorkoutEditor::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Wheel && qobject_cast<QComboBox*>(watched)) {
    // The wheel event goes to the scroll bar, and returning true keeps it from the drop-down,
    // whose value would otherwise change while scrolling.
    QCoreApplication::sendEvent(verticalScrollBar(), event);
    return true;
  }
  if (event->type() == QEvent::KeyPress) {
    auto* w = qobject_cast<QWidget*>(watched);
    auto* key = static_cast<QKeyEvent*>(event);
    // Enter on the number pad carries KeypadModifier; with it removed, the comparisons below treat
    // both Enter keys alike.
    const auto mods = key->modifiers() & ~Qt::KeypadModifier;
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // A property that was not set comes back as an invalid QVariant, so keys from untagged widgets
    // fall through to the base class.
    const QVariant bv = w ? w->property("wo_block") : QVariant();
    const QVariant rv = w ? w->property("wo_row") : QVariant();
    // Ctrl+Enter in a block, or Enter on its "+ Add set", adds a set to it.
    if (bv.isValid() && enter &&
        (mods == Qt::ControlModifier || (mods == Qt::NoModifier && qobject_cast<QPushButton*>(w)))) {
      if (on_add_set) on_add_set(static_cast<std::size_t>(bv.toInt()));
      return true;
    }
    if (bv.isValid() && rv.isValid()) {
      const auto bi = static_cast<std::size_t>(bv.toInt());
      const auto k = static_cast<std::size_t>(rv.toInt());
      if (enter && mods == Qt::NoModifier) {
        // Follows the tab order that render() set up.
        focusNextPrevChild(true);
        return true;
      }
      // The check box is left out because it already handles Space itself. In the weight, reps and
      // RPE fields Space therefore toggles Done and is not typed.
      if (key->key() == Qt::Key_Space && mods == Qt::NoModifier && bi < blocks_.size() && k < blocks_[bi].rows.size() &&
          !qobject_cast<QCheckBox*>(w)) {
        QCheckBox* done = blocks_[bi].rows[k].done;
        // setChecked() emits toggled, so edited() and on_done run just as for a click.
        done->setChecked(!done->isChecked());
        return true;
      }
    }
  }
  return QScrollArea::eventFilter(watched, event);
}

}  // namespace vantorq::gui
