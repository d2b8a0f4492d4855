// Password-reset mail through libcurl's SMTP client.
#include <curl/curl.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <stdexcept>

#include "server/secrets.h"
#include "server/service.h"

namespace vantorq::server {

namespace {

struct Payload {
  std::string text;
  std::size_t pos = 0;
};

// libcurl calls this repeatedly until it returns 0, which ends the message. A text of 1000 bytes
// read through a 600-byte buffer goes out as 600, 400, then 0.
size_t read_payload(char* buf, size_t size, size_t count, void* user) {
  auto* p = static_cast<Payload*>(user);
  const size_t n = std::min(size * count, p->text.size() - p->pos);
  std::memcpy(buf, p->text.data() + p->pos, n);
  p->pos += n;
  return n;
}

// The zone is written as a fixed +0000, which holds because gmtime_r breaks the time down in UTC.
std::string mail_date() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S +0000", &tm);
  return buf;
}

// The domain of the sender's address, for the Message-ID.
std::string mail_domain(const std::string& from) {
  // The last @ counts. Without one, or with nothing after it, the fixed name stands in, so the
  // Message-ID still has a right-hand side.
  const auto at = from.rfind('@');
  return at == std::string::npos || at + 1 >= from.size() ? std::string("vantorq-server") : from.substr(at + 1);
}

}  // namespace

Mailer smtp_mailer(const std::string& url, const std::string& from, const std::string& password) {
  if (url.empty()) return {};
  // The settings are captured by value because the returned function outlives this call. Each mail
  // gets its own curl handle, so two calls share no transfer state.
  return [url, from, password](const std::string& to, const std::string& subject, const std::string& text) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) throw std::runtime_error("can't start a mail transfer");
    // Message-ID, Date and MIME-Version: mail providers refuse or file as spam a message without them.
    Payload payload{"Date: " + mail_date() + "\r\nMessage-ID: <" + random_token() + "@" + mail_domain(from) +
                        ">\r\nTo: <" + to + ">\r\nFrom: <" + from + ">\r\nSubject: " + subject +
                        "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
                        "Content-Transfer-Encoding: 8bit\r\n\r\n" +
                        text,
                    0};
    // The password joins the address here, in memory only, never on the command line.
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> address(curl_url(), curl_url_cleanup);
    // CURLU_URLENCODE escapes the password, so that characters such as @ or / in it can't be read
    // as parts of the address.
    if (!address || curl_url_set(address.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
        (!password.empty() &&
         curl_url_set(address.get(), CURLUPART_PASSWORD, password.c_str(), CURLU_URLENCODE) != CURLUE_OK))
      throw std::runtime_error("the --smtp-url isn't an address");
    // libcurl doesn't copy this list: it must stay alive until the transfer is over, as must
    // payload and address.
    curl_slist* rcpt = curl_slist_append(nullptr, ("<" + to + ">").c_str());
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_CURLU, address.get());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // curl_easy_setopt is variadic and reads a long here, hence the cast.
    curl_easy_setopt(c, CURLOPT_USE_SSL,
                     static_cast<long>(url.rfind("smtps://", 0) == 0 ? CURLUSESSL_ALL : CURLUSESSL_TRY));
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, ("<" + from + ">").c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, read_payload);
    curl_easy_setopt(c, CURLOPT_READDATA, &payload);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    // Keeps libcurl from using signals for its timeouts, which doesn't go together with several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 30L);
    // The result is kept so that the list is freed before a failure throws.
    const CURLcode rc = curl_easy_perform(c);
    curl_slist_free_all(rcpt);
    if (rc != CURLE_OK) throw std::runtime_error(std::string("mail not sent: ") + curl_easy_strerror(rc));
  };
}

}  // namespace vantorq::server
