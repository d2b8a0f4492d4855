/*
 * Leads an import through two slow steps, reading the file and adding its sets, each on a worker
 * thread while a local event loop keeps the dialog alive. load() reads into preview_ and fill()
 * shows it; run() turns the choices into options, imports, and keeps the result in summary_ before
 * accepting. Both steps share busy_ and cancel_: while busy, reject() just raises the flag, and
 * the next progress report throws to unwind the work. load() has to succeed before exec() is worth
 * calling. The CSV export functions at the end use the store directly, not the dialog.
 */
#include "gui/dialogs/import_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cctype>
#include <exception>
#include <filesystem>
#include <set>
#include <thread>

#include "gui/tabs/body_tab.h"
#include "vantorq/clock.h"
#include "vantorq/exercises.h"
#include "vantorq/import/export_csv.h"
#include "vantorq/program.h"
#include "vantorq/storage.h"

namespace vantorq::gui {

using namespace vantorq::import;

namespace {

QString thousands(std::size_t n) { return qs(with_thousands(static_cast<long long>(n))); }

// Thrown from a progress report once Cancel was pressed: it unwinds the read,
// or the import's transaction, which then rolls back.
struct ImportCancelled {};

}  // namespace

ImportDialog::ImportDialog(SharedValues& values, Store& store, QWidget* parent)
    : QDialog(parent), values_(values), store_(store) {
  setObjectName("import_dialog");
  setWindowTitle("Import sets from another app");
  // Earlier choices of exercise names. fill() presets the table from them, and run() compares with
  // them to see whether anything new needs saving.
  remembered_ = parse_mapping(store_.setting(MAPPING_SETTING));

  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout();
  facts_ = new QLabel(this);
  facts_->setObjectName("import_facts");
  facts_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  form->addRow(facts_);
  auto* units_row = new QHBoxLayout();
  units_ = new QComboBox(this);
  units_->setObjectName("import_units");
  units_->addItems({"kg", "lb"});
  units_note_ = new QLabel(this);
  units_note_->setObjectName("import_units_note");
  units_row->addWidget(units_);
  units_row->addWidget(units_note_, 1);
  form->addRow("Weights in the file are", units_row);
  layout->addLayout(form);

  bad_ = new QListWidget(this);
  bad_->setObjectName("import_bad");
  bad_->setMaximumHeight(90);
  skip_bad_ = new QCheckBox("Import the other rows and skip these", this);
  skip_bad_->setObjectName("import_skip_bad");
  connect(skip_bad_, &QCheckBox::toggled, this, [this] { update_ok(); });
  layout->addWidget(bad_);
  layout->addWidget(skip_bad_);

  layout->addWidget(new QLabel("Log each exercise of the file as:", this));
  map_ = new QTableWidget(0, 3, this);
  map_->setObjectName("import_map");
  map_->setHorizontalHeaderLabels({"In the file", "Sets", "Log as"});
  map_->verticalHeader()->hide();
  map_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  map_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
  map_->setColumnWidth(1, 60);
  map_->setMinimumSize(560, 220);
  layout->addWidget(map_, 1);

  // What the import would do to today's plan, and the choice to keep old
  // history out of the training maxes.
  tm_changes_ = new QLabel(this);
  tm_changes_->setObjectName("import_tm_changes");
  tm_changes_->setWordWrap(true);
  layout->addWidget(tm_changes_);
  auto* history_row = new QHBoxLayout();
  history_only_ = new QCheckBox("History only: sets dated before", this);
  history_only_->setObjectName("import_history_only");
  history_only_->setToolTip("They count for history and records, not for training maxes (on every device)");
  history_date_ = new QLineEdit(this);
  history_date_->setObjectName("import_history_date");
  history_date_->setFixedWidth(width_for_chars(history_date_, 11, 14));
  // A saved cut-off date fills the field and ticks the box; without one the field proposes the
  // programme's start date and the box stays off.
  const std::string saved_cut = store_.get("history_before", "");
  history_date_->setText(qs(saved_cut.empty() ? iso_date(values_.start_date()) : saved_cut));
  history_only_->setChecked(!saved_cut.empty());
  history_row->addWidget(history_only_);
  history_row->addWidget(history_date_);
  history_row->addWidget(new QLabel("count for history and records, not for training maxes", this), 1);
  layout->addLayout(history_row);
  // Connected after the fields have their first values, so setting those up doesn't start a
  // calculation before a file is loaded.
  connect(history_only_, &QCheckBox::toggled, this, [this] { show_training_max_changes(); });
  connect(history_date_, &QLineEdit::textChanged, this, [this] { show_training_max_changes(); });
  connect(units_, &QComboBox::currentTextChanged, this, [this] { show_training_max_changes(); });

  progress_ = new QProgressBar(this);
  progress_->setObjectName("import_progress");
  // The bar counts in thousandths, the unit that in_background() reports.
  progress_->setRange(0, 1000);
  progress_->setValue(0);
  layout->addWidget(progress_);

  auto* buttons = new QDialogButtonBox(this);
  ok_ = buttons->addButton("Import", QDialogButtonBox::AcceptRole);
  ok_->setObjectName("import_ok");
  auto* cancel = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
  cancel->setObjectName("import_cancel");
  // Import leads to run(), not to accept(): the dialog may close as accepted only once the sets
  // are in the store.
  connect(ok_, &QPushButton::clicked, this, [this] { run(); });
  connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
  layout->addWidget(buttons);
  resize(680, 560);
}

// Messages belong to this dialog while it is on screen; before or after that, the main window or
// the parent takes them.
QWidget* ImportDialog::owner() {
  return isVisible() ? static_cast<QWidget*>(this) : (values_.window ? values_.window : parentWidget());
}

// Runs `work` on a second thread and returns when it has ended: true when finished, false when
// cancelled. Other exceptions are thrown again here, in the caller's thread. Call it from the GUI
// thread, one piece of work at a time, since it resets the shared flags.
bool ImportDialog::in_background(const QString& format, const std::function<void(const Report&)>& work) {
  progress_->setFormat(format);
  progress_->setValue(0);
  cancel_ = false;
  busy_ = true;
  // Stays off when this function returns; the callers turn it on again through update_ok().
  ok_->setEnabled(false);
  QEventLoop loop;
  std::exception_ptr failure;
  bool cancelled = false;
  std::thread worker([&] {
    const Report report = [this](std::size_t done, std::size_t total) {
      if (cancel_) throw ImportCancelled{};
      // Multiplies before dividing, as whole-number division would give 0 until the end: 1500 of
      // 6000 gives 250. A total of 0 shows a full bar instead of dividing by zero.
      const int permille = total ? static_cast<int>(done * 1000 / total) : 1000;
      // Widgets may be touched only from the GUI thread, so the update is handed over to it.
      QMetaObject::invokeMethod(
          progress_,
          [this, permille] {
            progress_->setValue(permille);
            if (on_progress) on_progress(permille);
          },
          // The worker waits for the bar: a Cancel pressed by then is seen at its next report.
          Qt::BlockingQueuedConnection);
    };
    // An exception that leaves a thread's function ends the program, so both kinds stop here and
    // travel on as a flag or a stored exception.
    try {
      work(report);
    } catch (const ImportCancelled&) {
      cancelled = true;
    } catch (...) {
      failure = std::current_exception();
    }
    // Queued, so the quit also works when the worker ends before loop.exec() has started; a direct
    // quit() at that moment would be lost.
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
  // Must follow the loop: a worker waiting in a progress report needs this thread to handle it, so
  // joining earlier would lock up both. After the join, the results written by the worker can be
  // read without a lock.
  worker.join();
  busy_ = false;
  if (failure) std::rethrow_exception(failure);
  return !cancelled;
}

// Escape and the window's close button arrive here as well as Cancel. While the worker runs the
// dialog has to stay, because the worker uses its members.
void ImportDialog::reject() {
  if (busy_) {
    cancel_ = true;  // the work ends at its next report; the dialog closes after it
    progress_->setFormat("Cancelling...");
    return;
  }
  QDialog::reject();
}

bool ImportDialog::load(const QString& file) {
  // Filled by the worker and moved to preview_ only after a complete read, so a cancelled or
  // failed read leaves preview_ untouched.
  Preview read;
  try {
    const auto path = to_path(file);
    if (!in_background("Reading %p%",
                       [&](const Report& report) { read = read_import_file(path, std::nullopt, report); })) {
      QDialog::reject();
      return false;
    }
  } catch (const ImportError& e) {
    // A failed read is reported and a cancelled one just closes the dialog; the caller gets false
    // for both.
    values_.dialogs().error(owner(), "Import", QString::fromStdString(e.what()));
    return false;
  }
  preview_ = std::move(read);
  setWindowTitle("Import from " + qs(std::string(app_name(preview_.app))) + ": " +
                 qs(to_path(file).filename().string()));
  fill();
  return true;
}

void ImportDialog::fill() {
  const auto first = preview_.first_date(), last = preview_.last_date();
  QString facts =
      "App: " + qs(std::string(app_name(preview_.app))) + "\nSets found: " + thousands(preview_.sets.size());
  if (first && last) facts += "\nDates: " + qs(iso_date(*first)) + " to " + qs(iso_date(*last));
  facts += "\nRows skipped: " + (preview_.skipped.empty() ? QString("none") : qs(skipped_text(preview_.skipped)));
  if (preview_.encoding_guessed) {
    std::string notice = preview_.encoding_notice();
    // toupper() is undefined for negative values, which a plain char can hold for non-ASCII text,
    // hence the cast.
    notice[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(notice[0])));
    facts += "\nText: " + qs(notice);
  }
  facts_->setText(facts);

  // Units: asked only when the file doesn't say; the intake's units by default.
  const auto file_unit = preview_.file_unit();
  // Three cases: the file lacks units and the lifter chooses; the whole file has one unit, shown
  // but locked; or the rows carry their own, and the box is locked with no single unit to show.
  if (preview_.needs_units()) {
    units_->setEnabled(true);
    units_->setCurrentText(values_.unit() == "kg" ? "kg" : "lb");
    units_note_->setText("the file doesn't say which: choose");
  } else {
    units_->setEnabled(false);
    if (file_unit) units_->setCurrentText(qs(std::string(unit_name(*file_unit))));
    units_note_->setText(file_unit ? "as the file says" : "as each row says");
  }
  units_note_->setText(units_note_->text() + "; logged in " + values_.unit());

  bad_->clear();
  for (const BadRow& b : preview_.bad) bad_->addItem("Line " + QString::number(b.line) + ": " + qs(b.reason));
  bad_->setVisible(!preview_.bad.empty());
  skip_bad_->setVisible(!preview_.bad.empty());

  const auto names = preview_.exercises();
  map_->setRowCount(static_cast<int>(names.size()));
  QStringList choices{KEEP_AS_IS};
  for (const auto& n : exercise_names()) choices << qs(n);
  for (int row = 0; row < static_cast<int>(names.size()); ++row) {
    const auto& [name, count] = names[static_cast<std::size_t>(row)];
    auto* item = new QTableWidgetItem(qs(name));
    // Read-only because chosen_mapping() reads the file's name back from this cell; an edited name
    // would no longer match the sets.
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    map_->setItem(row, 0, item);
    auto* sets = new QTableWidgetItem(thousands(count));
    sets->setFlags(sets->flags() & ~Qt::ItemIsEditable);
    map_->setItem(row, 1, sets);
    auto* combo = new QComboBox(map_);
    combo->addItems(choices);
    const std::string logged = map_exercise(name, remembered_);
    // A name that maps to itself shows as the keep entry. A remembered name missing from the
    // choices leaves the box on its first entry, which is the keep entry too.
    combo->setCurrentText(logged == name ? QString(KEEP_AS_IS) : qs(logged));
    // A Vantorq file names its exercises as they were logged (and as the
    // identities of its planned sets have them): they are never renamed.
    if (preview_.app == App::vantorq) {
      combo->setCurrentText(KEEP_AS_IS);
      combo->setEnabled(false);
    }
    map_->setCellWidget(row, 2, combo);
    // Connected after the preset, so filling 40 rows leads to one calculation below rather than
    // one per row.
    connect(combo, &QComboBox::currentTextChanged, this, [this] { show_training_max_changes(); });
  }
  show_training_max_changes();
  progress_->setFormat("%p%");
  progress_->setValue(0);
  update_ok();
}

void ImportDialog::update_ok() {
  // Needs at least one set, and consent to skip when there are bad rows: with 120 sets and 2 bad
  // rows, Import stays off until the box is ticked.
  ok_->setEnabled(!preview_.sets.empty() && (preview_.bad.empty() || skip_bad_->isChecked()));
}

// Gives an entry for each row, with a kept name mapped to itself. Relies on fill() having put a
// text item and a combo box in every row.
Mapping ImportDialog::chosen_mapping() const {
  Mapping out;
  for (int row = 0; row < map_->rowCount(); ++row) {
    const std::string name = map_->item(row, 0)->text().toStdString();
    const auto* combo = static_cast<QComboBox*>(map_->cellWidget(row, 2));
    const QString choice = combo->currentText();
    out[name] = choice == KEEP_AS_IS ? name : choice.toStdString();
  }
  return out;
}

ImportOptions ImportDialog::options() const {
  ImportOptions options;
  options.lifter_unit = values_.unit() == "kg" ? Unit::kg : Unit::lb;
  // Left unset when the file or its rows state the unit, so the choice shown in the locked box
  // isn't passed on as the lifter's.
  if (preview_.needs_units()) options.file_unit = parse_unit(units_->currentText().toStdString());
  options.mapping = chosen_mapping();
  options.skip_bad = skip_bad_->isChecked();
  return options;
}

std::optional<Date> ImportDialog::history_before() const {
  return history_only_->isChecked() ? date(history_date_->text()) : std::nullopt;
}

// A trial calculation that writes nothing: training maxes from the stored sets under the saved
// cut-off, against those from stored plus incoming sets under the cut-off now chosen in the
// dialog.
QStringList ImportDialog::training_max_changes() const {
  QStringList lines;
  std::vector<LogEntry> incoming;
  try {
    incoming = planned_sets(preview_, options());
  } catch (const std::exception&) {
    return lines;  // units not chosen yet, or rows that stop the import: nothing to say
  }
  const std::vector<LogEntry> now = store_.lifts();
  std::vector<LogEntry> then = now;
  then.insert(then.end(), incoming.begin(), incoming.end());
  // Today's cycle of the plan, as the Program tab fills it.
  const Date cycle_from = cycle_start(values_.start_date(), cycle_of(current_week(store_, vantorq::clock().today())));
  const auto cut_now = parse_date(store_.get("history_before", ""));
  const std::vector<LogEntry> before = training_max_sets(now, cut_now);
  const std::vector<LogEntry> after = training_max_sets(then, history_before());
  // Limits the comparison to exercises the file brings sets for, under the names they would be
  // logged as.
  std::set<std::string> names;
  for (const LogEntry& e : incoming) names.insert(e.exercise);
  for (const Exercise& ex : CATALOG()) {
    if ((ex.category != "main" && ex.category != "variation") || !names.count(ex.name)) continue;
    const TrainingMax was = training_max(before, ex.name, cycle_from);
    const TrainingMax will = training_max(after, ex.name, cycle_from);
    // Compares whole numbers, as the text shows them: 142.2 to 142.4 gives no line, 142.4 to 142.6
    // reads "142 -> 143". An exercise with no max before is listed with "none", and one that still
    // has none is left out.
    if (!will.value || (was.value && std::nearbyint(*was.value) == std::nearbyint(*will.value))) continue;
    const auto from = best_e1rm(after, ex.name, cycle_from);
    lines << QString("%1 training max %2 -> %3%4")
                 .arg(qs(ex.name), was.value ? qs(fmt_whole(*was.value)) : QString("none"), qs(fmt_whole(*will.value)),
                      from ? QString(", from a set of %1").arg(qs(iso_date(from->date))) : QString());
  }
  return lines;
}

void ImportDialog::show_training_max_changes() {
  const QStringList lines = training_max_changes();
  tm_changes_->setText(lines.isEmpty() ? QString("This import changes no training max of the current cycle.")
                                       : "This import changes today's plan:\n" + lines.join("\n"));
}

void ImportDialog::run() {
  if (busy_) return;
  // Read before the worker starts, because the choices come from widgets, which the worker must
  // not touch. The this-> is needed as the local variable hides the method of the same name.
  ImportOptions options = this->options();
  map_->setEnabled(false);
  std::optional<ImportSummary> summary;
  bool finished = false;
  try {
    finished = in_background("Importing %p%", [&](const Report& report) {
      options.progress = report;
      summary = run_import(store_, preview_, options);
    });
  } catch (const std::exception& e) {
    // The dialog stays open after a failure with its choices intact, so the lifter can change them
    // and try again.
    map_->setEnabled(true);
    update_ok();
    values_.dialogs().error(owner(), "Import failed", QString::fromStdString(e.what()));
    return;
  }
  map_->setEnabled(true);
  if (!finished) {
    // Cancelled: the transaction rolled back, nothing was added.
    QDialog::reject();
    return;
  }
  // Set before accept(), since import_csv() reads the summary once exec() has returned.
  summary_ = summary;
  // "History only" is the lifter's setting from now on, on every device.
  if (history_only_->isChecked() && history_before()) {
    store_.set("history_before", iso_date(*history_before()));
  } else if (!history_only_->isChecked() && !store_.get("history_before", "").empty()) {
    store_.set("history_before", "");
  }
  // Remember the choices that differ from what the built-in names would give.
  Mapping remembered = remembered_;
  // The locked rows map each name to itself; taken as choices, they could replace what was
  // remembered from other apps' files.
  if (preview_.app == App::vantorq) options.mapping.clear();
  for (const auto& [name, logged] : options.mapping) {
    const auto builtin = builtin_mapping(name);
    // If the built-in name for "X" is "A", choosing "A" removes the entry, while choosing "B" or
    // keeping "X" stores it. Without a built-in name, keeping "X" is the default and needs no
    // entry.
    if (logged == builtin.value_or(name)) remembered.erase(name);
    else remembered[name] = logged;
  }
  if (remembered != remembered_) store_.set(MAPPING_SETTING, mapping_text(remembered));
  accept();
}

void import_csv(QWidget* parent, SharedValues& values, Store& store) {
  QWidget* owner = values.window ? values.window : parent;
  const QString file =
      values.dialogs().open_file(owner, "Import sets from another app", "CSV exports (*.csv *.txt);;All files (*)");
  if (file.isEmpty()) return;
  ImportDialog dialog(values, store, owner);
  // Shown before loading so that the progress bar and Cancel can be used during the read, and so
  // that owner() returns the dialog for an error message.
  dialog.show();
  if (!dialog.load(file)) return;
  if (dialog.exec() != QDialog::Accepted || !dialog.summary()) return;
  // Reached only after an accepted import; the views are brought up to date before the message
  // covers the window.
  values.refresh(false);
  values.dialogs().info(owner, "Import", qs(summary_line(*dialog.summary())));
}

void export_csv(QWidget* parent, SharedValues& values, Store& store, CsvFormat format) {
  QWidget* owner = values.window ? values.window : parent;
  const bool strong = format == CsvFormat::strong;
  const QString file =
      values.dialogs().save_file(owner, strong ? "Export CSV for Strong" : "Export CSV",
                                 strong ? "Vantorq-log-strong.csv" : "Vantorq-log.csv", "CSV file (*.csv)", "csv");
  if (file.isEmpty()) return;
  // Read once, so the file and the count in the message come from the same list.
  const auto sets = store.lifts();
  try {
    write_csv(to_path(file), sets, values.unit() == "kg" ? "kg" : "lb", format);
  } catch (const std::exception& e) {
    values.dialogs().error(owner, "Export failed", QString::fromLocal8Bit(e.what()));
    return;
  }
  // The Strong message counts sets that are done and have reps: 10 logged with 7 done gives "7
  // sets". The condition has to agree with the rows write_csv() puts out for that format.
  const std::size_t written =
      strong ? static_cast<std::size_t>(
                   std::count_if(sets.begin(), sets.end(), [](const LogEntry& e) { return e.done && e.reps > 0; }))
             : sets.size();
  values.dialogs().info(owner, "Saved", thousands(written) + (written == 1 ? " set" : " sets") + " saved to:\n" + file);
}

// The owner is the menu's parent and the context of both connections, so they end with it. The
// actions keep references to the values and the store, which must therefore outlive the owner. The
// prefix keeps object names apart when several such menus exist.
QMenu* export_csv_menu(QWidget* owner, SharedValues& values, Store& store, const QString& prefix) {
  auto* menu = new QMenu("Export CSV", owner);
  menu->setObjectName(prefix + "_menu");
  QAction* own = menu->addAction("Vantorq CSV (every field, read back by Import)...");
  own->setObjectName(prefix + "_vantorq");
  QObject::connect(own, &QAction::triggered, owner,
                   [owner, &values, &store] { export_csv(owner, values, store, CsvFormat::vantorq); });
  QAction* strong = menu->addAction("Strong CSV (sets done, for other training apps)...");
  strong->setObjectName(prefix + "_strong");
  QObject::connect(strong, &QAction::triggered, owner,
                   [owner, &values, &store] { export_csv(owner, values, store, CsvFormat::strong); });
  return menu;
}

}  // namespace vantorq::gui
