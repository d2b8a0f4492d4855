// The part of the HTTP client that speaks through libcurl and OpenSSL, built
// as the module vantorq-net.so and loaded with the first request (see
// http_module.h); http.cpp checks every address before it gets here.
#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>
#include <mutex>

#include "vantorq/net/http.h"
#include "vantorq/net/http_module.h"

namespace vantorq::http {

namespace {

// Largest answer body accepted; anything bigger is treated as a broken answer.
constexpr std::size_t MAX_BODY = std::size_t{256} << 20;

// What the TLS handshake of one request saw, and what it must see.
struct TlsCheck {
  std::string pinned;  // the one certificate to accept; empty: verify as usual
  std::string seen;    // fingerprint of the certificate the server presented
  bool rejected = false;
};

// Replaces the chain verification of the handshake: records the server's
// certificate, then accepts exactly the pinned one or, without a pin, lets
// OpenSSL verify the chain as it would have.
int verify_chain(X509_STORE_CTX* store, void* arg) {
  auto* check = static_cast<TlsCheck*>(arg);
  X509* leaf = X509_STORE_CTX_get0_cert(store);
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (!leaf || X509_digest(leaf, EVP_sha256(), md, &n) != 1) {
    X509_STORE_CTX_set_error(store, X509_V_ERR_UNSPECIFIED);
    return 0;
  }
  check->seen = hex_fingerprint(md, n);
  if (check->pinned.empty()) return X509_verify_cert(store);
  if (check->seen == check->pinned) return 1;
  check->rejected = true;
  X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
  return 0;
}

CURLcode set_up_tls(CURL*, void* ssl_ctx, void* check) {
  SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX*>(ssl_ctx), verify_chain, check);
  return CURLE_OK;
}

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t collect(char* data, size_t size, size_t count, void* user) {
  auto* out = static_cast<std::string*>(user);
  const size_t n = size * count;
  if (out->size() + n > MAX_BODY) return 0;  // aborts the transfer
  out->append(data, n);
  return n;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Address, protocols, errors, certificate checks and time-outs of a handle.
void configure(CURL* c, const std::string& url, const Options& options, char* errbuf, TlsCheck* tls) {
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  // A pinned certificate stands for itself: the name in it need not match.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, tls->pinned.empty() ? 2L : 0L);
  if (!options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());
  curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, set_up_tls);
  curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, tls);

  // Time-out for connecting, and for each wait: the request ends when not one
  // byte arrives for that long. The deadline bounds the whole request.
  const long ms = std::max<long>(1, static_cast<long>(options.timeout.count()));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, ms);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, std::max<long>(1, (ms + 999) / 1000));
  if (options.deadline.count() > 0)
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.deadline.count()));
}

Certificate curl_inspect(const std::string& url, const Options& options) {
  global_init();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) throw NoAnswer("could not start a network request");
  char errbuf[CURL_ERROR_SIZE] = {0};
  TlsCheck tls;
  configure(curl.get(), url, options, errbuf, &tls);
  curl_easy_setopt(curl.get(), CURLOPT_CONNECT_ONLY, 1L);  // the handshake and nothing more
  const CURLcode rc = curl_easy_perform(curl.get());
  Certificate cert;
  cert.fingerprint = tls.seen;
  if (rc == CURLE_OK && !tls.seen.empty()) {
    cert.trusted = true;
    return cert;
  }
  const std::string reason = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
  if (rc != CURLE_PEER_FAILED_VERIFICATION || tls.seen.empty()) throw NoAnswer(reason);
  cert.problem = reason;
  return cert;
}

Response curl_perform(const Request& request, const Options& options, bool https) {
  global_init();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) throw NoAnswer("could not start a network request");
  CURL* c = curl.get();

  char errbuf[CURL_ERROR_SIZE] = {0};
  std::string body;
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  for (const auto& [name, value] : request.headers) {
    const std::string line = name + ": " + value;
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (!next) throw NoAnswer("out of memory");
    headers.release();
    headers.reset(next);
  }

  TlsCheck tls;
  if (https) tls.pinned = options.pinned_certificate;
  configure(c, request.url, options, errbuf, &tls);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

  // A redirect is the caller's to judge, never followed here.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");

  if (request.method == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else {
    if (request.method == "POST") {
      curl_easy_setopt(c, CURLOPT_POST, 1L);
    } else {
      curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (request.has_body || request.method == "POST") {
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.has_body ? request.body.size() : 0));
    }
  }

  const CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    std::string reason = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    if (rc == CURLE_WRITE_ERROR && body.size() + CURL_MAX_WRITE_SIZE > MAX_BODY) reason = "the answer is too large";
    if (tls.rejected)
      throw CertificateChanged(
          "its certificate (SHA-256 " + tls.seen + ") is not the one trusted for it on this device", tls.seen);
    throw NoAnswer(reason);
  }
  Response response;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  response.body = std::move(body);
  return response;
}

const detail::CurlCalls CALLS{detail::CURL_CALLS_VERSION, curl_perform, curl_inspect};

}  // namespace

}  // namespace vantorq::http

extern "C" VANTORQ_MODULE_ENTRY const vantorq::http::detail::CurlCalls* vantorq_net_calls() {
  return &vantorq::http::CALLS;
}
