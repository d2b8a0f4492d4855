#pragma once
// A mail server for the tests on 127.0.0.1 and a free port: it takes every
// message it is handed, one connection at a time, offers AUTH PLAIN and
// keeps what each sender said. No TLS.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vantorq::testing {

class SmtpSink {
 public:
  struct Mail {
    std::string auth;  // the AUTH PLAIN answer (base64), empty without one
    std::string from, to;
    std::string data;  // headers and body, lines ending in CRLF
  };

  SmtpSink();
  ~SmtpSink();
  SmtpSink(const SmtpSink&) = delete;
  SmtpSink& operator=(const SmtpSink&) = delete;

  int port() const { return port_; }
  // The mail number `n` (from 0) once it has arrived; nullopt when it hasn't
  // within 20 seconds.
  std::optional<Mail> mail(std::size_t n);

 private:
  void serve();
  void session(int fd);

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Mail> mails_;
  std::thread thread_;
};

// The value of a header line ("Name: value") of a mail's data, empty when absent.
std::string mail_header(const std::string& data, const std::string& name);

}  // namespace vantorq::testing
