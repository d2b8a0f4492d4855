#include "vantorq/net/http.h"

#include "vantorq/module_loader.h"
#include "vantorq/net/http_module.h"

namespace vantorq::http {

namespace {

// The module's calls, loaded with the first request. Without the module no
// request can be made: that is reported as an answer that never came.
const detail::CurlCalls& curl_calls() {
#if VANTORQ_LOAD_MODULES
  try {
    return module_calls<detail::CurlCalls>(detail::NET_MODULE, "vantorq_net_calls", detail::CURL_CALLS_VERSION);
  } catch (const ModuleError& e) {
    throw NoAnswer(e.what());
  }
#else
  return *vantorq_net_calls();
#endif
}

}  // namespace

Certificate inspect_certificate(const std::string& url, const Options& options) {
  if (!origin_of(url).starts_with("https://")) throw NoAnswer("not an https:// address");
  return curl_calls().inspect(url, options);
}

Response perform(const Request& request, const Options& options) {
  const std::string origin = origin_of(request.url);
  if (origin.empty()) throw NoAnswer("not an http:// or https:// address");
  return curl_calls().perform(request, options, origin.starts_with("https://"));
}

}  // namespace vantorq::http
