/*
 * Runs a headless Chromium as a child process and drives it with DevTools messages over two pipes,
 * each message being JSON ended by a zero byte. The constructor starts the browser and attaches to
 * a page, and the session id it stores is added to later page calls. Everything goes through
 * call(), which sends one request and reads until the answer with the same id arrives; open(),
 * eval() and wait_for() build on it.
 */
#include "server/chromium.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vantorq::testing {

using nlohmann::json;

Chromium::Chromium() {
  int down[2], up[2];  // down: we write, it reads on fd 3; up: it writes on fd 4
  if (pipe(down) != 0 || pipe(up) != 0) throw std::runtime_error("pipe");
  const char* env = std::getenv("VANTORQ_CHROMIUM");
  std::string exe = env && *env ? env : "/usr/bin/chromium";
  std::vector<std::string> args{exe,
                                "--headless",
                                "--no-sandbox",
                                "--disable-gpu",
                                "--disable-quic",
                                "--no-first-run",
                                "--disable-background-networking",
                                "--disable-component-update",
                                "--disable-sync",
                                "--disable-dev-shm-usage",
                                "--remote-debugging-pipe",
                                "--user-data-dir=" + profile_.path().string(),
                                "about:blank"};
  pid_ = fork();
  if (pid_ == 0) {
    // With --remote-debugging-pipe the browser reads commands from descriptor 3 and writes answers
    // to 4, so the pipe ends must sit at exactly these numbers.
    dup2(down[0], 3);
    dup2(up[1], 4);
    for (int fd : {down[0], down[1], up[0], up[1]})
      if (fd > 4) close(fd);
    int null = ::open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // _exit skips the exit handlers and buffers copied from the parent, which must not run twice.
    _exit(127);
  }
  // Without closing the child's ends here, the parent would hold a writer open itself and never
  // see the end of the stream when the browser quits.
  close(down[0]);
  close(up[1]);
  to_browser_ = down[1];
  from_browser_ = up[0];

  // These calls pass false because no session exists yet.
  json targets = call("Target.getTargets", json::object(), false);
  std::string target;
  for (const auto& t : targets["targetInfos"])
    if (t["type"] == "page") target = t["targetId"];
  if (target.empty()) target = call("Target.createTarget", {{"url", "about:blank"}}, false)["targetId"];
  session_ = call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}}, false)["sessionId"];
}

Chromium::~Chromium() {
  if (to_browser_ >= 0) close(to_browser_);
  if (from_browser_ >= 0) close(from_browser_);
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // Waits up to 100 x 50 ms = 5 seconds for an orderly end before killing. Each path reaps the
    // child, so no zombie is left.
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

json Chromium::call(const std::string& method, const json& params, bool in_page) {
  const int id = next_id_++;
  json msg{{"id", id}, {"method", method}, {"params", params}};
  if (in_page) msg["sessionId"] = session_;
  std::string text = msg.dump();
  text.push_back('\0');
  // A pipe may take only part of a long message, so writing goes on from where it stopped.
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = write(to_browser_, text.data() + done, text.size() - done);
    if (n <= 0) throw std::runtime_error("chromium: the pipe closed");
    done += static_cast<std::size_t>(n);
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (std::chrono::steady_clock::now() < until) {
    for (auto end = pending_.find('\0'); end != std::string::npos; end = pending_.find('\0')) {
      json answer = json::parse(pending_.substr(0, end), nullptr, false);
      pending_.erase(0, end + 1);
      // Events carry no id and read as -1; they and answers to other requests are dropped.
      if (answer.is_object() && answer.value("id", -1) == id) {
        if (answer.contains("error")) throw std::runtime_error("chromium: " + answer["error"].dump());
        return answer["result"];
      }
    }
    pollfd p{from_browser_, POLLIN, 0};
    // The short wait lets the loop look at its 90 second limit again.
    if (poll(&p, 1, 200) <= 0) continue;
    char buf[65536];
    const ssize_t n = read(from_browser_, buf, sizeof buf);
    if (n <= 0) throw std::runtime_error("chromium: the browser ended");
    // A read may end in the middle of a message, so the rest stays in pending_ until its zero byte
    // arrives.
    pending_.append(buf, static_cast<std::size_t>(n));
  }
  throw std::runtime_error("chromium: no answer to " + method);
}

void Chromium::open(const std::string& url) { call("Page.navigate", {{"url", url}}); }

json Chromium::eval(const std::string& expression) {
  json r = call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}});
  // An expression without a value, such as undefined, gives null.
  return r["result"].value("value", json());
}

bool Chromium::wait_for(const std::string& expression, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    try {
      // Only a JSON true counts; 1 or a non-empty string does not.
      if (eval(expression) == true) return true;
    } catch (const std::runtime_error&) {
      // The page is between two documents; ask again.
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

}  // namespace vantorq::testing
