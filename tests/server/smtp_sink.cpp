/*
 * Plays the receiving end of SMTP for tests. The constructor opens a loopback listener and starts
 * one thread that runs serve(), which hands each accepted connection to session(). That function
 * answers commands line by line, builds up a Mail and appends it to the shared list under the
 * mutex. The test's thread waits in mail() on the condition variable until the list is long
 * enough. The destructor sets the stop flag, which the polling loops look at about every 100 ms,
 * and joins the thread before it closes the listener.
 */
#include "server/smtp_sink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <stdexcept>

namespace vantorq::testing {

namespace {

// Reads CRLF-terminated lines from a socket; false when it closed or the
// sink is stopping.
class LineReader {
 public:
  // Borrows both the descriptor and the flag: session()'s caller closes the socket, and the flag
  // must outlive the reader.
  LineReader(int fd, const std::atomic<bool>& stop) : fd_(fd), stop_(stop) {}
  bool next(std::string& line) {
    for (;;) {
      // Bytes past the first CRLF stay in buffer_, so commands that arrive in one packet come out
      // one by one. "A\r\nB\r\n" gives "A" now and "B" on the next call without another read.
      const auto end = buffer_.find("\r\n");
      if (end != std::string::npos) {
        line = buffer_.substr(0, end);
        buffer_.erase(0, end + 2);
        return true;
      }
      pollfd p{fd_, POLLIN, 0};
      if (stop_) return false;
      // The timeout is what lets the loop come back to stop_ when a client stays connected but
      // silent; a blocking read would hold up the destructor's join.
      if (::poll(&p, 1, 100) <= 0) continue;
      char chunk[4096];
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
  const std::atomic<bool>& stop_;
  std::string buffer_;
};

// Loops because send() may take only part of the text. MSG_NOSIGNAL turns a closed peer into an
// error return, where SIGPIPE would end the whole test process.
void say(int fd, const std::string& text) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

// Only the line is upper-cased, so `word` must be given in capitals: "mail from:" matches "MAIL
// FROM:".
bool starts(const std::string& line, const char* word) {
  const std::string w(word);
  if (line.size() < w.size()) return false;
  for (std::size_t i = 0; i < w.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(line[i])) != w[i]) return false;
  return true;
}

}  // namespace

SmtpSink::SmtpSink() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The port in addr is still 0 at bind(), so the system picks a free one; getsockname() then
  // writes the chosen port back into addr.
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("the test mail server can't listen");
  port_ = ntohs(addr.sin_port);
  // Starts last, once the listener works; a throw above leaves no thread behind.
  thread_ = std::thread([this] { serve(); });
}

SmtpSink::~SmtpSink() {
  stop_ = true;
  thread_.join();
  ::close(listener_);
}

std::optional<SmtpSink::Mail> SmtpSink::mail(std::size_t n) {
  std::unique_lock lock(mu_);
  // The predicate is checked before waiting too, so a mail that came earlier is returned at once.
  if (!cv_.wait_for(lock, std::chrono::seconds(20), [&] { return mails_.size() > n; })) return std::nullopt;
  return mails_[n];
}

void SmtpSink::serve() {
  for (;;) {
    if (stop_) return;
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    session(fd);
    ::close(fd);
  }
}

void SmtpSink::session(int fd) {
  LineReader in(fd, stop_);
  Mail mail;
  std::string line;
  say(fd, "220 sink ESMTP\r\n");
  while (in.next(line)) {
    if (starts(line, "EHLO")) {
      say(fd, "250-sink\r\n250 AUTH PLAIN\r\n");
    } else if (starts(line, "HELO")) {
      say(fd, "250 sink\r\n");
    } else if (starts(line, "AUTH PLAIN")) {
      // "AUTH PLAIN " is 11 characters long. A client that sends the bare command gets a 334
      // prompt, and its next line is taken as the answer.
      mail.auth = line.size() > 11 ? line.substr(11) : "";
      if (mail.auth.empty()) {
        say(fd, "334 \r\n");
        if (!in.next(mail.auth)) return;
      }
      say(fd, "235 2.7.0 accepted\r\n");
    } else if (starts(line, "MAIL FROM:")) {
      mail.from = line.substr(10);
      say(fd, "250 ok\r\n");
    } else if (starts(line, "RCPT TO:")) {
      mail.to = line.substr(8);
      say(fd, "250 ok\r\n");
    } else if (starts(line, "DATA")) {
      say(fd, "354 go on\r\n");
      while (in.next(line) && line != ".") mail.data += line + "\r\n";
      say(fd, "250 queued\r\n");
      {
        std::lock_guard lock(mu_);
        mails_.push_back(mail);
      }
      cv_.notify_all();
      // The auth answer is kept, so a second mail on the same connection still shows who signed
      // in.
      mail.from.clear();
      mail.to.clear();
      mail.data.clear();
    } else if (starts(line, "QUIT")) {
      say(fd, "221 bye\r\n");
      return;
    } else {
      say(fd, "250 ok\r\n");
    }
  }
}

std::string mail_header(const std::string& data, const std::string& name) {
  std::size_t pos = 0;
  while (pos < data.size()) {
    const auto end = data.find("\r\n", pos);
    const std::string line = data.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (line.empty()) break;  // the headers end here
    // The colon has to follow the name directly: "Date" matches "Date: x" but not "Dated: x". The
    // comparison is case-sensitive, and one space after the colon is skipped.
    if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 && line[name.size()] == ':')
      return line.substr(name.size() + 1 + (line.size() > name.size() + 1 && line[name.size() + 1] == ' '));
    if (end == std::string::npos) break;
    pos = end + 2;
  }
  return "";
}

}  // namespace vantorq::testing
