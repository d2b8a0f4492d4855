/*
 * Keeps the routes in the order they were added and looks requests up by walking that list from
 * the front, so the first route that fits both path and method wins. Limits and head checks attach
 * to routes already added; setup mistakes throw std::logic_error.
 */
#include "server/router.h"

#include <stdexcept>

namespace vantorq::server {

void Router::add(const std::string& method, const std::string& path, Handler h) {
  for (const Route& r : routes_)
    if (r.method == method && r.path == path) throw std::logic_error("route installed twice: " + method + " " + path);
  Route route;
  route.method = method;
  route.path = path;
  route.handler = std::move(h);
  routes_.push_back(std::move(route));
}

void Router::set_body_limit(const std::string& path, std::size_t limit) {
  bool any = false;
  for (Route& r : routes_)
    if (r.path == path) r.body_limit = limit, any = true;
  if (!any) throw std::logic_error("no route " + path);
}

void Router::set_head_check(const std::string& method, const std::string& path, HeadCheck check) {
  for (Route& r : routes_)
    if (r.method == method && r.path == path) {
      r.head_check = std::move(check);
      return;
    }
  throw std::logic_error("no route " + method + " " + path);
}

namespace {
// A route's path names one path, or ends in "*" for every path that starts with what comes before it.
bool route_matches(const std::string& route, const std::string& path) {
  if (!route.empty() && route.back() == '*') return path.compare(0, route.size() - 1, route, 0, route.size() - 1) == 0;
  return route == path;
}
}  // namespace

// The result points into routes_, so adding a route afterwards can leave it dangling.
Router::Found Router::find(const std::string& method, const std::string& path) const {
  Found out{nullptr, 404};
  const std::string& wanted = method == "HEAD" ? "GET" : method;  // HEAD: a GET's answer without its body
  for (const Route& r : routes_) {
    if (!route_matches(r.path, path)) continue;
    if (r.method == wanted) return Found{&r, 200};
    // The search goes on, since a later route may take the same path with the wanted method.
    out.status = 405;
  }
  return out;
}

}  // namespace vantorq::server
