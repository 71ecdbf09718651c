// Wall time of the server test against the curl program doing the same GET
// (HTTP/1.1, same headers, same root certificates, a new connection each run).
//
//   probe_bench ADDRESS CURL_CA_FILE [RUNS]   the comparison
//   probe_bench --once ADDRESS                one test; exit 0 when all steps pass
//
// The test's roots are the built-in set plus ORVA_TEST_CA_FILE; CURL_CA_FILE
// must hold the same certificates.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "probe/probe.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs a program to its end; true when it exits with 0.
bool run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool probe_once(const std::string& address) {
  const auto parsed = url::Url::parse(address);
  return parsed && probe::probe_url(*parsed, 10).backend_ok;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--once") return probe_once(argv[2]) ? 0 : 1;
  if (argc < 3) {
    std::fprintf(stderr, "usage: probe_bench ADDRESS CURL_CA_FILE [RUNS] | probe_bench --once ADDRESS\n");
    return 2;
  }
  const std::string address = argv[1];
  const std::string ca_file = argv[2];
  const int runs = argc > 3 ? std::atoi(argv[3]) : 60;
  const auto discovery = url::Url::parse(address).value().join("mobile/setup/").value().href();
  const std::vector<std::string> curl = {"curl",       "-q",
                                         "-sS",        "-o",
                                         "/dev/null",  "--fail",
                                         "--http1.1",  "--tlsv1.2",
                                         "--noproxy",  "*",
                                         "-H",         "Accept: application/json",
                                         "-A",         "ORVA-Meralt-Desktop/1.0.0",
                                         "--cacert",   ca_file,
                                         "--max-time", "10",
                                         discovery};
  const std::vector<std::string> self = {"/proc/self/exe", "--once", address};

  // One of each first, unmeasured: warms the caches and checks the set-up.
  if (!run(curl) || !probe_once(address) || !run(self)) {
    std::fprintf(stderr, "probe_bench: a warm-up request failed\n");
    return 1;
  }
  std::vector<double> t_curl, t_inproc, t_proc, r_inproc, r_proc;
  for (int i = 0; i < runs; ++i) {
    double c = 0, p = 0, q = 0;
    bool ok = true;
    // Alternate the order so that neither side always runs first.
    auto time_curl = [&] {
      const auto s = Clock::now();
      ok = run(curl) && ok;
      c = ms_since(s);
    };
    auto time_inproc = [&] {
      const auto s = Clock::now();
      ok = probe_once(address) && ok;
      p = ms_since(s);
    };
    auto time_proc = [&] {
      const auto s = Clock::now();
      ok = run(self) && ok;
      q = ms_since(s);
    };
    if (i % 2) {
      time_curl(), time_inproc(), time_proc();
    } else {
      time_proc(), time_inproc(), time_curl();
    }
    if (!ok) {
      std::fprintf(stderr, "probe_bench: run %d failed\n", i);
      return 1;
    }
    t_curl.push_back(c);
    t_inproc.push_back(p);
    t_proc.push_back(q);
    r_inproc.push_back(p / c);
    r_proc.push_back(q / c);
  }
  std::printf("runs: %d, each on a new connection to %s\n", runs, discovery.c_str());
  std::printf("curl program:                 median %.2f ms\n", median(t_curl));
  std::printf("probe_url in this process:    median %.2f ms\n", median(t_inproc));
  std::printf("probe_url in its own process: median %.2f ms\n", median(t_proc));
  std::printf("median ratio, probe_url in process / curl: %.3f\n", median(r_inproc));
  std::printf("median ratio, probe / curl (both as a new process): %.3f\n", median(r_proc));
  return 0;
}
