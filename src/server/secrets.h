#pragma once
// Secrets of the server: random tokens and codes from the system's random
// source, SHA-256 for storing them, Argon2id for passwords, constant-time
// comparison. libsodium and OpenSSL do the work; nothing here is hand-rolled.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vantorq::server {

// Initialises libsodium; throws when it can't. Safe to call more than once.
void init_secrets();

// 256 random bits as 64 lower-case hex digits.
std::string random_token();

// A short code of 8 characters from an alphabet without look-alikes
// (no 0/O, 1/I/L), for people to compare.
std::string random_code();

// SHA-256 of the text, 64 lower-case hex digits.
std::string sha256_hex(std::string_view text);

// Constant-time equality of two texts of the same length (false otherwise).
bool same_secret(std::string_view a, std::string_view b);

// Admits at most `running` holders at once; a caller waits at most `wait`
// for a place, and only while fewer than `queued` others wait, so that a
// flood of callers is turned away at once instead of holding every thread.
class PasswordGate {
 public:
  PasswordGate(int running, int queued, std::chrono::milliseconds wait)
      : running_max_(running), queued_max_(queued), wait_(wait) {}
  // False when no place came free in time (the caller holds none).
  bool enter();
  void leave();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  const int running_max_, queued_max_;
  const std::chrono::milliseconds wait_;
  int running_ = 0, queued_ = 0;
};

// Thrown when more passwords are being hashed than the server lets run at
// once: the request is answered 503 with Retry-After.
class PasswordsBusy : public std::runtime_error {
 public:
  PasswordsBusy() : std::runtime_error("too many passwords are being checked at once") {}
  static constexpr int RETRY_SECONDS = 2;
};

// Argon2id hash string of a password (libsodium's interactive limits).
// Each takes 64 MiB: at most two run at once and four more wait up to a
// second, beyond which PasswordsBusy is thrown.
std::string hash_password(std::string_view password);
// True when the password matches the hash string; PasswordsBusy as above.
bool verify_password(const std::string& hash, std::string_view password);
// True when the hash was made with other limits than today's.
bool needs_rehash(const std::string& hash);

}  // namespace vantorq::server
