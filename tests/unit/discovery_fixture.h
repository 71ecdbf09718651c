// Helpers of the tests that talk HTTPS to the scripted servers of
// tests/fixtures/discovery-server.mjs (certificates from make-certs.sh).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace discovery_fixture {

using nlohmann::json;

// The fixture servers of tests/fixtures/discovery-server.mjs, one Node process
// for a whole test program.
class Servers {
 public:
  // Starts the servers of a configuration (see the fixture) and waits for their ports.
  void start(const std::string& config) {
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    const std::string script = std::string(ORVA_SOURCE_DIR) + "/tests/fixtures/discovery-server.mjs";
    const char* argv[] = {"node", script.c_str(), config.c_str(), nullptr};
    const int rc = posix_spawnp(&pid_, "node", &fa, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
    fcntl(in_, F_SETFD, FD_CLOEXEC);
    fcntl(out_, F_SETFD, FD_CLOEXEC);
    ASSERT_EQ(rc, 0) << "cannot start node";
    const auto line = read_line(15000);
    ASSERT_TRUE(line) << "the fixture servers did not start";
    ports_ = json::parse(*line).at("ports");
  }

  void stop() {
    if (in_ >= 0) close(in_);  // the fixture ends when its input closes
    in_ = -1;
    if (pid_ > 0) {
      for (int i = 0; i < 50 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i) usleep(20000);
      if (kill(pid_, 0) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
      }
    }
    pid_ = -1;
    if (out_ >= 0) close(out_);
    out_ = -1;
  }

  int port(const std::string& name) const { return ports_.at(name).get<int>(); }

  // The events logged since the last call.
  std::vector<json> take_events() {
    std::vector<json> events;
    while (auto line = read_line(50)) events.push_back(json::parse(*line));
    return events;
  }

 private:
  std::optional<std::string> read_line(int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      if (const auto nl = buf_.find('\n'); nl != std::string::npos) {
        std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return line;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char chunk[4096];
      const ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buf_.append(chunk, static_cast<size_t>(n));
    }
  }

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buf_;
  json ports_;
};

// Sets environment variables for one scope and restores them afterwards.
class EnvScope {
 public:
  explicit EnvScope(const std::map<std::string, std::string>& vars) {
    for (const auto& [name, value] : vars) {
      const char* old = std::getenv(name.c_str());
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      setenv(name.c_str(), value.c_str(), 1);
    }
  }
  ~EnvScope() {
    for (const auto& [name, old] : saved_) {
      if (old) {
        setenv(name.c_str(), old->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A test program's fixture servers, in a fresh folder with new certificates
// (ca.crt of the test authority, foreign-ca.crt of another), started before
// its tests and stopped after them. The test authority is the one
// ORVA_TEST_CA_FILE names (the built-in roots of a test build) and no proxy
// variable is left set; `configure` sets what else is trusted and gives the
// "servers" list of the configuration.
class ServersEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string tmpl = "/tmp/orva-servers-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    const auto certs = dir_ / "certs";
    const std::string make =
        "bash '" + std::string(ORVA_SOURCE_DIR) + "/tests/fixtures/make-certs.sh' '" + certs.string() + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    setenv("ORVA_TEST_CA_FILE", (certs / "ca.crt").c_str(), 1);
    for (const char* v : {"HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy", "HTTP_PROXY", "http_proxy",
                          "NO_PROXY", "no_proxy", "REQUEST_METHOD"}) {
      unsetenv(v);
    }
    const json config = {{"certs", certs.string()}, {"servers", configure(dir_, certs)}};
    servers_.start(config.dump());
  }

  void TearDown() override {
    servers_.stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  Servers& servers() { return servers_; }

 protected:
  virtual json configure(const std::filesystem::path& dir, const std::filesystem::path& certs) = 0;

 private:
  std::filesystem::path dir_;
  Servers servers_;
};

}  // namespace discovery_fixture
