// The /link page in a real headless Chromium: the person opens the link the
// program shows, logs in, and the program's poll completes.

#include <gtest/gtest.h>

#include "server/chromium.h"
#include "server/server_process.h"
#include "vantorq/net/sync.h"
#include "vantorq/storage.h"

using namespace vantorq;
using namespace vantorq::testing;

TEST(ServerBrowser, SignInThroughTheLinkPageCompletesTheProgramsPoll) {
  TempDir dir;
  ServerProcess server((dir / "server.db").string(), {"--rate-limit", "1000"});
  ASSERT_EQ(
      run_server_command({"user", "add", "ada@example.com", "--db", (dir / "server.db").string()}, "correct horse\n")
          .code,
      0);

  Store store(dir / "device.db");
  store.set("cloud_url", server.base());
  Cloud cloud(store);
  const nlohmann::json start = cloud.start_browser_sign_in();
  EXPECT_FALSE(cloud.poll_sign_in());

  Chromium browser;
  browser.open(start["url"]);
  ASSERT_TRUE(browser.wait_for("document.getElementById('code') !== null"));
  EXPECT_EQ(browser.eval("document.getElementById('code').textContent"), start["code"]);
  // No script runs in the page itself; the test types and clicks like a person.
  EXPECT_EQ(browser.eval("document.scripts.length"), 0);
  browser.eval(
      "document.getElementById('email').value = 'ada@example.com';"
      "document.getElementById('password').value = 'correct horse';"
      "document.getElementById('login').click(); true");
  ASSERT_TRUE(browser.wait_for("document.getElementById('done') !== null"))
      << browser.eval("document.body ? document.body.innerText : ''");

  ASSERT_TRUE(cloud.poll_sign_in());
  EXPECT_EQ(cloud.email(), "ada@example.com");
  EXPECT_EQ(cloud.sync().sent, 0);

  // The browser now holds a session: the account page lists the new device.
  browser.open(server.base() + "/account");
  ASSERT_TRUE(browser.wait_for("document.getElementById('email') !== null"));
  EXPECT_EQ(browser.eval("document.getElementById('email').textContent"), "ada@example.com");
  EXPECT_EQ(browser.eval("document.body.innerText.includes('Signed in through the browser (standard)')"), true);
}
