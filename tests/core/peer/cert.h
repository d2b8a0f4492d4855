#pragma once
// A throwaway self-signed certificate for 127.0.0.1, made with OpenSSL.

#include <filesystem>

namespace vantorq::testing {

struct CertFiles {
  std::filesystem::path cert;  // PEM certificate (also the trust anchor to hand the client)
  std::filesystem::path key;   // PEM private key
};

// Writes cert.pem and key.pem into `dir`; throws std::runtime_error on failure.
CertFiles make_self_signed_cert(const std::filesystem::path& dir);

}  // namespace vantorq::testing
