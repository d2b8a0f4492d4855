/*
 * Makes tokens, codes and digests, and hashes and checks passwords. Both password functions hold
 * an Entered for their whole run, which takes a place in the one process-wide gate and gives it
 * back on return or throw; the other functions bypass the gate.
 */
#include "server/secrets.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <stdexcept>

namespace vantorq::server {

namespace {

const char HEX[] = "0123456789abcdef";

std::string hex(const unsigned char* p, std::size_t n) {
  std::string out;
  out.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    // High half first: byte 0xAF gives "af", and 0x05 keeps its zero as "05".
    out += HEX[p[i] >> 4];
    out += HEX[p[i] & 15];
  }
  return out;
}

// Bounds the Argon2id hashes running at once (each takes 64 MiB).
PasswordGate& password_gate() {
  static PasswordGate g(2, 4, std::chrono::seconds(1));
  return g;
}

// When the constructor throws, the destructor doesn't run, so leave() is called only for a place
// that was really taken.
struct Entered {
  Entered() {
    if (!password_gate().enter()) throw PasswordsBusy();
  }
  ~Entered() { password_gate().leave(); }
  Entered(const Entered&) = delete;
  Entered& operator=(const Entered&) = delete;
};

}  // namespace

bool PasswordGate::enter() {
  std::unique_lock lock(mu_);
  if (running_ < running_max_) {
    ++running_;
    return true;
  }
  if (queued_ >= queued_max_) return false;
  ++queued_;
  // The wait releases the lock and tests the condition again on waking, so neither a spurious
  // wake-up nor a place taken by another thread lets a caller in wrongly. The queue count drops
  // whether or not a place came free.
  const bool entered = cv_.wait_for(lock, wait_, [&] { return running_ < running_max_; });
  --queued_;
  if (entered) ++running_;
  return entered;
}

void PasswordGate::leave() {
  {
    std::lock_guard lock(mu_);
    --running_;
  }
  cv_.notify_one();
}

void init_secrets() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
}

std::string random_token() {
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  return hex(bytes, sizeof bytes);
}

std::string random_code() {
  static const char ALPHABET[] = "23456789ABCDEFGHJKMNPQRSTUVWXYZ";  // 31 symbols
  std::string code;
  // The - 1 leaves out the terminating NUL, so indexes run from 0 to 30; randombytes_uniform draws
  // them without modulo bias.
  for (int i = 0; i < 8; ++i) code += ALPHABET[randombytes_uniform(sizeof ALPHABET - 1)];
  return code;
}

std::string sha256_hex(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &n, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 failed");
  return hex(digest, n);
}

bool same_secret(std::string_view a, std::string_view b) {
  // The sizes must be compared first, because sodium_memcmp reads a.size() bytes from both.
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string hash_password(std::string_view password) {
  Entered e;
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    throw std::runtime_error("out of memory while hashing a password");
  return out;
}

bool verify_password(const std::string& hash, std::string_view password) {
  Entered e;
  // The hash string carries its own salt and limits, so hashes made with older limits still
  // verify.
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

bool needs_rehash(const std::string& hash) {
  return crypto_pwhash_str_needs_rehash(hash.c_str(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0;
}

}  // namespace vantorq::server
