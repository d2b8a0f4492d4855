/*
 * Shows the installed version, checks for a newer release without blocking the window, and offers
 * that release in a separate bar. A check runs on a detached thread that gets copies of the store
 * pointer, the fetch function and the platform, so it does not read the panel's members. Its
 * answer is queued to the UI thread, where show_update rewrites the status line and rebuilds the
 * bar from nothing. The fetch is wrapped so that the reason for a failure travels beside the
 * result.
 */
#include "gui/panels/update_panel.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <thread>

#include "gui/theme/palette.h"
#include "gui/theme/theme.h"
#include "vantorq/edition.h"
#include "vantorq/storage.h"

namespace vantorq::gui {

namespace {

// The length is passed explicitly, so the conversion does not depend on a terminating zero.
const QString VERSION_TEXT = QString::fromUtf8(VERSION.data(), static_cast<qsizetype>(VERSION.size()));

}  // namespace

// The returned function writes its reason through the shared pointer, so the caller keeps its own
// copy of the pointer to read the text afterwards. Failures are rethrown unchanged, and the string
// is left alone on success.
updates::Fetch fetch_noting_failure(updates::Fetch fetch, std::shared_ptr<std::string> reason) {
  if (!fetch) fetch = [](const std::string& repo) { return updates::fetch_latest(repo); };
  return [fetch = std::move(fetch), reason = std::move(reason)](const std::string& repo) {
    nlohmann::json release;
    try {
      // JSON errors need their own handler ahead of the std::exception one: they derive from it,
      // and their raw parser text would otherwise reach the status line.
      release = fetch(repo);
    } catch (const nlohmann::json::exception&) {
      *reason = "the release service's answer was not readable";
      throw;
    } catch (const std::exception& e) {
      *reason = e.what();
      throw;
    } catch (...) {
      *reason = "unknown failure";
      throw;
    }
    // The result is discarded; the call is made only to see whether the answer can be read as a
    // release.
    try {
      (void)updates::newer_release(release, "linux");
    } catch (...) {
      *reason = "the release service's answer was not a release";
      throw;
    }
    return release;
  };
}

UpdatePanel::UpdatePanel(SharedValues& values, std::shared_ptr<Store> store, QFrame* bar, updates::Fetch fetch,
                         std::string platform, QWidget* parent)
    : QGroupBox("App updates", parent),
      values_(values),
      store_(std::move(store)),
      bar_(bar),
      fetch_(std::move(fetch)),
      platform_(std::move(platform)) {
  setObjectName("update_panel");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(6, 6, 6, 6);
  row->setSpacing(8);
  status_ = new QLabel(QString("You have version %1.").arg(VERSION_TEXT), this);
  status_->setObjectName("update_status");
  set_text_look(status_, BROWN);
  auto* check = new QPushButton("Check for updates", this);
  check->setObjectName("check_updates");
  make_small(check);
  // The clicked signal carries a checked flag, so the lambda drops it and passes force explicitly.
  connect(check, &QPushButton::clicked, this, [this] { check_updates(true); });
  row->addWidget(status_);
  row->addWidget(check);
  row->addStretch(1);
}

void UpdatePanel::check_updates(bool force) {
  if (force) status_->setText("Checking...");
  // The worker only carries this pointer along. It is tested on the UI thread, so closing the
  // panel during a check simply drops the answer.
  QPointer<UpdatePanel> self(this);
  std::thread([self, store = store_, fetch = fetch_, platform = platform_, force] {
    std::optional<Update> update;
    auto reason = std::make_shared<std::string>();
    try {
      update = updates::check_for_update(*store, platform, force, fetch_noting_failure(fetch, reason));
    } catch (const std::exception& e) {
      update.reset();
      // A reason already noted by the fetch wrapper is kept; the exception's own text serves only
      // when the failure arose elsewhere, for instance in the store.
      if (reason->empty()) *reason = e.what();
    }
    // The application object is the receiver because it lives on the UI thread and does not depend
    // on the panel still existing.
    QMetaObject::invokeMethod(
        qApp,
        [self, update, force, failure = *reason] {
          if (self) self->show_update(update, force, failure);
        },
        Qt::QueuedConnection);
  }).detach();
}

void UpdatePanel::show_update(const std::optional<Update>& update, bool asked, const std::string& failure) {
  // Counted before the early returns, so failed and empty checks count as finished too.
  ++finished_;
  // Empty the bar and hide it.
  for (QObject* child : bar_->children())
    if (auto* w = qobject_cast<QWidget*>(child)) w->deleteLater();
  // A widget accepts no second layout, so the old one must go before a new row can be built.
  // Deleting a layout leaves its widgets alone, which is why they are scheduled for deletion
  // separately.
  delete bar_->layout();
  bar_->hide();

  if (!update && asked && !failure.empty()) {
    // A check the lifter asked for says when it could not be made; the quiet one stays silent.
    status_->setText(QString("Couldn't check for updates (%1).").arg(qs(failure)));
    return;
  }
  // A quiet check that failed also ends here and shows just the version with a full stop; "it's
  // the latest" is claimed only for a check that was asked for.
  if (!update) {
    status_->setText(QString("You have version %1").arg(VERSION_TEXT) + (asked ? " - it's the latest." : "."));
    return;
  }
  const QString now = qs(update->version);
  status_->setText(QString("You have %1. Version %2 is available.").arg(VERSION_TEXT, now));
  // A dismissed version stays named in the status line, but its bar returns only when the lifter
  // asks.
  if (updates::dismissed(*store_, *update) && !asked) return;

  auto* row = new QHBoxLayout(bar_);
  row->setContentsMargins(0, 0, 6, 0);
  row->setSpacing(4);
  auto* label = new QLabel(QString("Update available: version %1 (you have %2)").arg(now, VERSION_TEXT), bar_);
  label->setObjectName("update_bar_label");
  set_fill(label, BYZ.gold);
  set_text_look(label, BYZ.purple_dark, 10, true);
  set_label_padding(label, 10, 3, 10, 3);
  auto* download = new QPushButton("Download", bar_);
  download->setObjectName("update_download");
  auto* news = new QPushButton("What's new", bar_);
  news->setObjectName("update_news");
  auto* later = new QPushButton("Not now", bar_);
  later->setObjectName("update_not_now");
  for (auto* b : {download, news, later}) make_small(b);
  // The buttons outlive this call, so their handlers hold a copy instead of the reference
  // parameter.
  const Update u = *update;
  connect(download, &QPushButton::clicked, this, [this, u] { values_.dialogs().open_url(qs(u.url)); });
  connect(news, &QPushButton::clicked, this, [this, u] { values_.dialogs().open_url(qs(u.page)); });
  connect(later, &QPushButton::clicked, this, [this, u] {
    updates::dismiss(*store_, u);
    bar_->hide();
  });
  row->addWidget(label);
  row->addWidget(download);
  row->addSpacing(4);
  row->addWidget(news);
  row->addStretch(1);
  row->addWidget(later);
  bar_->show();
}

}  // namespace vantorq::gui
