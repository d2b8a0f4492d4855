/*
 * Builds the form for bar weight, owned plates and four rest times, and moves its values between
 * the widgets and the store. The constructor lays out the fields and ends with a load, and a
 * change of unit loads again, so unsaved typing is replaced then. Saving parses the text first,
 * writes all the values as one undoable change, then loads again so the fields show what was
 * stored.
 */
#include "gui/tabs/gym_box.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "gui/theme/palette.h"
#include "gui/theme/theme.h"
#include "gui/undo/change_undo.h"
#include "vantorq/gym_settings.h"
#include "vantorq/storage.h"

namespace vantorq::gui {

namespace {

// These keys name the records that a save hands to the undo step. A setting saved from this box
// but absent here would not be among the records named to it.
constexpr const char* GYM_KEYS[] = {"bar_weight", "plates", "rest_heavy", "rest_medium", "rest_light", "rest_jump"};

}  // namespace

GymBox::GymBox(SharedValues& values, Store& store, QWidget* parent)
    : QGroupBox("3. Bar, plates and rests (this computer)", parent), values_(values), store_(store) {
  setObjectName("gym_box");
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(8, 8, 8, 8);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(3);

  bar_ = new QLineEdit(this);
  bar_->setObjectName("gym_bar");
  bar_->setFixedWidth(width_for_chars(bar_, 6));
  plates_ = new QLineEdit(this);
  plates_->setObjectName("gym_plates");
  plates_->setMinimumWidth(width_for_chars(plates_, 34));
  plates_->setToolTip("Plate sizes with the pairs you own, such as 20x2 10x1 2.5x2 (one plate per side each pair)");
  grid->addWidget(new QLabel("Bar", this), 0, 0);
  grid->addWidget(bar_, 0, 1);
  grid->addWidget(new QLabel("Plates owned (size x pairs)", this), 0, 2);
  grid->addWidget(plates_, 0, 3, 1, 5);

  const char* rest_labels[] = {"Rest after 1-3 reps", "4-6 reps", "other sets", "jumps"};
  const char* rest_names[] = {"rest_heavy", "rest_medium", "rest_light", "rest_jump"};
  for (int i = 0; i < 4; ++i) {
    rest_[i] = new QSpinBox(this);
    rest_[i]->setObjectName(rest_names[i]);
    rest_[i]->setRange(10, 3600);
    rest_[i]->setSingleStep(15);
    rest_[i]->setSuffix(" s");
    // Label and spin box alternate along row 1: i = 2 puts its label in column 4 and its box in
    // column 5.
    grid->addWidget(new QLabel(rest_labels[i], this), 1, i * 2);
    grid->addWidget(rest_[i], 1, i * 2 + 1);
  }
  auto* save = new QPushButton("Save", this);
  save->setObjectName("gym_save");
  grid->addWidget(save, 2, 0);
  status_ = new QLabel(this);
  status_->setObjectName("gym_status");
  set_text_look(status_, BROWN);
  grid->addWidget(status_, 2, 1, 1, 7);
  grid->setColumnStretch(8, 1);
  connect(save, &QPushButton::clicked, this, [this] { this->save(); });
  connect(bar_, &QLineEdit::returnPressed, this, [this] { this->save(); });
  connect(plates_, &QLineEdit::returnPressed, this, [this] { this->save(); });
  // Another unit brings its own default bar and plates.
  values_.units.observe_while(this, [this](const QString&) { load(); });
  // Runs last because load() writes into the widgets created above.
  load();
}

void GymBox::load() {
  const GymSettings g = gym_settings(store_, values_.unit().toStdString());
  bar_->setText(qs(fmt_num(g.plates.bar)));
  plates_->setText(qs(plates_setting_text(g.plates.plates)));
  const int secs[] = {g.rest.heavy, g.rest.medium, g.rest.light, g.rest.jump};
  // The spin box clamps to its range, so a stored rest below 10 or above 3600 shows as the nearest
  // limit, and the next save stores that limit.
  for (int i = 0; i < 4; ++i) rest_[i]->setValue(secs[i]);
}

bool GymBox::save() {
  auto bar = parse_real(bar_->text().trimmed().toStdString());
  auto plates = parse_plates_setting(plates_->text().toStdString());
  // Both fields are checked before anything is written, so one bad field stops the whole save. A
  // bar of 0 passes, a negative one doesn't.
  if (!bar || *bar < 0 || !plates) {
    QStringList wrong;
    if (!bar || *bar < 0) wrong << "Bar must be a weight of 0 or more.";
    if (!plates) wrong << "Plates owned: write each size with its pairs, such as 20x2 10x1 2.5x2.";
    values_.dialogs().error(values_.window, "Bar and plates", wrong.join("\n"));
    return false;
  }
  // Starts from the stored settings, so whatever this box doesn't edit keeps its value.
  GymSettings g = gym_settings(store_, values_.unit().toStdString());
  g.plates.bar = *bar;
  g.plates.plates = *plates;
  // The order must match rest_ and the array in load(): heavy, medium, light, jump. A different
  // order would store one rest under another's name.
  int* secs[] = {&g.rest.heavy, &g.rest.medium, &g.rest.light, &g.rest.jump};
  for (int i = 0; i < 4; ++i) *secs[i] = rest_[i]->value();
  std::vector<RecordRef> refs;
  for (const char* key : GYM_KEYS) refs.push_back(setting_ref(key));
  undoable_change(values_, store_, "Saved bar, plates and rests", refs, [&] { save_gym_settings(store_, g); });
  // Replaces the typed text with the stored values in their standard form.
  load();
  status_->setText("Saved.");
  values_.refresh(false);
  return true;
}

}  // namespace vantorq::gui
