#pragma once
// The calls of the network module vantorq-net.so (http_curl.cpp), which holds
// everything of the HTTP client that needs libcurl and OpenSSL. http.cpp
// loads it with the first request (module_loader.h); a build without modules
// links it in.

#include <string>

#include "vantorq/module_loader.h"
#include "vantorq/net/http.h"

namespace vantorq::http::detail {

inline constexpr const char* NET_MODULE = "vantorq-net.so";
// Raised whenever CurlCalls changes.
inline constexpr int CURL_CALLS_VERSION = 1;

struct CurlCalls {
  int version;
  // The request, to an address already checked; `https` when its scheme is.
  Response (*perform)(const Request& request, const Options& options, bool https);
  Certificate (*inspect)(const std::string& url, const Options& options);
};

}  // namespace vantorq::http::detail

extern "C" const vantorq::http::detail::CurlCalls* vantorq_net_calls();
