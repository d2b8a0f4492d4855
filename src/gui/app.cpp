#include "gui/app.h"

#include "gui/undo/undo_stack.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>
#include <cstdlib>

#include "gui/guarded_application.h"
#include "gui/menu_bar.h"
#include "gui/panels/cloud_panel.h"
#include "gui/panels/tip_strip.h"
#include "gui/panels/update_panel.h"
#include "gui/tabs/program_tab.h"
#include "gui/tabs/start_tab.h"
#include "gui/theme/palette.h"
#include "gui/theme/theme.h"
#include "vantorq/clock.h"
#include "vantorq/edition.h"
#include "vantorq/exercises.h"
#include "vantorq/program.h"
#include "vantorq/storage.h"

#include "gui/tabs/view_tabs.h"

namespace vantorq::gui {

namespace {

QString setting_or(const Store& store, std::string_view key, const QString& fallback) {
  auto v = store.get(key);
  return v ? qs(*v) : fallback;
}

}  // namespace

App::App(QWidget* root, std::shared_ptr<Store> store, AppOptions options)
    : QWidget(root), root_(root), store_(std::move(store)), options_(std::move(options)) {
  setObjectName("app");
  if (!store_) store_ = std::make_shared<Store>();
  sessions_ = build_program();
  // One label per week, from the first session of each week of the plan just built.
  for (const Session& s : sessions_)
    if (s.week == values_.week_labels.size()) values_.week_labels << qs(week_label(s));
  init_values();

  values_.window = root_ ? root_ : this;
  values_.dialogs_override = options_.dialogs;
  values_.refresh = [this](bool rebuild) { refresh(rebuild); };
  values_.save_settings = [this] { save_settings(); };
  values_.reload_settings = [this] { load_settings(); };

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(0);
  build_banner(layout);

  tip_ = new TipStrip(qs(std::string(SHOULDER_TIP)), this);
  tip_->setObjectName("tip");
  set_fill(tip_, BYZ.crimson);
  set_text_look(tip_, BYZ.ivory, 9, true);
  // The strip lays out its own text: half an 'x' of indent before it, as a framed label has.
  tip_->setContentsMargins(10 + tip_->fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2, 4, 28, 4);
  tip_->set_folded(store_->get("tip_folded", "") == "1");
  tip_->on_toggle = [this](bool folded) { store_->set("tip_folded", folded ? "1" : "0"); };
  // Put away for the day: it comes back the next day the program starts.
  const std::string today = iso_date(vantorq::clock().today());
  tip_->on_dismiss = [this, today] { store_->set("tip_hidden_on", today); };
  layout->addWidget(tip_);
  if (store_->get("tip_hidden_on", "") == today) tip_->hide();

  update_bar_ = new QFrame(this);
  update_bar_->setObjectName("update_bar");
  set_fill(update_bar_, BYZ.gold);
  update_bar_->hide();
  layout->addWidget(update_bar_);
  layout->addSpacing(4);

  tabs_ = new QTabWidget(this);
  tabs_->setObjectName("tabs");
  tabs_->setDocumentMode(false);
  tabs_->setAttribute(Qt::WA_StyledBackground, true);
  layout->addWidget(tabs_, 1);
  undo_ = std::make_unique<UndoStack>();
  undo_bar_ = install_undo(this, layout, values_, *undo_);

  // The Start tab shows first and is built now; every other tab is built
  // the first time it is shown.
  pages_ = std::make_unique<TabPages>(tabs_);
  pages_->on_built = [](QWidget* page) {
    for (QComboBox* combo : page->findChildren<QComboBox*>())
      if (!combo->objectName().endsWith("_rpe")) fit_combo(combo);
  };
  pages_->add<StartTab>(
      "Start", "start_tab",
      [this](QWidget* parent) {
        // The panels go in before the page is placed, so its size is worked out once.
        auto* start = new StartTab(values_, *store_, parent);
        cloud_panel_ = new CloudPanel(values_, store_, options_.transport, start->panel_parent());
        update_panel_ =
            new UpdatePanel(values_, store_, update_bar_, options_.fetch, options_.platform, start->panel_parent());
        start->add_panel(cloud_panel_);
        start->add_panel(update_panel_);
        return start;
      },
      [this](StartTab& tab, const std::vector<LogEntry>& entries, bool) {
        tab.set_height_hint(
            QString("Height in %1; weights and box heights in %2 / %1.").arg(values_.height_unit(), values_.unit()));
        tab.refresh(entries);
      });
  pages_->add<ProgramTab>(
      "Program", "program_tab", [this](QWidget* parent) { return new ProgramTab(values_, *store_, sessions_, parent); },
      [](ProgramTab& tab, const std::vector<LogEntry>& entries, bool rebuild) { tab.refresh(entries, rebuild); });
  add_view_tabs(*pages_, values_, *store_);
  start_ = static_cast<StartTab*>(pages_->build(0));
  values_.delete_from = [this](QTreeWidget* tree) { start_->delete_from(tree); };
  tabs_->setCurrentIndex(0);

  // A tab shown for the first time is built here, then refreshed with the rest.
  connect(tabs_, &QTabWidget::currentChanged, this, [this](int) { refresh(false); });
  refresh(false);
  cloud_panel_->start();
}

bool App::event(QEvent* event) {
  if (event->type() == QEvent::Paint && !shown_once_) {
    shown_once_ = true;
    QMetaObject::invokeMethod(
        this, [this] { after_first_show(); }, Qt::QueuedConnection);
  }
  return QWidget::event(event);
}

void App::after_first_show() {
  // The update check loads the network stack: not before the window is up.
  if (updates::check_at_start()) update_panel_->check_updates(false);
  if (!store_->verify_pending()) return;
  // The store was opened without reading it through: that runs now, beside
  // the window. A damaged file is reported as at opening, and the program
  // ends without writing to it.
  QPointer<QWidget> window(values_.window);
  store_checked_ = std::async(std::launch::async, [store = store_, window] {
    try {
      store->verify();
    } catch (const StoreError& e) {
      QMetaObject::invokeMethod(
          qApp,
          [window, text = QString::fromUtf8(e.what())] {
            if (window) window->hide();
            QMessageBox::critical(nullptr, qs(app_name()), text);
            QCoreApplication::exit(1);
          },
          Qt::QueuedConnection);
    }
  });
}

void App::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const QWidget* top = root_ ? root_ : this;
  set_compact(top->height() <= COMPACT_UP_TO);
}

void App::set_compact(bool compact) {
  if (compact == compact_ && banner_title_) return;
  compact_ = compact;
  if (banner_logo_ && !logo_.isNull())
    banner_logo_->setPixmap(compact ? logo_.scaledToHeight(28, Qt::SmoothTransformation) : logo_);
  if (banner_logo_) banner_logo_->setContentsMargins(8, compact ? 0 : 4, 10, compact ? 0 : 4);
  if (banner_title_) set_text_look(banner_title_, BYZ.gold, compact ? 13 : 22, true);
  if (banner_motto_) banner_motto_->setVisible(!compact);
  if (banner_titles_) banner_titles_->layout()->setContentsMargins(0, compact ? 0 : 6, 0, compact ? 0 : 6);
  if (banner_version_) set_label_padding(banner_version_, 8, compact ? 0 : 4, 8, compact ? 0 : 4);
}

App::~App() {
  // The tabs and panels go while the values they are bound to still exist.
  delete tabs_;
  pages_.reset();
}

void App::init_values() {
  load_settings();
  values_.week.set(values_.week_labels.value(current_week()));
}

void App::load_settings() {
  QString unit = setting_or(*store_, "units", "lb");
  if (unit != "kg") unit = "lb";  // an unknown unit synced from elsewhere reads as lb
  values_.units.set(unit);
  values_.increment.set(setting_or(*store_, "increment", qs(fmt_num(default_increment(unit)))));
  auto start = parse_date(store_->get("start", ""));
  values_.start.set(qs(iso_date(start ? *start : next_monday())));
  for (const auto& f : INTAKE) values_.intake(f.key).set(setting_or(*store_, f.key, ""));
  values_.bf_method.set(setting_or(*store_, "bodyfat_method", ""));
  values_.sex.set(setting_or(*store_, "sex", ""));
}

void App::build_banner(QLayout* layout) {
  auto* banner = new QFrame(this);
  banner->setObjectName("banner");
  set_fill(banner, BYZ.purple_dark);
  banner->setFrameStyle(QFrame::Box | QFrame::Plain);
  banner->setLineWidth(2);
  QPalette edge = banner->palette();
  edge.setColor(QPalette::WindowText, QColor(BYZ.gold));
  banner->setPalette(edge);
  auto* row = new QHBoxLayout(banner);
  row->setContentsMargins(2, 2, 2, 2);
  row->setSpacing(0);

  logo_ = load_logo("96");
  if (!logo_.isNull()) {
    auto* logo = new QLabel(banner);
    logo->setObjectName("banner_logo");
    logo->setPixmap(logo_);
    logo->setContentsMargins(8, 4, 12, 4);
    row->addWidget(logo);
    banner_logo_ = logo;
  }

  auto* titles = new QWidget(banner);
  auto* col = new QVBoxLayout(titles);
  col->setContentsMargins(0, 6, 0, 6);
  col->setSpacing(2);
  auto* title = new QLabel(qs(app_name()).toUpper(), titles);
  title->setObjectName("banner_title");
  QFont title_font("Georgia", 22, QFont::Bold);
  title->setFont(title_font);
  set_text_look(title, BYZ.gold, 22, true);
  auto* motto = new QLabel(QString::fromUtf8("STRENGTH  \u2022  MASS  \u2022  POWER    |    "
                                             "after Verkhoshansky \u2022 Simmons \u2022 Prilepin"),
                           titles);
  motto->setObjectName("banner_motto");
  set_text_look(motto, BYZ.gold_light, 10, true);
  col->addWidget(title, 0, Qt::AlignLeft);
  col->addWidget(motto, 0, Qt::AlignLeft);
  banner_titles_ = titles;
  banner_title_ = title;
  banner_motto_ = motto;
  row->addWidget(titles, 0, Qt::AlignVCenter);
  row->addStretch(1);

  auto* version = new QLabel(QString("v%1").arg(qs(std::string(VERSION))), banner);
  version->setObjectName("banner_version");
  banner_version_ = version;
  set_text_look(version, BYZ.gold_light);
  set_label_padding(version, 8, 4, 8, 4);
  row->addWidget(version, 0, Qt::AlignBottom);
  layout->addWidget(banner);
}

int App::current_week() const { return gui::current_week(*store_); }

int current_week(const Store& store) {
  auto saved = parse_date(store.get("start", ""));
  Date start = saved ? *saved : next_monday();
  int days = days_between(start, vantorq::clock().today());
  int week = static_cast<int>(std::floor(days / 7.0)) + 1;
  return std::clamp(week, 0, WEEKS);
}

void App::save_settings() {
  // A value the store would refuse (a rounding of -5, a height of 1e400) is
  // left unsaved, as a start date that is not a date: its field says what is
  // wrong, and this runs on closing too, which must not fail.
  auto put = [this](const char* key, const std::string& value) {
    if (!setting_problem(key, value)) store_->set(key, value);
  };
  put("units", values_.units.str());
  put("increment", values_.increment.str());
  if (parse_date(values_.start.str())) put("start", values_.start.str());
  for (const auto& f : INTAKE) put(f.key, values_.intake(f.key).str());
  put("bodyfat_method", values_.bf_method.str());
  put("sex", values_.sex.str());
}

std::shared_ptr<const std::vector<LogEntry>> App::sets() {
  // Read again only when the store may have changed since the last read (a
  // change of tab alone reads nothing).
  const auto version = store_->data_version();
  if (!sets_ || version != sets_version_) {
    sets_ = std::make_shared<const std::vector<LogEntry>>(store_->lifts());
    sets_version_ = version;
  }
  return sets_;
}

std::shared_ptr<const std::vector<LogEntry>> App::sets_for(int index) {
  if (index != pages_->index_of<StartTab>()) return sets();
  // The Start tab shows bests only: while every set is not at hand (at the
  // start, after a change), it reads just the sets that can be bests.
  const auto version = store_->data_version();
  if (sets_ && version == sets_version_) return sets_;
  if (!best_sets_ || version != best_sets_version_) {
    std::vector<std::string_view> jumps;
    for (const auto& standard : JUMP_STANDARDS) jumps.push_back(standard.exercise);
    best_sets_ = std::make_shared<const std::vector<LogEntry>>(store_->best_sets(jumps));
    best_sets_version_ = version;
  }
  return best_sets_;
}

void App::refresh(bool rebuild) {
  const int generation = ++refresh_count_;
  const int current = tabs_->currentIndex();
  if (current < 0) return;
  // Held here, so a refresh run from inside this one leaves this one's list as it was.
  const std::shared_ptr<const std::vector<LogEntry>> held = sets_for(current);
  pages_->build(current);
  pages_->refresh(current, *held, rebuild, generation);
  // A quiet save while switching sessions has run a newer refresh meanwhile.
  if (!rebuild || generation != refresh_count_) return;
  // Unsaved edits on a hidden tab go now, not when it is next shown.
  const std::shared_ptr<const std::vector<LogEntry>> all = sets();
  for (int i = 0; i < pages_->count(); ++i)
    if (i != current && pages_->built(i)) pages_->refresh(i, *all, true, generation);
}

QWidget* App::page(int index) {
  QWidget* page = pages_->build(index);
  if (page && pages_->refreshed(index) < refresh_count_) pages_->refresh(index, *sets(), false, refresh_count_);
  return page;
}

ProgramTab* App::program_tab() { return tab<ProgramTab>(); }

void App::save_shown() {
  QWidget* shown = pages_->built(tabs_->currentIndex());
  if (shown && shown == start_) {
    start_->save_intake();
    return;
  }
  auto* program = static_cast<ProgramTab*>(pages_->built(pages_->index_of<ProgramTab>()));
  if (program && (shown == program || program->dirty())) {
    const bool elsewhere = shown != program;
    if (program->save_workout(false) && elsewhere) undo_bar_->show_step("Saved the workout's changes", false);
    return;
  }
  undo_bar_->show_step("Nothing to save here: Ctrl+S saves the workout (Program) and the intake (Start)", false);
}

void App::close_sequence() {
  save_settings();
  if (auto* program = static_cast<ProgramTab*>(pages_->built(pages_->index_of<ProgramTab>()))) program->autosave();
  cloud_panel_->sync_quietly();
}

// ---------------------------------------------------------------------------

MainWindow::MainWindow(std::shared_ptr<Store> store, AppOptions options) {
  setObjectName("main_window");
  setWindowTitle(QString("%1 %2 - Strength, Mass & Power").arg(qs(app_name()), qs(std::string(VERSION))));
  apply_theme(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  app_ = new App(this, store, std::move(options));
  layout->addWidget(app_);
  auto* bar = new QMenuBar(this);
  menus_ = new MenuBar(bar, app_);
  layout->setMenuBar(bar);
  menus_->add_edit_menu()->addActions({app_->undo_bar()->undo_action(), app_->undo_bar()->redo_action()});
  place_on_screen();
  // Ctrl+S saves what the shown tab holds, wherever the focus is in the window.
  auto* save = new QAction("Save", this);
  save->setObjectName("action_save");
  save->setShortcut(QKeySequence::Save);
  save->setShortcutContext(Qt::WindowShortcut);
  addAction(save);
  connect(save, &QAction::triggered, this, [this] { app_->save_shown(); });
}

QRect first_geometry(const QRect& available) {
  // The room a window frame takes around the window's own area (title bar, borders).
  constexpr int frame_w = 16, frame_h = 40;
  const QSize room(std::max(available.width() - frame_w, 1), std::max(available.height() - frame_h, 1));
  const QSize size = QSize(1180, 820).boundedTo(room);
  const QPoint top_left(available.x() + (available.width() - size.width()) / 2,
                        available.y() + std::max(0, (available.height() - frame_h - size.height()) / 2) + frame_h - 8);
  return {top_left, size};
}

QSize least_size(const QRect& available) {
  return QSize(900, 600).boundedTo(QSize(std::max(available.width() - 16, 1), std::max(available.height() - 40, 1)));
}

void MainWindow::place_on_screen() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1180, 820);
  setMinimumSize(least_size(available));
  // The size and place the lifter left it at, when they still fit a screen.
  const QByteArray saved = QByteArray::fromBase64(QByteArray::fromStdString(app_->store().get("window_geometry", "")));
  if (!saved.isEmpty() && restoreGeometry(saved)) return;
  setGeometry(first_geometry(available));
}

QMenu* MainWindow::file_menu() const { return menus_->file_menu(); }

bool MainWindow::event(QEvent* event) {
  // The large icon is decoded once the window has been drawn, not before it shows.
  if (event->type() == QEvent::Paint && !icon_asked_) {
    icon_asked_ = true;
    QMetaObject::invokeMethod(
        this, [this] { set_icon(); }, Qt::QueuedConnection);
  }
  return QWidget::event(event);
}

void MainWindow::set_icon() {
  QPixmap big = load_logo("512");
  if (!big.isNull()) {
    setWindowIcon(QIcon(big));
    QApplication::setWindowIcon(QIcon(big));
  }
#ifdef Q_OS_WIN
  QIcon ico(QDir(assets_dir()).filePath("icon.ico"));
  if (!ico.isNull()) QApplication::setWindowIcon(ico);
#endif
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (!closed_) {
    closed_ = true;
    app_->store().set("window_geometry", saveGeometry().toBase64().toStdString());
    app_->close_sequence();
  }
  event->accept();
}

int run_desktop(int argc, char** argv) {
  vantorq::edition();  // fixed before anything else is built
  GuardedApplication qapp(argc, argv);
  MainWindow* window = nullptr;
  std::shared_ptr<Store> store;
  try {
    // Read through for damage once the window is up (see App::after_first_show).
    store = std::make_shared<Store>(DEFAULT_PATH(), Store::Check::deferred);
    window = new MainWindow(store);
  } catch (const std::exception& e) {
    // The store could not be opened (for example a damaged file): say so.
    QString text = QString::fromUtf8(e.what());
    try {
      if (store) store->verify();  // a read that failed on a damaged file: name the damage
    } catch (const StoreError& damage) {
      text = QString::fromUtf8(damage.what());
    }
    QMessageBox::critical(nullptr, qs(app_name()), text);
    return 1;
  }
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->show();
  return qapp.exec();
}

}  // namespace vantorq::gui
