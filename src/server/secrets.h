#pragma once
// Secrets of the server: random tokens and codes from the system's random
// source, SHA-256 for storing them, Argon2id for passwords, constant-time
// comparison. libsodium and OpenSSL do the work; nothing here is hand-rolled.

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

// Argon2id hash string of a password (libsodium's interactive limits).
// At most two hashes run at once, which bounds the memory they take.
std::string hash_password(std::string_view password);
// True when the password matches the hash string.
bool verify_password(const std::string& hash, std::string_view password);
// True when the hash was made with other limits than today's.
bool needs_rehash(const std::string& hash);

}  // namespace vantorq::server
