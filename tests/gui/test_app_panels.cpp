// Cloud and update panels against real HTTP servers on 127.0.0.1.
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>

#include <httplib.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "gui/dialogs/phone_link.h"
#include "gui/dialogs/server_dialog.h"
#include "gui/panels/cloud_panel.h"
#include "gui/panels/update_panel.h"
#include "gui/tabs/program_tab.h"
#include "peer/cert.h"
#include "peer/peer.h"
#include "support/wait_until.h"
#include "test_app_fixture.h"

namespace vantorq::testing {
namespace {

// A local server run on its own thread for one test.
class LocalServer {
 public:
  // The routes go in before the port is bound and the thread starts, so the server has its
  // handlers when the first request arrives. The constructor returns once the server reports that
  // it is running.
  explicit LocalServer(std::function<void(httplib::Server&)> routes) {
    routes(server_);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    if (!wait_until([this] { return server_.is_running(); })) {
      // A constructor that throws gets no destructor call, and destroying a std::thread that is
      // still joinable ends the program, so the thread is stopped and joined here before the
      // throw.
      server_.stop();
      thread_.join();
      throw std::runtime_error("the local test server didn't start");
    }
  }
  // Stopping makes listen_after_bind return, which lets the join finish. The tests' handlers
  // capture local variables by reference, so those locals must be declared before the server; it
  // is then destroyed first and no handler outlives what it uses.
  ~LocalServer() {
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// The status defaults to 200, so a handler names one just for a refusal, such as 402 for an
// inactive plan or 503 for a resting server.
void reply(httplib::Response& res, const nlohmann::json& body, int status = 200) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

class PanelTest : public GuiTest {
 protected:
  // Looked up again on each call, so it stays right after a test resets window_ and opens a second
  // one. Keeping the reference across that reset would leave it dangling.
  gui::CloudPanel& cloud() { return *app().cloud_panel(); }
  QString cloud_status() { return find<QLabel>("cloud_status")->text(); }
  // Goes by presence in the widget tree, so a hidden button counts as well.
  bool has_button(const char* name) { return window_->findChild<QPushButton*>(name) != nullptr; }
  // Needs an exact match of kind, title and text, but at any position in the list, so other boxes
  // before or after don't matter. Texts with a varying end are compared with startsWith instead.
  bool saw_box(const QString& kind, const QString& title, const QString& text) {
    for (const auto& b : dialogs_.boxes)
      if (b.kind == kind && b.title == title && b.text == text) return true;
    return false;
  }
};

TEST_F(PanelTest, BrowserSignInPollsWithOnePollerAndSignsIn) {
  // Counted on the server's threads, hence atomic.
  std::atomic<int> polls{0};
  LocalServer server([&polls](httplib::Server& s) {
    s.Post("/api/link/start", [](const httplib::Request&, httplib::Response& res) {
      reply(res, {{"device_code", "dev-1"},
                  {"code", "ABCD"},
                  {"url", "https://vantorq.app/link/ABCD"},
                  {"expires_in", 900},
                  {"interval", 5}});
    });
    s.Post("/api/link/poll", [&polls](const httplib::Request&, httplib::Response& res) {
      // The increment is part of the test: the first request makes it 1 and gets an empty object,
      // the second makes it 2 and gets the token.
      if (++polls < 2) reply(res, nlohmann::json::object());  // not finished yet
      else reply(res, {{"token", "tok-1"}, {"email", "lifter@example.org"}});
    });
    s.Post("/api/sync", [](const httplib::Request&, httplib::Response& res) {
      // An empty list of changes is what makes the final message say "Restored 0 records".
      reply(res, {{"changes", nlohmann::json::array()}, {"seq", 7}});
    });
  });
  // The port is known only at run time, so the address goes into the store before the window
  // opens.
  store().set("cloud_url", server.url());
  open();
  EXPECT_EQ(cloud_status(), "Not signed in - your data is only on this device. Accounts are free.");
  EXPECT_EQ(find<QPushButton>("cloud_sign_in")->text(), "Create account or log in at vantorq.app");

  click("cloud_sign_in");
  // QTRY keeps the event loop running while it waits; a plain EXPECT here could look before the
  // server's answer has been handled.
  QTRY_COMPARE(dialogs_.urls, QStringList({"https://vantorq.app/link/ABCD"}));
  QTRY_COMPARE(cloud_status(), QString("Finish on the website, then come back here - it connects by itself"));
  EXPECT_TRUE(cloud().polling());
  EXPECT_TRUE(dialogs_.boxes.empty());

  // Pressing it again reopens the page and starts no second poller.
  click("cloud_sign_in");
  // Checked without waiting, so the second press has to open the address it already holds within
  // the click itself.
  EXPECT_EQ(dialogs_.urls.size(), 2);
  EXPECT_EQ(dialogs_.urls[1], "https://vantorq.app/link/ABCD");
  EXPECT_EQ(cloud().pollers_started(), 1);

  // Signing in takes a second poll. With the interval of 5 seconds that the start answer gives,
  // this can outlast QTRY's usual 5-second limit, so the wait is longer.
  QTRY_VERIFY_WITH_TIMEOUT(!dialogs_.boxes.empty(), 15000);
  EXPECT_EQ(dialogs_.boxes[0].kind, "info");
  EXPECT_EQ(dialogs_.boxes[0].title, "Cloud backup");
  // The count of records backed up depends on what the store holds, so the comparison stops just
  // before it.
  EXPECT_TRUE(dialogs_.boxes[0].text.startsWith("Signed in as lifter@example.org. Restored 0 records, backed up "))
      << dialogs_.boxes[0].text.toStdString();
  QTRY_VERIFY(!cloud().polling());
  EXPECT_TRUE(has_button("cloud_sync"));
  EXPECT_TRUE(has_button("cloud_logout"));
  EXPECT_TRUE(has_button("cloud_delete"));
  EXPECT_TRUE(cloud_status().startsWith("Signed in as lifter@example.org"));
  EXPECT_EQ(cloud().pollers_started(), 1);
}

TEST_F(PanelTest, PendingSignInResumesAtStartUnlessExpired) {
  LocalServer server([](httplib::Server& s) {
    s.Post("/api/link/poll",
           [](const httplib::Request&, httplib::Response& res) { reply(res, nlohmann::json::object()); });
  });
  const auto now = std::to_string(epoch_seconds());
  // Writes the state a started sign-in leaves behind: device code, user code, page address and an
  // end time in epoch seconds, kept as text. With 600 seconds left the panel polls from the start;
  // with the end one second past it doesn't.
  auto pending = [&](const std::string& until) {
    store().set("cloud_url", server.url());
    store().set("cloud_link_device", "dev-9");
    store().set("cloud_link_code", "WXYZ");
    store().set("cloud_link_url", "https://vantorq.app/link/WXYZ");
    store().set("cloud_link_until", until);
  };
  pending(std::to_string(epoch_seconds() + 600));
  open();
  EXPECT_TRUE(cloud().polling());
  EXPECT_EQ(cloud().pollers_started(), 1);
  EXPECT_EQ(cloud_status(), "Finish on the website, then come back here - it connects by itself");
  // Destroying the window and opening another over the same store stands for a restart of the
  // program.
  window_.reset();

  pending(std::to_string(epoch_seconds() - 1));
  open();
  EXPECT_FALSE(cloud().polling());
  EXPECT_EQ(cloud_status(), "Not signed in - your data is only on this device. Accounts are free.");
  // An expired sign-in must be wiped from the store, not merely skipped, so a later start finds
  // nothing to resume.
  for (const char* key : {"cloud_link_device", "cloud_link_code", "cloud_link_url", "cloud_link_until"})
    EXPECT_EQ(store().get(key), "") << key;
}

TEST_F(PanelTest, InactiveBackupIsInformationAndLogOutWorksOffline) {
  std::atomic<int> syncs{0};
  LocalServer server([&syncs](httplib::Server& s) {
    s.Post("/api/sync", [&syncs](const httplib::Request& req, httplib::Response& res) {
      ++syncs;
      auto body = nlohmann::json::parse(req.body);
      // Refuses only a request that brings changes. One with an empty list succeeds even on an
      // inactive plan, which is how restoring goes on working while backing up doesn't.
      if (!body["changes"].empty()) {
        reply(res, {{"detail", "Backups aren't active for this account."}, {"plan", {{"active", false}}}}, 402);
      } else {
        reply(res, {{"changes", nlohmann::json::array()}, {"seq", 3}, {"plan", {{"active", false}}}});
      }
    });
  });
  store().set("cloud_url", server.url());
  store().set("cloud_token", "tok-2");
  store().set("cloud_email", "lifter@example.org");
  store().set("name", "Ivan");  // something to push
  open();
  // An unsaved edit on the Program tab is dropped by the finished operation.
  show_tab("Program");
  find<QCheckBox>("b0r0_done")->setChecked(true);
  EXPECT_TRUE(app().program_tab()->dirty());
  show_tab("Start");

  click("cloud_sync");
  EXPECT_EQ(cloud_status(), "Working...");
  QTRY_VERIFY_WITH_TIMEOUT(!dialogs_.boxes.empty(), 10000);
  // The 402 with an inactive plan is shown as information, unlike the 503 in the error test below,
  // which must give an error box.
  EXPECT_EQ(dialogs_.boxes[0].kind, "info");
  EXPECT_EQ(dialogs_.boxes[0].title, "Cloud backup");
  EXPECT_TRUE(dialogs_.boxes[0].text.startsWith("Backups aren't active for this account."));
  EXPECT_EQ(cloud_status(),
            "Signed in as lifter@example.org - backups aren't active for this account (restore still works)");
  EXPECT_FALSE(app().program_tab()->dirty());

  // Log-out with the server gone.
  store().set("cloud_url", "http://127.0.0.1:9");
  // Without this the wait after the log-out would end at once on the box left by the sync.
  dialogs_.boxes.clear();
  click("cloud_logout");
  QTRY_VERIFY_WITH_TIMEOUT(!dialogs_.boxes.empty(), 10000);
  EXPECT_TRUE(saw_box("info", "Cloud backup", "Logged out. Your data stays on this device."));
  EXPECT_TRUE(has_button("cloud_sign_in"));
  EXPECT_EQ(cloud_status(), "Not signed in - your data is only on this device. Accounts are free.");
}

// The text a phone's camera reads from an image, by zbar's reader.
std::string read_qr_like_a_phone(const QImage& image, const std::string& folder) {
  const std::string file = folder + "/qr.png";
  // Failures come back as text in parentheses. That can't equal an address, so the caller's
  // comparison fails and prints the reason.
  if (!image.save(QString::fromStdString(file))) return "(not saved)";
  QProcess zbar;
  // With --raw zbarimg prints the bare content without the code type in front, and trimming then
  // removes the line end. If it finds no code the result is empty.
  zbar.start("zbarimg", {"--raw", "-q", QString::fromStdString(file)});
  if (!zbar.waitForFinished(20000)) return "(zbarimg didn't run)";
  return zbar.readAllStandardOutput().trimmed().toStdString();
}

TEST_F(PanelTest, LinkAPhoneShowsAReadableQrCodeOfTheOneTimeAddress) {
  std::string sent_token;
  nlohmann::json sent;
  // A long device code makes a realistic, dense QR code: with a five-digit port the address has 22
  // + 11 + 64 = 97 characters.
  const std::string device(64, 'c');
  // Still empty when the handlers are set up, because it contains the server's port. They hold a
  // reference and read it when a request comes, by which time it is filled in.
  std::string address;
  std::atomic<bool> approves{false};  // at first a server that doesn't link phones
  std::atomic<int> asked{0};
  // The test swaps pointers to string literals, so an atomic is enough here. The std::string below
  // needs the mutex.
  std::atomic<const char*> state{"waiting"};
  std::mutex asked_mu;
  std::string asked_about;
  LocalServer server([&](httplib::Server& s) {
    s.Post("/api/link/status", [&](const httplib::Request& req, httplib::Response& res) {
      {
        // The text is stored before the counter goes up, so a test that has seen asked > 0 finds
        // it filled in. The inner block releases the lock before the reply.
        std::lock_guard lock(asked_mu);
        asked_about =
            nlohmann::json::parse(req.body).value("device_code", "") + " " + req.get_header_value("Authorization");
      }
      ++asked;
      reply(res, {{"state", state.load()}});
    });
    s.Post("/api/link/start", [&](const httplib::Request& req, httplib::Response& res) {
      sent_token = req.get_header_value("Authorization");
      sent = nlohmann::json::parse(req.body);
      nlohmann::json answer{{"device_code", device}, {"code", "QRCODE22"}, {"url", address}, {"expires_in", 120}};
      // This field is the one difference between the two kinds of server in this test; without it
      // the panel must show an error and no dialog.
      if (approves) answer["approved"] = true;
      reply(res, answer);
    });
  });
  address = server.url() + "/app/#link=" + device;
  store().set("cloud_url", server.url());
  store().set("cloud_token", "tok-4");
  store().set("cloud_email", "lifter@example.org");
  open();
  show_tab("Program");
  find<QCheckBox>("b0r0_done")->setChecked(true);  // an unsaved edit, kept through all this
  show_tab("Start");

  // An older server answers with an ordinary sign-in: no code shown for a sign-in nobody finishes.
  click("cloud_link_phone");
  QTRY_VERIFY_WITH_TIMEOUT(!dialogs_.boxes.empty(), 10000);
  EXPECT_EQ(dialogs_.boxes[0].kind, "error");
  EXPECT_TRUE(dialogs_.boxes[0].text.startsWith("This server can't link a phone yet"));
  EXPECT_EQ(window_->findChild<gui::PhoneLinkDialog*>("phone_link"), nullptr);
  dialogs_.boxes.clear();

  approves = true;
  click("cloud_link_phone");
  gui::PhoneLinkDialog* dialog = nullptr;
  // The condition also assigns, so the pointer is set by the time the wait succeeds.
  QTRY_VERIFY_WITH_TIMEOUT((dialog = window_->findChild<gui::PhoneLinkDialog*>("phone_link")) != nullptr, 10000);
  EXPECT_EQ(sent_token, "Bearer tok-4");
  EXPECT_EQ(sent["phone"], true);
  EXPECT_EQ(find<QLineEdit>("phone_url")->text().toStdString(), address);
  EXPECT_TRUE(dialog->isVisible());
  // Linking a phone leaves unsaved edits alone, whereas a finished sync drops them.
  EXPECT_TRUE(app().program_tab()->dirty());
  EXPECT_TRUE(dialogs_.boxes.empty());
  EXPECT_EQ(store().get("cloud_link_device", ""), "");  // this device has no sign-in pending

  // Large, with its quiet zone, and read back as the phone's camera would.
  const QImage code = dialog->code()->pixmap().toImage();
  ASSERT_GE(code.width(), 300);
  // Samples every fourth pixel of the top row and the left column. The width bounds both, which
  // relies on a square image.
  for (int i = 0; i < code.width(); i += 4) {
    ASSERT_EQ(code.pixel(i, 0), qRgb(255, 255, 255)) << i;
    ASSERT_EQ(code.pixel(0, i), qRgb(255, 255, 255)) << i;
  }
  EXPECT_EQ(read_qr_like_a_phone(code, dir_.path().string()), address);
  // The code must also be readable as drawn in the dialog, among the other widgets, and not just
  // as a bare pixmap.
  EXPECT_EQ(read_qr_like_a_phone(dialog->grab().toImage(), dir_.path().string()), address);
  if (const char* shots = std::getenv("VANTORQ_SHOTS"))  // a folder for screenshots, when set
    dialog->window()->grab().save(QString::fromLocal8Bit(shots) + "/link-a-phone.png");

  // The dialog asks the server what became of its code, and says when the phone has connected.
  QTRY_VERIFY_WITH_TIMEOUT(asked > 0, 10000);
  {
    std::lock_guard lock(asked_mu);
    EXPECT_EQ(asked_about, device + " Bearer tok-4");
  }
  EXPECT_FALSE(dialog->code()->pixmap().isNull()) << "still waiting: the code stays";
  state = "connected";
  QTRY_VERIFY_WITH_TIMEOUT(dialog->connected(), 10000);
  EXPECT_TRUE(dialog->code()->pixmap().isNull());
  EXPECT_TRUE(dialog->code()->text().startsWith("Phone connected."));
  EXPECT_FALSE(find<QLineEdit>("phone_url")->isVisible());
  const int after_connected = asked;
  // Longer than the gap between two questions, given that the 4.5 seconds at the end of this test
  // would hold two.
  QTest::qWait(2500);
  EXPECT_EQ(asked, after_connected) << "no more questions once connected";

  // A code left unused: the server's "expired" hides it; closed, the dialog asks no more.
  dialog->close();
  state = "expired";
  click("cloud_link_phone");
  // The closed dialog may still be found by name, so the wait also asks for one that is visible
  // and not connected, which rules out the first.
  QTRY_VERIFY_WITH_TIMEOUT((dialog = window_->findChild<gui::PhoneLinkDialog*>("phone_link")) != nullptr &&
                               dialog->isVisible() && !dialog->connected(),
                           10000);
  QTRY_VERIFY_WITH_TIMEOUT(dialog->expired(), 10000);
  EXPECT_TRUE(dialog->code()->pixmap().isNull());
  EXPECT_TRUE(dialog->code()->text().contains("expired"));
  dialog->close();
  state = "waiting";
  click("cloud_link_phone");
  // A QPointer turns null when its dialog is destroyed, so a deleted one is noticed instead of
  // being used. The check for expired() tells this dialog from the second.
  QPointer<gui::PhoneLinkDialog> third;
  QTRY_VERIFY_WITH_TIMEOUT(
      (third = window_->findChild<gui::PhoneLinkDialog*>("phone_link")) != nullptr && !third->expired(), 10000);
  const int before = asked;
  // Makes sure this dialog has really been asking before it is closed; otherwise the silence
  // afterwards would prove nothing.
  QTRY_VERIFY_WITH_TIMEOUT(asked > before, 10000);
  third->close();
  const int at_close = asked;
  QTest::qWait(4500);  // two more questions, were it still asking
  EXPECT_LE(asked, at_close + 1) << "at most the question already on its way";
}

TEST_F(PanelTest, CloudErrorsAreErrorBoxesAndDeleteOpensTheAccountPage) {
  LocalServer server([](httplib::Server& s) {
    s.Post("/api/sync", [](const httplib::Request&, httplib::Response& res) {
      reply(res, {{"detail", "Server is resting."}}, 503);
    });
  });
  store().set("cloud_url", server.url());
  store().set("cloud_token", "tok-3");
  store().set("cloud_email", "lifter@example.org");
  open();
  click("cloud_sync");
  QTRY_VERIFY_WITH_TIMEOUT(!dialogs_.boxes.empty(), 10000);
  EXPECT_TRUE(saw_box("error", "Cloud backup", "Server is resting."));
  EXPECT_TRUE(cloud_status().startsWith("Signed in as lifter@example.org"));

  click("cloud_delete");
  // The page belongs to the server in the settings, not to a fixed address.
  EXPECT_EQ(dialogs_.urls, QStringList({QString::fromStdString(server.url()) + "/account/delete"}));
  EXPECT_EQ(store().get("cloud_token"), "tok-3");  // nothing happens on the device
}

nlohmann::json release(const std::string& tag) {
  // In nlohmann::json a braced list of pairs that start with a string becomes an object. The
  // assets hold two such objects, so they become an array.
  return {{"tag_name", tag},
          {"draft", false},
          {"prerelease", false},
          {"html_url", "https://example.org/releases/" + tag},
          {"assets",
           {{{"name", "Vantorq-" + tag + "-Windows.exe"}, {"browser_download_url", "https://example.org/w.exe"}},
            {{"name", "Vantorq-" + tag + "-Linux.tar.gz"}, {"browser_download_url", "https://example.org/l.tgz"}}}}};
}

TEST_F(PanelTest, ServerDialogKeepsTheAddressRules) {
  gui::ServerDialog dialog("https://cloud.example.org");
  auto* edit = dialog.findChild<QLineEdit*>("server_address");
  auto* problem = dialog.findChild<QLabel*>("server_problem");
  // An ASSERT, because the lines below dereference both pointers.
  ASSERT_TRUE(edit && problem);
  EXPECT_EQ(edit->text(), "https://cloud.example.org");
  dialog.show();
  // Plain http to another machine breaks the rule, so OK must leave the dialog open with the
  // reason shown.
  type_into(edit, "http://cloud.example.org");
  QTest::mouseClick(dialog.findChild<QPushButton*>("server_ok"), Qt::LeftButton);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(problem->text(), "The server address must start with https:// (plain http:// only works on this computer)");
  // The dialog grows to show the whole message, above the buttons.
  QCoreApplication::processEvents();
  auto* ok = dialog.findChild<QPushButton*>("server_ok");
  // heightForWidth gives the height the wrapped text needs at its present width; a smaller label
  // would cut it off.
  EXPECT_GE(problem->height(), problem->heightForWidth(problem->width()));
  // The button's own geometry counts from its parent widget, so its corners are mapped into the
  // dialog's coordinates first.
  EXPECT_LE(problem->geometry().bottom(), ok->mapTo(&dialog, QPoint(0, 0)).y());
  EXPECT_LE(ok->mapTo(&dialog, QPoint(0, ok->height())).y(), dialog.height());
  QTest::mouseClick(dialog.findChild<QPushButton*>("server_default"), Qt::LeftButton);
  EXPECT_EQ(edit->text(), QString::fromStdString(DEFAULT_SERVER));
  // The spaces around the address and the slash at its end are dropped from the result, and plain
  // http passes because the host is this computer.
  type_into(edit, " http://127.0.0.1:8750/ ");
  QTest::mouseClick(dialog.findChild<QPushButton*>("server_ok"), Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.address(), "http://127.0.0.1:8750");
}

// "Server..." against an HTTPS peer whose self-signed certificate no system trusts.
TEST_F(PanelTest, ServerButtonTrustsACertificateOnlyWhenTheLifterSaysSo) {
  TempDir certs;
  const CertFiles cert = make_self_signed_cert(certs.path());
  Peer peer(cert.cert.string(), cert.key.string());
  open();
  QString address = QString::fromStdString(peer.base());
  std::vector<ServerCheck> asked;
  bool answer = false;
  // Set after open(), since the panel has to exist first. The lambda reads address at each press,
  // so assigning to it changes what the next press enters.
  cloud().ask_server_address = [&address](const QString&) { return std::optional<QString>(address); };
  cloud().ask_trust = [&](const ServerCheck& check) {
    asked.push_back(check);
    return answer;
  };

  // Declined: nothing changes.
  click("cloud_server");
  QTRY_COMPARE(asked.size(), std::size_t{1});
  const CommandResult openssl =
      run_command("openssl x509 -noout -fingerprint -sha256 -in '" + cert.cert.string() + "'");
  // openssl works out the fingerprint independently. Its output has a label in front, so the value
  // is searched for within it.
  EXPECT_NE(openssl.out.find(asked[0].fingerprint), std::string::npos) << openssl.out;
  // A SHA-256 has 32 bytes: 64 hex digits and 31 colons make 95. This also rules out an empty
  // fingerprint, which the search above would find in any text.
  EXPECT_EQ(asked[0].fingerprint.size(), 95u);
  // Waits for the resting text to return, so that the address is checked after the declined
  // attempt has ended.
  QTRY_COMPARE(cloud_status(), QString("Not signed in - your data is only on this device. Accounts are free."));
  EXPECT_EQ(cloud().cloud().url(), DEFAULT_SERVER);

  // Trusted: the address and the certificate are kept, and the browser sign-in goes through.
  answer = true;
  click("cloud_server");
  QTRY_VERIFY(saw_box("info", "Cloud backup", "Server set to " + address + "."));
  EXPECT_EQ(cloud().cloud().url(), peer.base());
  EXPECT_EQ(cloud().cloud().trusted_certificate(), asked.back().fingerprint);
  click("cloud_sign_in");
  QTRY_COMPARE(dialogs_.urls.size(), 1);

  // An address that breaks the rules is an error box; nothing is asked.
  address = "http://cloud.example.org";
  click("cloud_server");
  QTRY_VERIFY(saw_box("error", "Cloud backup",
                      "The server address must start with https:// (plain http:// only works on this computer)"));
  // Still the two questions from before, one declined and one accepted: the address is refused
  // before any certificate comes up.
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(cloud().cloud().url(), peer.base());
}

TEST_F(PanelTest, UpdateBarNotNowAndCheckAgain) {
  // The handler holds a reference to this, so a new value changes the next answer without a new
  // server.
  std::string tag = "v2.3.1";
  LocalServer server([&tag](httplib::Server& s) {
    s.Get(R"(/repos/.*/releases/latest)",
          [&tag](const httplib::Request&, httplib::Response& res) { reply(res, release(tag)); });
  });
  gui::AppOptions options;
  const std::string api = server.url();
  // Runs the real fetch_latest, pointed at the local server. The address is captured by value, so
  // copies of the options carry their own.
  options.fetch = [api](const std::string& repo) {
    updates::FetchOptions o;
    o.api = api;
    return updates::fetch_latest(repo, o);
  };
  // Fixed, so that the Linux asset is chosen whatever system the test runs on.
  options.platform = "linux";
  open(options);
  auto* panel = app().update_panel();
  QLabel* label = find<QLabel>("update_status");
  EXPECT_EQ(label->text(), "You have version 2.3.1.");

  click("check_updates");
  EXPECT_EQ(label->text(), "Checking...");
  QTRY_COMPARE(label->text(), QString("You have version 2.3.1 - it's the latest."));
  EXPECT_TRUE(app().update_bar()->isHidden());

  tag = "v2.4.0";
  click("check_updates");
  QTRY_VERIFY(app().update_bar()->isVisible());
  EXPECT_EQ(label->text(), "You have 2.3.1. Version 2.4.0 is available.");
  EXPECT_EQ(find<QLabel>("update_bar_label")->text(), "Update available: version 2.4.0 (you have 2.3.1)");
  click("update_download");
  click("update_news");
  EXPECT_EQ(dialogs_.urls, QStringList({"https://example.org/l.tgz", "https://example.org/releases/v2.4.0"}));
  click("update_not_now");
  EXPECT_TRUE(app().update_bar()->isHidden());

  // The next start's automatic check (cached answer) leaves the bar hidden.
  window_.reset();
  open(options);
  // The earlier pointer went with the old window and has to be fetched again.
  panel = app().update_panel();
  panel->check_updates(false);
  // The bar starts out of sight, so without waiting for the check to finish the next line would
  // pass before the answer could show it.
  QTRY_COMPARE(panel->checks_finished(), 1);
  EXPECT_TRUE(app().update_bar()->isHidden());
  EXPECT_EQ(find<QLabel>("update_status")->text(), "You have 2.3.1. Version 2.4.0 is available.");
  // Asking again shows it.
  click("check_updates");
  QTRY_VERIFY(app().update_bar()->isVisible());
}

}  // namespace
}  // namespace vantorq::testing
