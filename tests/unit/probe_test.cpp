// The server test against real servers on 127.0.0.1: the Node fixture
// (tests/fixtures/discovery-server.mjs) with certificates made by
// tests/fixtures/make-certs.sh.
#include "probe/probe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "discovery_fixture.h"

namespace {

using discovery_fixture::EnvScope;
using discovery_fixture::Servers;
using nlohmann::json;
using probe::Diagnostic;

// Expected user-facing sentences, compared byte for byte with Diagnostic::message. kVerified is
// only the prefix of the success sentence: check() appends the measured latency.
const std::string kVerified = "Connexion vérifiée en ";
const std::string kTimedOut = "Le serveur n’a pas répondu à temps. Vérifiez votre connexion Internet.";
const std::string kUnreachable = "Serveur injoignable. Vérifiez l’adresse et votre connexion Internet.";
const std::string kOther = "Échec de la connexion sécurisée au serveur.";
const std::string kNoDiscovery =
    "Ce serveur répond mais ne fournit pas la découverte ORVA. Vérifiez l’adresse.";
const std::string kNotOrva = "Ce serveur n’est pas un Web ORVA.";
const std::string kBackendDown =
    "Le Web ORVA répond, mais son service de données (Backend) est indisponible. Réessayez plus tard ou "
    "travaillez hors connexion.";

// The smallest document that passes every check. Each field is strictly typed: a string service,
// and booleans that must be true.
const json kPositive = {{"service", "orva-web"}, {"reachable", true}, {"backend_reachable", true}};

// HTTP answers, one per path prefix: the test addresses are
// https://127.0.0.1:<port>/<case>/, so the probe asks for /<case>/mobile/setup/.
json answer_routes() {
  auto positive_with = [](json extra) {
    json doc = kPositive;
    doc.update(extra);
    return doc;
  };
  json routes = json::object();
  // Registers one answer under /<name>/mobile/setup/. Routes that give no delayMs get 20 ms, which
  // is why most live cases expect a latency of at least 20.
  auto route = [&](const std::string& name, json answer) {
    if (!answer.contains("delayMs")) answer["delayMs"] = 20;
    routes["/" + name + "/mobile/setup/"] = answer;
  };
  routes["/mobile/setup/"] = {{"json", kPositive}, {"delayMs", 20}};
  route("orva", {{"json", kPositive}});
  route("ekvo", {{"json", positive_with({{"service", "ekvo-web"}})}});
  route("slow", {{"json", kPositive}, {"delayMs", 120}});
  // Whitespace around the JSON and a text/plain content type still pass in Answers, so the probe
  // does not reject an answer on either.
  route("spaced",
        {{"body", " \r\n\t" + kPositive.dump() + "\n "}, {"headers", {{"Content-Type", "text/plain"}}}});
  // The keys repeat with failing values first and passing values last. Answers expects success, so
  // the probe's verdict follows the last occurrence of each key.
  route("twice",
        {{"body", R"({"service":"nope","reachable":false,"service":"orva-web","backend_reachable":true,)"
                  R"("reachable":true})"}});
  route("no-backend", {{"json", {{"service", "orva-web"}, {"reachable", true}}}});
  route("backend-false", {{"json", positive_with({{"backend_reachable", false}})}});
  route("backend-text", {{"json", positive_with({{"backend_reachable", "true"}})}});
  route("reachable-text", {{"json", positive_with({{"reachable", "true"}})}});
  route("upper", {{"json", positive_with({{"service", "ORVA-web"}})}});
  route("s503", {{"status", 503}, {"json", kPositive}});
  route("s404",
        {{"status", 404}, {"headers", {{"Content-Type", "text/html"}}}, {"body", "<html>Not found</html>"}});
  // The target of these redirects would pass; it must not be followed.
  route("r301", {{"status", 301}, {"headers", {{"Location", "/orva/mobile/setup/"}}}, {"body", ""}});
  route("r302",
        {{"status", 302}, {"headers", {{"Location", "/orva/mobile/setup/"}}}, {"body", "<p>moved</p>"}});
  route("r301-json",
        {{"status", 301}, {"headers", {{"Location", "/orva/mobile/setup/"}}}, {"json", kPositive}});
  route("null", {{"body", "null"}});
  route("number", {{"body", "42"}});
  route("string", {{"body", "\"orva-web\""}});
  route("array", {{"body", json::array({kPositive}).dump()}});
  route("empty", {{"body", ""}});
  route("garbage", {{"body", kPositive.dump() + " x"}});
  route("two", {{"body", kPositive.dump() + kPositive.dump()}});
  route("bom", {{"body", "\xEF\xBB\xBF" + kPositive.dump()}});
  // The explicit length 3 keeps the NUL and the two braces; the const char* constructor alone
  // would stop at the NUL and add nothing.
  route("nul", {{"body", kPositive.dump() + std::string("\0{}", 3)}});
  // max and oversized differ by one byte of padTo (1048576 against 1048577). Answers expects the
  // first to verify and the second to give kNoDiscovery, which pins the body limit at exactly 1
  // MiB.
  route("max", {{"json", kPositive}, {"padTo", 1024 * 1024}});
  route("oversized", {{"json", kPositive}, {"padTo", 1024 * 1024 + 1}});
  route("endless", {{"endless", true}});
  // Headers come after 100 ms, then the body never completes. TimeLimits expects kNoDiscovery with
  // a latency of at least 100, so latency is measured at the headers.
  route("stalled", {{"json", kPositive}, {"stallAfterHeaders", true}, {"delayMs", 100}});
  return routes;
}

class ProbeServers : public discovery_fixture::ServersEnvironment {
 protected:
  // Returns the list of servers for the environment to start. Each server's name is what
  // address_of and port() look up later.
  json configure(const std::filesystem::path&, const std::filesystem::path& certs) override {
    // Point OpenSSL's default locations at the untrusted authority: a client
    // that fell back to them would accept the "foreign" server.
    setenv("SSL_CERT_FILE", (certs / "foreign-ca.crt").c_str(), 1);
    // With both variables aimed at the foreign authority, the foreign-server case can report
    // kUnreachable only if the probe uses its own trust roots instead of OpenSSL's defaults.
    setenv("SSL_CERT_DIR", certs.c_str(), 1);

    // A complete 200 answer with an exact Content-Length. The interim server sends it after a 100
    // Continue, and the probe must skip the interim response to reach it.
    const std::string hi = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                           std::to_string(kPositive.dump().size()) + "\r\n\r\n" + kPositive.dump();
    // foreign and misnamed serve the same routes as web, so their failures come only from the
    // certificate. The raw TLS and TCP kinds test handshakes and malformed replies.
    return json::array({
        {{"name", "web"}, {"kind", "https"}, {"routes", answer_routes()}},
        {{"name", "foreign"}, {"kind", "https"}, {"cert", "foreign"}, {"routes", answer_routes()}},
        {{"name", "misnamed"}, {"kind", "https"}, {"cert", "misnamed"}, {"routes", answer_routes()}},
        {{"name", "tcp-silent"}, {"kind", "tcp-silent"}},
        {{"name", "tls-silent"}, {"kind", "tls-raw"}, {"close", false}},
        {{"name", "tls-close"}, {"kind", "tls-raw"}},
        {{"name", "not-http"}, {"kind", "tls-raw"}, {"send", "SSH-2.0-OpenSSH_9.2\r\n"}},
        {{"name", "cut-headers"}, {"kind", "tls-raw"}, {"send", "HTTP/1.1 200 OK\r\nContent-Type: appl"}},
        {{"name", "interim"},
         {"kind", "tls-raw"},
         {"send", "HTTP/1.1 100 Continue\r\n\r\n" + hi},
         {"delayMs", 20}},
        {{"name", "refused"}, {"kind", "refused"}},
        {{"name", "proxy"}, {"kind", "connect-proxy"}},
        {{"name", "proxy-403"}, {"kind", "connect-proxy"}, {"status", 403}},
    });
  }
};

// gtest owns the environment once it is added. The pointer to its Servers is taken during static
// initialisation and is used by every test below.
Servers* const g_servers =
    &static_cast<ProbeServers*>(::testing::AddGlobalTestEnvironment(new ProbeServers))->servers();

std::string address_of(const std::string& server, const std::string& path = "",
                       const char* host = "127.0.0.1") {
  return "https://" + std::string(host) + ":" + std::to_string(g_servers->port(server)) + "/" +
         (path.empty() ? "" : path + "/");
}

// An address that fails to parse is recorded as a test failure, and a default Diagnostic is
// returned so the caller's checks fail without crashing.
Diagnostic run_probe(const std::string& address, std::uint64_t timeout_secs = 10) {
  const auto parsed = url::Url::parse(address);
  EXPECT_TRUE(parsed) << address;
  if (!parsed) return {};
  return probe::probe_url(*parsed, timeout_secs);
}

// What a case expects. The message kVerified stands for "Connexion vérifiée
// en <latency_ms> ms.". min_latency 0 means latency_ms must be exactly 0.
struct Expect {
  bool address_ok, web_ok, backend_ok;
  std::string message;
  std::uint64_t min_latency;
};

void check(const Diagnostic& d, const std::string& address, const Expect& e) {
  EXPECT_EQ(d.url, address);
  EXPECT_EQ(d.address_ok, e.address_ok);
  EXPECT_EQ(d.web_ok, e.web_ok);
  EXPECT_EQ(d.backend_ok, e.backend_ok);
  // The full sentence is rebuilt from the latency the probe reported. A run measured at 37 ms must
  // read "Connexion vérifiée en 37 ms.".
  if (e.message == kVerified) {
    EXPECT_EQ(d.message, kVerified + std::to_string(d.latency_ms) + " ms.");
  } else {
    EXPECT_EQ(d.message, e.message);
  }
  // Failures before any answer must report latency 0, never a partial measurement.
  if (e.min_latency == 0) {
    EXPECT_EQ(d.latency_ms, 0u);
  } else {
    // The allowed window is [min_latency, min_latency + 2000). For the slow route that is 120 to
    // 2119 ms, which absorbs scheduling delays on 127.0.0.1.
    EXPECT_GE(d.latency_ms, e.min_latency);
    EXPECT_LT(d.latency_ms, e.min_latency + 2000);
  }
}

// ---------------------------------------------------------------------------
// Judging an answer.

TEST(EvaluateDiscovery, Table) {
  const json positive = kPositive;
  auto with = [&](json extra) {
    json doc = positive;
    doc.update(extra);
    return doc;
  };
  auto without = [&](const char* key) {
    json doc = positive;
    doc.erase(key);
    return doc;
  };
  struct Case {
    const char* label;
    bool http_ok;
    std::optional<json> doc;
    std::uint64_t latency;
    bool web_ok, backend_ok;
    std::string message;
  };
  // The cases show the order of judgement. No document gives kNoDiscovery whatever the status.
  // Then service and reachable must be exact ("orva-web" or "ekvo-web", boolean true), or the
  // answer gives kNotOrva. Then a non-2xx status or a backend_reachable that is not boolean true
  // gives kBackendDown. Slowness begins above 2500 ms.
  const Case cases[] = {
      {"orva", true, positive, 120, true, true, "Connexion vérifiée en 120 ms."},
      {"ekvo", true, with({{"service", "ekvo-web"}}), 7, true, true, "Connexion vérifiée en 7 ms."},
      {"2500 is not slow", true, positive, 2500, true, true, "Connexion vérifiée en 2500 ms."},
      {"2501 is slow", true, positive, 2501, true, true, "Connexion vérifiée, mais lente (2501 ms)."},
      {"zero", true, positive, 0, true, true, "Connexion vérifiée en 0 ms."},
      {"no document", true, std::nullopt, 33, false, false, kNoDiscovery},
      {"no document, not 2xx", false, std::nullopt, 33, false, false, kNoDiscovery},
      {"service case", true, with({{"service", "Orva-web"}}), 5, false, false, kNotOrva},
      {"service space before", true, with({{"service", " orva-web"}}), 5, false, false, kNotOrva},
      {"service space after", true, with({{"service", "ekvo-web "}}), 5, false, false, kNotOrva},
      {"service longer", true, with({{"service", "orva-web2"}}), 5, false, false, kNotOrva},
      {"service NUL", true, with({{"service", std::string("orva-web\0", 9)}}), 5, false, false, kNotOrva},
      {"service not text", true, with({{"service", json::array({"orva-web"})}}), 5, false, false, kNotOrva},
      {"service missing", true, without("service"), 5, false, false, kNotOrva},
      {"reachable text", true, with({{"reachable", "true"}}), 5, false, false, kNotOrva},
      {"reachable 1", true, with({{"reachable", 1}}), 5, false, false, kNotOrva},
      {"reachable false", true, with({{"reachable", false}}), 5, false, false, kNotOrva},
      {"reachable missing", true, without("reachable"), 5, false, false, kNotOrva},
      {"null", true, json(nullptr), 5, false, false, kNotOrva},
      {"array", true, json::array({positive}), 5, false, false, kNotOrva},
      {"backend missing", true, without("backend_reachable"), 5, true, false, kBackendDown},
      {"backend false", true, with({{"backend_reachable", false}}), 5, true, false, kBackendDown},
      {"backend 1", true, with({{"backend_reachable", 1}}), 5, true, false, kBackendDown},
      {"backend null", true, with({{"backend_reachable", nullptr}}), 5, true, false, kBackendDown},
      {"status not 2xx", false, positive, 3000, true, false, kBackendDown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // evaluate_discovery only judges the inputs it is given. address_ok is true for every case,
    // because reaching this point means the address was reached.
    const Diagnostic d = probe::evaluate_discovery("https://x.example/", c.http_ok, c.doc, c.latency);
    EXPECT_EQ(d.url, "https://x.example/");
    EXPECT_TRUE(d.address_ok);
    EXPECT_EQ(d.web_ok, c.web_ok);
    EXPECT_EQ(d.backend_ok, c.backend_ok);
    EXPECT_EQ(d.latency_ms, c.latency);
    EXPECT_EQ(d.message, c.message);
  }
}

TEST(Diagnostic, FailureAndJsonForm) {
  const Diagnostic f = probe::diagnostic_failure("https://a.example:8443/", "Adresse invalide.");
  EXPECT_EQ(f, (Diagnostic{"https://a.example:8443/", false, false, false, 0, "Adresse invalide."}));
  EXPECT_EQ(probe::serialize_diagnostic(f),
            R"({"url":"https://a.example:8443/","address_ok":false,"web_ok":false,"backend_ok":false,)"
            R"("latency_ms":0,"message":"Adresse invalide."})");

  // The largest uint64 latency shows that the number is written in full and is not converted or
  // capped. It also counts as slow.
  const Diagnostic ok =
      probe::evaluate_discovery("https://a.example/", true, kPositive, 18446744073709551615u);
  EXPECT_EQ(probe::serialize_diagnostic(ok),
            R"({"url":"https://a.example/","address_ok":true,"web_ok":true,"backend_ok":true,)"
            R"("latency_ms":18446744073709551615,)"
            R"("message":"Connexion vérifiée, mais lente (18446744073709551615 ms)."})");

  // Escapes: quote, backslash and control characters; everything else as UTF-8.
  static constexpr char kOdd[] = "a\"b\\c\nd\re\tf\bg\fh\x01i\x1fj\x7fk/é’\0z";
  // sizeof minus one keeps the embedded NUL and the z after it in the url, so serialisation must
  // not stop at NUL.
  const Diagnostic odd{std::string(kOdd, sizeof kOdd - 1), true, false, false, 42, "n’a"};
  EXPECT_EQ(probe::serialize_diagnostic(odd),
            std::string(R"({"url":"a\"b\\c\nd\re\tf\bg\fh\u0001i\u001fj)") + "\x7f" +
                R"(k/é’\u0000z","address_ok":true,"web_ok":false,"backend_ok":false,"latency_ms":42,)"
                R"("message":"n’a"})");
  // The output is JSON that reads back to the same texts.
  const json back = json::parse(probe::serialize_diagnostic(odd));
  EXPECT_EQ(back["url"], odd.url);
  EXPECT_EQ(back["message"], odd.message);
}

// ---------------------------------------------------------------------------
// The whole test against servers.

TEST(ProbeUrl, Answers) {
  struct Case {
    const char* path;
    Expect expect;
  };
  // Redirects are not followed: r301 and r302 give kNoDiscovery. However, r301-json still parses
  // its own body and gives kBackendDown, because the status is not 2xx. A leading BOM, trailing
  // text, a second document or a trailing NUL all fail the parse.
  const Case cases[] = {
      {"orva", {true, true, true, kVerified, 20}},
      {"ekvo", {true, true, true, kVerified, 20}},
      {"slow", {true, true, true, kVerified, 120}},
      {"spaced", {true, true, true, kVerified, 20}},
      {"twice", {true, true, true, kVerified, 20}},
      {"no-backend", {true, true, false, kBackendDown, 20}},
      {"backend-false", {true, true, false, kBackendDown, 20}},
      {"backend-text", {true, true, false, kBackendDown, 20}},
      {"reachable-text", {true, false, false, kNotOrva, 20}},
      {"upper", {true, false, false, kNotOrva, 20}},
      {"s503", {true, true, false, kBackendDown, 20}},
      {"s404", {true, false, false, kNoDiscovery, 20}},
      {"r301", {true, false, false, kNoDiscovery, 20}},
      {"r302", {true, false, false, kNoDiscovery, 20}},
      {"r301-json", {true, true, false, kBackendDown, 20}},
      {"null", {true, false, false, kNotOrva, 20}},
      {"number", {true, false, false, kNotOrva, 20}},
      {"string", {true, false, false, kNotOrva, 20}},
      {"array", {true, false, false, kNotOrva, 20}},
      {"empty", {true, false, false, kNoDiscovery, 20}},
      {"garbage", {true, false, false, kNoDiscovery, 20}},
      {"two", {true, false, false, kNoDiscovery, 20}},
      {"bom", {true, false, false, kNoDiscovery, 20}},
      {"nul", {true, false, false, kNoDiscovery, 20}},
      {"max", {true, true, true, kVerified, 20}},
      {"oversized", {true, false, false, kNoDiscovery, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string address = address_of("web", c.path);
    check(run_probe(address), address, c.expect);
  }
  // Clears the request log so that the next test's take_events sees only its own requests.
  g_servers->take_events();
}

TEST(ProbeUrl, CanonicalAddressAndRequestShape) {
  // Drops events left by earlier tests, because events[0] and events[2] below are indexed from
  // this point.
  g_servers->take_events();
  // The discovery document of a canonical address is /mobile/setup/ on its origin.
  for (const char* host : {"127.0.0.1", "localhost"}) {
    const std::string address = address_of("web", "", host);
    check(run_probe(address), address, {true, true, true, kVerified, 20});
  }
  const std::string address = address_of("web", "orva");
  run_probe(address);
  const auto events = g_servers->take_events();
  // Each probe makes exactly one request: two from the loop, whose first is at /mobile/setup/, and
  // then the orva one at index 2.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0]["path"], "/mobile/setup/");
  const json& e = events[2];
  EXPECT_EQ(e["method"], "GET");
  EXPECT_EQ(e["path"], "/orva/mobile/setup/");
  EXPECT_EQ(e["httpVersion"], "1.1");
  EXPECT_EQ(e["alpnOffered"], json::array({"http/1.1"}));
  EXPECT_TRUE(e["tlsVersion"] == "TLSv1.3" || e["tlsVersion"] == "TLSv1.2") << e["tlsVersion"];
  std::multimap<std::string, std::string> headers;
  const auto& raw = e["headers"];
  // The fixture reports headers as a flat list of alternating names and values. Names are
  // lowercased because HTTP header names are case-insensitive.
  for (size_t i = 0; i + 1 < raw.size(); i += 2) {
    std::string name = raw[i].get<std::string>();
    for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    headers.emplace(name, raw[i + 1].get<std::string>());
  }
  EXPECT_EQ(headers.count("accept"), 1u);
  EXPECT_EQ(headers.find("accept")->second, "application/json");
  EXPECT_EQ(headers.count("user-agent"), 1u);
  EXPECT_EQ(headers.find("user-agent")->second, "ORVA-Meralt-Desktop/1.0.0");
  for (const char* absent : {"accept-encoding", "cookie", "authorization", "te", "connection"}) {
    EXPECT_EQ(headers.count(absent), 0u) << absent;
  }
  // Exactly three headers: no compression, cookies, credentials or connection options are sent.
  EXPECT_EQ(headers.size(), 3u);  // host, user-agent, accept
}

TEST(ProbeUrl, ConnectionFailures) {
  struct Case {
    std::string address;
    Expect expect;
  };
  // A certificate from an unknown authority, or one for the wrong name, gives the same
  // kUnreachable sentence as a refused connection, with latency 0. A TLS close, a non-HTTP reply
  // and cut headers give kOther.
  const Case cases[] = {
      {address_of("refused"), {true, false, false, kUnreachable, 0}},
      {address_of("foreign", "orva"), {true, false, false, kUnreachable, 0}},
      {address_of("misnamed", "orva"), {true, false, false, kUnreachable, 0}},
      {address_of("tls-close"), {true, false, false, kOther, 0}},
      {address_of("not-http"), {true, false, false, kOther, 0}},
      {address_of("cut-headers"), {true, false, false, kOther, 0}},
      {address_of("interim"), {true, true, true, kVerified, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    check(run_probe(c.address), c.address, c.expect);
  }
}

TEST(ProbeUrl, TimeLimits) {
  using namespace std::chrono;
  struct Case {
    std::string address;
    Expect expect;
  };
  const Case cases[] = {
      // Nothing at all, then nothing after the handshake: the time-out sentence.
      {address_of("tcp-silent"), {true, false, false, kTimedOut, 0}},
      {address_of("tls-silent"), {true, false, false, kTimedOut, 0}},
      // Headers in time, body never finished: no document, latency of the headers.
      {address_of("web", "stalled"), {true, false, false, kNoDiscovery, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    const auto start = steady_clock::now();
    // A one-second limit. The elapsed bounds of 950 to 3000 ms show that the probe waits for the
    // limit and then stops near it.
    const Diagnostic d = run_probe(c.address, 1);
    const auto elapsed = duration_cast<milliseconds>(steady_clock::now() - start).count();
    check(d, c.address, c.expect);
    EXPECT_LT(d.latency_ms, 1000u);
    EXPECT_GE(elapsed, 950);
    EXPECT_LT(elapsed, 3000);
  }

  // A body without end is cut off at the size limit, long before the time limit.
  const std::string endless = address_of("web", "endless");
  const auto start = steady_clock::now();
  check(run_probe(endless, 10), endless, {true, false, false, kNoDiscovery, 20});
  EXPECT_LT(duration_cast<milliseconds>(steady_clock::now() - start).count(), 5000);
}

TEST(ProbeUrl, ProxyFromEnvironment) {
  const std::string proxy = "http://127.0.0.1:" + std::to_string(g_servers->port("proxy"));
  const std::string dead = "http://127.0.0.1:" + std::to_string(g_servers->port("refused"));
  const std::string refusing = "http://127.0.0.1:" + std::to_string(g_servers->port("proxy-403"));
  enum Route { via_proxy, direct, unreachable };
  struct Case {
    const char* label;
    std::map<std::string, std::string> env;
    Route route;
  };
  // The cases show the order of precedence: HTTPS_PROXY, then https_proxy, then ALL_PROXY or
  // all_proxy. NO_PROXY lists are comma-separated hosts. A set REQUEST_METHOD, or only HTTP_PROXY,
  // means a direct connection. A dead proxy, or one answering 403 to CONNECT, gives kUnreachable
  // rather than a direct attempt.
  const Case cases[] = {
      {"HTTPS_PROXY", {{"HTTPS_PROXY", proxy}}, via_proxy},
      {"https_proxy", {{"https_proxy", proxy}}, via_proxy},
      {"ALL_PROXY", {{"ALL_PROXY", proxy}}, via_proxy},
      {"all_proxy", {{"all_proxy", proxy}}, via_proxy},
      {"HTTPS_PROXY before https_proxy", {{"HTTPS_PROXY", dead}, {"https_proxy", proxy}}, unreachable},
      {"https_proxy before ALL_PROXY", {{"https_proxy", proxy}, {"ALL_PROXY", dead}}, via_proxy},
      {"NO_PROXY", {{"HTTPS_PROXY", dead}, {"NO_PROXY", "127.0.0.1"}}, direct},
      {"no_proxy", {{"HTTPS_PROXY", dead}, {"no_proxy", "localhost,127.0.0.1"}}, direct},
      {"NO_PROXY other host", {{"HTTPS_PROXY", proxy}, {"NO_PROXY", "example.com"}}, via_proxy},
      {"REQUEST_METHOD", {{"HTTPS_PROXY", dead}, {"REQUEST_METHOD", "GET"}}, direct},
      {"HTTP_PROXY is not for https", {{"HTTP_PROXY", dead}, {"http_proxy", dead}}, direct},
      {"proxy unreachable", {{"HTTPS_PROXY", dead}}, unreachable},
      {"proxy refuses the tunnel", {{"HTTPS_PROXY", refusing}}, unreachable},
  };
  const std::string address = address_of("web", "orva");
  // The CONNECT target must be host:port of the web server, without scheme or path.
  const std::string target = "127.0.0.1:" + std::to_string(g_servers->port("web"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    g_servers->take_events();
    Diagnostic d;
    {
      // The braces end the EnvScope right after the probe, before the events are read and before
      // the next case builds its own.
      EnvScope scope(c.env);
      d = run_probe(address);
    }
    bool tunnelled = false;
    // Only a connect event from the proxy server shows tunnelling. Its absence in direct cases
    // proves the proxy was bypassed.
    for (const json& e : g_servers->take_events()) {
      if (e["event"] == "connect" && e["server"] == "proxy") {
        EXPECT_EQ(e["target"], target);
        tunnelled = true;
      }
    }
    if (c.route == unreachable) {
      check(d, address, {true, false, false, kUnreachable, 0});
    } else {
      check(d, address, {true, true, true, kVerified, 20});
      EXPECT_EQ(tunnelled, c.route == via_proxy);
    }
  }
}

TEST(ProbeUrl, ConcurrentTests) {
  const std::string good = address_of("web", "orva");
  const std::string bad = address_of("foreign", "orva");
  std::vector<Diagnostic> results(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < results.size(); ++i) {
    // Each thread writes only its own slot of the pre-sized vector, and the joins below finish all
    // writes before the results are read. Even indices probe the good server and odd indices the
    // foreign one, so a failed check would show trust or state leaking between concurrent probes.
    threads.emplace_back([&, i] { results[i] = run_probe(i % 2 ? bad : good); });
  }
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < results.size(); ++i) {
    SCOPED_TRACE(i);
    if (i % 2) {
      check(results[i], bad, {true, false, false, kUnreachable, 0});
    } else {
      check(results[i], good, {true, true, true, kVerified, 20});
    }
  }
  // Clears the requests made by the threads so that later tests start from an empty log.
  g_servers->take_events();
}

}  // namespace
