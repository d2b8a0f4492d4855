/*
 * Shows the cloud account's state and runs its network operations without blocking the window. A
 * click usually starts a detached worker thread, which hands its result to post; post queues it on
 * the UI thread, where done redraws the panel, shows a box and reloads the tabs. Signing in takes
 * two steps: one worker obtains the address to open in the browser, then a single poller waits
 * until the sign-in is confirmed and makes the first sync. Workers share the Cloud object with the
 * panel and reach the panel itself only through a QPointer, as it may be gone before they finish.
 */
#include "gui/panels/cloud_panel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <thread>

#include "gui/dialogs/phone_link.h"
#include "gui/dialogs/server_dialog.h"
#include "gui/theme/palette.h"
#include "gui/theme/theme.h"
#include "gui/widgets/layout.h"
#include "vantorq/net/sync_summary.h"
#include "vantorq/storage.h"

namespace vantorq::gui {

namespace {

// Runs fn on the UI thread, unless the panel is gone by then.
template <typename Fn>
void post(QPointer<CloudPanel> panel, Fn fn) {
  // The application is the context object because the panel could be destroyed while the call
  // waits. The pointer is tested inside the queued call, on the thread that deletes the panel, so
  // it can't disappear between the test and fn.
  QMetaObject::invokeMethod(
      qApp,
      [panel, fn = std::move(fn)]() mutable {
        if (panel) fn(*panel);
      },
      Qt::QueuedConnection);
}

}  // namespace

// Cloud is built on a reference to the store, so store_ has to be initialised before cloud_; the
// order of the members in the class ensures it.
CloudPanel::CloudPanel(SharedValues& values, std::shared_ptr<Store> store, Transport transport, QWidget* parent)
    : QGroupBox("4. Cloud backup (optional) - get your data back on a new device", parent),
      values_(values),
      store_(std::move(store)),
      cloud_(std::make_shared<Cloud>(*store_, std::move(transport))) {
  setObjectName("cloud_panel");
  auto* col = box_column(this, 6, 4);
  status_ = new QLabel(this);
  status_->setObjectName("cloud_status");
  set_text_look(status_, BROWN);
  buttons_ = new QWidget(this);
  buttons_->setObjectName("cloud_btns");
  auto* row = new QHBoxLayout(buttons_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  col->addWidget(status_, 0, Qt::AlignLeft);
  col->addWidget(buttons_, 0, Qt::AlignLeft);

  // Both questions are plain function members, so they can be replaced after construction. An
  // empty optional means the dialog was cancelled, which differs from an empty address.
  ask_server_address = [this](const QString& current) -> std::optional<QString> {
    ServerDialog dialog(current, values_.window);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.address();
  };
  ask_trust = [this](const ServerCheck& check) { return ask_to_trust(values_.window, check); };
}

// The poller holds its own copy of this flag and ends when it next looks, after its current wait
// or request. The destructor doesn't wait for it.
CloudPanel::~CloudPanel() { alive_->store(false); }

void CloudPanel::start() {
  refresh_cloud();
  // A code still pending here comes from a sign-in begun earlier, so polling resumes without
  // opening the browser again.
  if (!cloud_->pending_code().empty()) poll_sign_in();
}

void CloudPanel::refresh_cloud() {
  status_->setText(qs(cloud_->status()));
  auto* row = static_cast<QHBoxLayout*>(buttons_->layout());
  // takeAt gives up ownership of the layout item, so it is deleted here; the button is a separate
  // object that the event loop deletes later.
  while (QLayoutItem* item = row->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  auto add = [this, row](const QString& text, const char* name, std::function<void()> fn) {
    auto* b = new QPushButton(text, buttons_);
    b->setObjectName(name);
    make_small(b);
    connect(b, &QPushButton::clicked, this, std::move(fn));
    row->addWidget(b);
  };
  if (cloud_->logged_in()) {
    add("Back up now", "cloud_sync", [this] { sync(); });
    add("Link a phone...", "cloud_link_phone", [this] { link_phone(); });
    add("Log out", "cloud_logout", [this] { logout(); });
    add("Delete account (website)", "cloud_delete", [this] { delete_account(); });
  } else {
    add(QString("Create account or log in at %1").arg(VANTORQ_CLOUD_WEB), "cloud_sign_in", [this] { sign_in(); });
  }
  add("Server...", "cloud_server", [this] { choose_server(); });
  buttons_->findChild<QPushButton*>("cloud_server")->setToolTip(QString("Server: %1").arg(qs(cloud_->url())));
}

// The operation runs on the worker thread, so it must not touch widgets. An empty message means
// success with nothing to show.
void CloudPanel::run(std::function<std::string(Cloud&)> operation) {
  status_->setText("Working...");
  QPointer<CloudPanel> self(this);
  // The captured store isn't used by name: it keeps alive the object that Cloud refers to if the
  // panel goes first.
  std::thread([self, cloud = cloud_, store = store_, operation = std::move(operation)] {
    QString message;
    std::optional<QString> error;
    try {
      message = qs(operation(*cloud));
    } catch (const CloudError& e) {
      // Code 402 is treated as an answer rather than a failure: its text appears in an information
      // box and the tabs are still reloaded. Other codes go to the error box.
      if (e.code() == 402) message = QString::fromUtf8(e.what());
      else error = QString::fromUtf8(e.what());
    } catch (const std::exception& e) {
      error = QString("Something went wrong: %1").arg(QString::fromUtf8(e.what()));
    } catch (...) {
      error = QString("Something went wrong.");
    }
    post(self, [message, error](CloudPanel& p) { p.done(message, error); });
  }).detach();
}

void CloudPanel::done(const QString& message, const std::optional<QString>& error) {
  // Redrawing comes first and on both paths, because it replaces "Working..." with the real
  // status. After an error the tabs aren't reloaded, so edits in them stay.
  refresh_cloud();
  if (error) {
    values_.dialogs().error(values_.window, "Cloud backup", *error);
    return;
  }
  if (!message.isEmpty()) values_.dialogs().info(values_.window, "Cloud backup", message);
  values_.refresh(true);
}

void CloudPanel::sign_in() {
  // A second click during a pending sign-in opens the stored address again instead of requesting a
  // new code. poll_sign_in does nothing if a poller is already running.
  if (!cloud_->pending_code().empty()) {
    values_.dialogs().open_url(qs(store_->get("cloud_link_url", "")));
    poll_sign_in();
    return;
  }
  QPointer<CloudPanel> self(this);
  run([self](Cloud& cloud) {
    nlohmann::json answer = cloud.start_browser_sign_in(false);
    std::string url = answer.value("url", std::string());
    // This is queued before run queues its own done, so the browser opens and polling begins
    // first. The empty string returned below then keeps done from showing a box.
    post(self, [url](CloudPanel& p) {
      p.values_.dialogs().open_url(qs(url));
      p.poll_sign_in();
    });
    return std::string();
  });
}

void CloudPanel::link_phone() {
  // Not run(): its end reloads the tabs, which would drop unsaved edits for nothing.
  status_->setText("Working...");
  QPointer<CloudPanel> self(this);
  std::thread([self, cloud = cloud_] {
    try {
      nlohmann::json answer = cloud->link_phone();
      // The fields are read on the worker, inside the try, so an answer of the wrong shape ends in
      // the error box. A missing lifetime counts as 120 seconds.
      post(self, [url = answer.value("url", std::string()), seconds = answer.value("expires_in", 120LL),
                  device = answer.value("device_code", std::string())](CloudPanel& p) {
        p.refresh_cloud();
        auto* dialog = new PhoneLinkDialog(qs(url), static_cast<int>(seconds), p.values_.window);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // Tells when the phone has connected (a server without the question just never says).
        dialog->watch([cloud = p.cloud_, device] { return cloud->phone_link_state(device); });
        // open() returns at once, so the queued call ends while the dialog is still showing;
        // WA_DeleteOnClose then frees it.
        dialog->open();
      });
    } catch (const std::exception& e) {
      post(self, [text = QString::fromUtf8(e.what())](CloudPanel& p) { p.done(QString(), text); });
    }
  }).detach();
}

void CloudPanel::sync() {
  run([](Cloud& cloud) {
    SyncResult r = cloud.sync();
    return sync_summary(r);
  });
}

void CloudPanel::logout() {
  run([](Cloud& cloud) {
    cloud.logout();
    return std::string("Logged out. Your data stays on this device.");
  });
}

// Only opens the account page in the browser; nothing changes on this device.
void CloudPanel::delete_account() { values_.dialogs().open_url(qs(cloud_->account_page("/account/delete"))); }

// Takes two workers with a possible question between them: the first only examines the address,
// then the UI thread asks about trust, and run makes the switch. Cancelling at either question
// leaves the current server in use.
void CloudPanel::choose_server() {
  const std::optional<QString> address = ask_server_address(qs(cloud_->url()));
  if (!address) return;
  status_->setText("Checking the server...");
  QPointer<CloudPanel> self(this);
  std::thread([self, address = address->toStdString()] {
    try {
      ServerCheck check = check_server(address);
      post(self, [check](CloudPanel& p) {
        // trust is true only for a certificate the system rejects, and then the switch is reached
        // only after a yes. A certificate the system accepts skips the question and passes false.
        const bool trust = !check.trusted;
        if (trust && !p.ask_trust(check)) {
          p.refresh_cloud();  // nothing changed
          return;
        }
        p.run([check, trust](Cloud& cloud) {
          const bool signed_out = cloud.use_server(check, trust);
          return "Server set to " + check.address + "." +
                 (signed_out ? " You were signed out of the previous server." : "");
        });
      });
    } catch (const CloudError& e) {
      post(self, [text = QString::fromUtf8(e.what())](CloudPanel& p) { p.done(QString(), text); });
    } catch (const std::exception& e) {
      post(self, [text = QString::fromUtf8(e.what())](CloudPanel& p) {
        p.done(QString(), QString("Something went wrong: %1").arg(text));
      });
    }
  }).detach();
}

void CloudPanel::poll_sign_in() {
  bool expected = false;
  // The flag goes from false to true in one atomic step, so only the call that changes it starts a
  // thread and counts it.
  if (!polling_->compare_exchange_strong(expected, true)) return;
  ++pollers_started_;
  QPointer<CloudPanel> self(this);
  // The flags are captured as shared pointers because this thread can outlive the panel. The
  // period is copied, so changing poll_period affects the next poller, not this one.
  std::thread([self, cloud = cloud_, store = store_, polling = polling_, alive = alive_, period = poll_period] {
    auto finish = [&](const QString& message, const std::optional<QString>& error) {
      post(self, [message, error](CloudPanel& p) { p.done(message, error); });
    };
    try {
      while (alive->load() && !cloud->pending_code().empty()) {
        // The wait comes before the first poll. The panel may be destroyed during it, hence the
        // second look at alive.
        std::this_thread::sleep_for(period);
        if (!alive->load()) break;
        try {
          if (cloud->poll_sign_in()) {
            // The first sync follows on the same worker, so one message covers both the sign-in
            // and the records moved.
            SyncResult r = cloud->sync();
            finish(QString("Signed in as %1. Restored %2, backed up %3.")
                       .arg(qs(cloud->email()))
                       .arg(qs(records_text(r.received)))
                       .arg(r.sent),
                   std::nullopt);
            break;
          }
        } catch (const CloudError& e) {
          const QString text = QString::fromUtf8(e.what());
          // An exception here has three meanings, told apart by the state left behind. Logged in
          // means the sign-in worked, so the text goes out as a message and the tabs reload; no
          // pending code means the sign-in is over and the text is an error.
          if (cloud->logged_in()) {
            finish(text, std::nullopt);  // signed in, but the first sync failed
            break;
          }
          if (cloud->pending_code().empty()) {
            finish(QString(), text);
            break;
          }
          // Still pending (for example the server couldn't be reached): keep polling.
        }
      }
    } catch (const std::exception& e) {
      finish(QString(), QString("Something went wrong: %1").arg(QString::fromUtf8(e.what())));
    }
    // Cleared however the loop ended, so that a later sign-in can start a new poller. The redraw
    // is queued even when no message was sent, as when the pending code vanished during a wait.
    polling->store(false);
    post(self, [](CloudPanel& p) { p.refresh_cloud(); });
  }).detach();
}

// Runs on the caller's thread, which is held up until the sync ends.
void CloudPanel::sync_quietly() {
  try {
    if (cloud_->logged_in()) cloud_->sync();
  } catch (...) {
    // Closing goes on whatever happened.
  }
}

}  // namespace vantorq::gui
