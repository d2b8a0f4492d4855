// vantorq-cli cloud ... and check-update, run as a child process against the
// local peer on 127.0.0.1.

#include <gtest/gtest.h>

#include "peer/fixture.h"

using namespace vantorq;
using namespace vantorq::testing;

namespace {

// Every test gets a fresh folder, database path and peer, so an account, a request count or a
// cached answer from one test cannot reach another.
class CliTest : public ::testing::Test {
 protected:
  // Feeds stdin_text to the child through a pipe and returns its exit code and output. The shell
  // reads both strings: stdin_text sits in single quotes and must not contain one, while args is
  // split into words unquoted. printf '%s' passes the text on without reading it as a format, and
  // 2>&1 puts error messages into r.out too.
  CommandResult cli(const std::string& args, const std::string& stdin_text = "") {
    std::string line =
        "printf '%s' '" + stdin_text + "' | '" + cli_path() + "' --db '" + db.string() + "' " + args + " 2>&1";
    return run_command(line);
  }
  TempDir dir;
  // Built from dir, so it must stay declared below it.
  std::filesystem::path db = dir / "data.db";
  Peer peer;
};

}  // namespace

TEST_F(CliTest, LoginSyncStatusLogout) {
  peer.add_account("lifter@example.com", "password1");
  {
    // The inner scope closes the store before the child process opens the same file.
    Store store(db);
    store.add_lift(logged_set("Squat", ymd(2025, 1, 18), 315, 5));
  }
  auto r = cli("cloud login --server " + peer.base() + " --email lifter@example.com", "password1\n");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.out, "Signed in as lifter@example.com.\n");
  // The line end that closes the input is not part of the password that is sent.
  EXPECT_EQ(peer.seen("/api/login")[0].json()["password"], "password1");

  r = cli("cloud sync");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.out, "Backed up 1, received 0 records.\n");
  // The one set added above is the single record, counted alike by the client's message and by the
  // peer.
  EXPECT_EQ(peer.records("lifter@example.com").size(), 1u);

  r = cli("cloud status");
  // rfind with position 0 tests for a prefix; the backup time that follows changes from run to
  // run.
  EXPECT_EQ(r.out.rfind("Signed in as lifter@example.com - last backup ", 0), 0u) << r.out;

  r = cli("cloud logout");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "Logged out. Your data stays on this device.\n");
  r = cli("cloud status");
  EXPECT_EQ(r.out, "Not signed in - your data is only on this device. Accounts are free.\n");
}

TEST_F(CliTest, ErrorsPrintTheMessageAndExit1) {
  peer.add_account("lifter@example.com", "password1");
  auto r = cli("cloud login --server " + peer.base() + " --email lifter@example.com", "hunter2-secret\n");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "Wrong e-mail or password.\n");

  // Also shows that the refused login left no session behind.
  r = cli("cloud sync");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "Sign in first\n");

  r = cli("cloud register --server http://cloud.example.com --email a@b.c", "password1\n");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("https://"), std::string::npos) << r.out;

  // The password never comes from the command line.
  r = cli("cloud login --server " + peer.base() + " --email lifter@example.com --password password1");
  // Exit code 2 marks a command line that is not accepted, 1 a command that ran and failed.
  EXPECT_EQ(r.code, 2);
  // Still the single request of the wrong-password login above: the rejected option stopped the
  // command before it sent anything.
  EXPECT_TRUE(peer.seen("/api/login").size() == 1u);
  // Empty input means there is no password to read.
  r = cli("cloud login --server " + peer.base() + " --email lifter@example.com", "");
  EXPECT_EQ(r.code, 1);
}

TEST_F(CliTest, RegisterAndResetPassword) {
  // The address ends in a slash here, and joining it with the request path must still reach the
  // peer.
  auto r = cli("cloud register --server " + peer.base() + "/ --email new@example.com", "longpassword\n");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_TRUE(peer.has_account("new@example.com"));
  r = cli("cloud reset-password --server " + peer.base() + " --email new@example.com");
  EXPECT_EQ(r.code, 0);
  // The wording leaves open whether the account exists.
  EXPECT_EQ(r.out, "If new@example.com has an account, a reset link is on its way.\n");
}

TEST_F(CliTest, CheckUpdate) {
  peer.set_release("quillfen/vantorq", 200,
                   R"({"tag_name": "v2.3.1", "html_url": "https://github.com/quillfen/vantorq/releases/tag/v2.3.1"})");
  auto r = cli("check-update --force --api " + peer.base());
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "You have version 2.3.1 - it's the latest.\n");

  peer.set_release("quillfen/vantorq", 200, R"({"tag_name": "v2.4.0",
      "html_url": "https://github.com/quillfen/vantorq/releases/tag/v2.4.0",
      "assets": [{"name": "Vantorq-2.4.0-Linux.tar.gz", "browser_download_url": "https://dl.example.com/v.tar.gz"}]})");
  // Not forced: the answer cached a moment ago stands.
  r = cli("check-update --api " + peer.base());
  EXPECT_EQ(r.out, "You have version 2.3.1 - it's the latest.\n");
  r = cli("check-update --force --api " + peer.base());
  // The download address comes from the Linux asset, the news address from the release's html_url.
  EXPECT_EQ(r.out,
            "You have 2.3.1. Version 2.4.0 is available.\n"
            "Download: https://dl.example.com/v.tar.gz\n"
            "What's new: https://github.com/quillfen/vantorq/releases/tag/v2.4.0\n");
}

TEST_F(CliTest, CheckUpdateThatCannotAskSaysSoAndFails) {
  // The release service answers with an error: no "latest" claim, exit 1.
  peer.set_release("quillfen/vantorq", 503, R"({"message": "down"})");
  auto r = cli("check-update --force --api " + peer.base());
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "Couldn't check for updates (release service answered 503).\n");
  // Nothing reachable at all: the transport's own reason is named.
  r = cli("check-update --force --api http://127.0.0.1:1");
  EXPECT_EQ(r.code, 1);
  // Only the start is fixed, since the reason in the brackets depends on the transport.
  EXPECT_NE(r.out.find("Couldn't check for updates ("), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("latest"), std::string::npos) << r.out;
}
