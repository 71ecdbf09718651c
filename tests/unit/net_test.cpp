// The one HTTPS client under the two rule sets the application uses: the
// server test's (built-in roots, a 3xx is the final answer) and the updater's
// (the system's store, redirects followed), against the scripted servers of
// tests/fixtures/discovery-server.mjs on 127.0.0.1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "discovery_fixture.h"
#include "net/https.h"

namespace {

using discovery_fixture::EnvScope;
using discovery_fixture::Servers;
using net::HttpsFailure;
using nlohmann::json;

class NetServers : public discovery_fixture::ServersEnvironment {
 protected:
  json configure(const std::filesystem::path& dir, const std::filesystem::path& certs) override {
    // The built-in roots hold the test authority; the system's store holds
    // the foreign one alone. Each server is trusted by one rule set only.
    setenv("SSL_CERT_FILE", (certs / "foreign-ca.crt").c_str(), 1);
    std::filesystem::create_directories(dir / "no-certs");
    setenv("SSL_CERT_DIR", (dir / "no-certs").c_str(), 1);
    const json routes = {
        {"/target/", {{"body", "target"}}},
        {"/moved/", {{"status", 302}, {"headers", {{"Location", "/target/"}}}, {"body", "moved"}}},
        // A redirect whose body is far above the limits below.
        {"/moved-long/",
         {{"status", 302}, {"headers", {{"Location", "/target/"}}}, {"body", "moved"}, {"padTo", 4096}}},
        {"/long/", {{"body", "long"}, {"padTo", 4096}}},
    };
    return json::array({
        {{"name", "test-ca"}, {"kind", "https"}, {"routes", routes}},
        {{"name", "foreign-ca"}, {"kind", "https"}, {"cert", "foreign"}, {"routes", routes}},
        {{"name", "proxy"}, {"kind", "connect-proxy"}},
    });
  }
};

Servers* const g_servers =
    &static_cast<NetServers*>(::testing::AddGlobalTestEnvironment(new NetServers))->servers();

enum class Rules { server_test, updater };

net::HttpsResult get(Rules rules, const std::string& server, const std::string& path,
                     std::size_t max_body = 1024) {
  net::HttpsGet request;
  request.url = "https://127.0.0.1:" + std::to_string(g_servers->port(server)) + path;
  request.accept = "application/json";
  request.user_agent = "net-test";
  request.trust = rules == Rules::server_test ? net::Trust::builtin_roots : net::Trust::system_store;
  request.max_redirects = rules == Rules::server_test ? 0 : 10;
  request.timeout_secs = 10;
  request.max_body = max_body;
  return net::https_get(request);
}

TEST(HttpsGet, TrustAndRedirectsFollowTheRuleSet) {
  struct Case {
    const char* label;
    Rules rules;
    const char* server;
    const char* path;
    HttpsFailure failure;
    long status;  // 0: no answer
    const char* body;
  };
  const Case cases[] = {
      {"server test, its roots", Rules::server_test, "test-ca", "/target/", HttpsFailure::none, 200,
       "target"},
      {"server test, another root", Rules::server_test, "foreign-ca", "/target/", HttpsFailure::unreachable,
       0, ""},
      {"updater, the system's store", Rules::updater, "foreign-ca", "/target/", HttpsFailure::none, 200,
       "target"},
      {"updater, a root the store lacks", Rules::updater, "test-ca", "/target/", HttpsFailure::unreachable, 0,
       ""},
      // A 3xx is the server test's final answer, body and all; the updater
      // follows it and never reads the redirect's body.
      {"server test, redirect", Rules::server_test, "test-ca", "/moved/", HttpsFailure::none, 302, "moved"},
      {"updater, redirect", Rules::updater, "foreign-ca", "/moved/", HttpsFailure::none, 200, "target"},
      {"server test, long redirect", Rules::server_test, "test-ca", "/moved-long/", HttpsFailure::too_large,
       302, ""},
      {"updater, long redirect", Rules::updater, "foreign-ca", "/moved-long/", HttpsFailure::none, 200,
       "target"},
      // A body announced above the limit is refused once the headers are in,
      // before any of it is read.
      {"server test, long body", Rules::server_test, "test-ca", "/long/", HttpsFailure::too_large, 200, ""},
      {"updater, long body", Rules::updater, "foreign-ca", "/long/", HttpsFailure::too_large, 200, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const net::HttpsResult r = get(c.rules, c.server, c.path);
    EXPECT_EQ(r.failure, c.failure) << r.error;
    EXPECT_EQ(r.answered, c.status != 0);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.error.empty(), c.failure == HttpsFailure::none) << r.error;
  }
  g_servers->take_events();
}

TEST(HttpsGet, BothRuleSetsTakeTheProxyFromTheEnvironment) {
  const std::string proxy = "http://127.0.0.1:" + std::to_string(g_servers->port("proxy"));
  struct Case {
    const char* label;
    std::map<std::string, std::string> env;
    bool tunnelled;
  };
  const Case cases[] = {
      {"HTTPS_PROXY", {{"HTTPS_PROXY", proxy}}, true},
      {"all_proxy", {{"all_proxy", proxy}}, true},
      {"NO_PROXY", {{"HTTPS_PROXY", proxy}, {"NO_PROXY", "127.0.0.1"}}, false},
      {"REQUEST_METHOD", {{"HTTPS_PROXY", proxy}, {"REQUEST_METHOD", "GET"}}, false},
      {"HTTP_PROXY is not for https", {{"HTTP_PROXY", proxy}, {"http_proxy", proxy}}, false},
  };
  for (const Rules rules : {Rules::server_test, Rules::updater}) {
    const char* server = rules == Rules::server_test ? "test-ca" : "foreign-ca";
    const std::string target = "127.0.0.1:" + std::to_string(g_servers->port(server));
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.label) + (rules == Rules::server_test ? ", server test" : ", updater"));
      g_servers->take_events();
      net::HttpsResult r;
      {
        EnvScope scope(c.env);
        r = get(rules, server, "/target/");
      }
      EXPECT_EQ(r.failure, HttpsFailure::none) << r.error;
      EXPECT_EQ(r.body, "target");
      bool tunnelled = false;
      for (const json& e : g_servers->take_events()) {
        if (e["event"] == "connect") {
          EXPECT_EQ(e["target"], target);
          tunnelled = true;
        }
      }
      EXPECT_EQ(tunnelled, c.tunnelled);
    }
  }
}

}  // namespace
