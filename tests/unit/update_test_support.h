// Helpers of the updater tests: temporary folders, files, commands, and the
// update-service fixture run as a child process.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

// posix_spawnp gets the current environment, so variables set with setenv before a server is built
// reach the child.
extern char** environ;

namespace update_test {

namespace fs = std::filesystem;

// Each TempDir owns a new folder under the system temporary directory and removes it with all its
// contents when destroyed. Copying is deleted so that only one object removes the folder.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the XXXXXX in place and creates the folder with mode 0700.
    std::string pattern = (fs::temp_directory_path() / "orva-update-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    // The error_code overload keeps the destructor from throwing if removal fails.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// A missing file yields an empty string, which callers use to mean the file is not written yet.
inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_file(const fs::path& path, const std::string& bytes) {
  // Binary mode avoids newline translation, and trunc replaces any earlier content.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string base64(const std::string& bytes) {
  // The encoded length counts a terminating NUL. For 114 bytes it is 153, which becomes 152 after
  // the resize.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// Runs a shell command line; throws when it fails.
inline void run(const std::string& command) {
  // Output is discarded, and standard input comes from /dev/null so a command can never wait for
  // input. Any nonzero status from system, including a failed exit, throws.
  int rc = std::system((command + " >/dev/null 2>&1 </dev/null").c_str());
  if (rc != 0) throw std::runtime_error("command failed: " + command);
}

inline std::string quote(const fs::path& path) {
  // Single quotes keep a path with spaces as one shell word.
  std::string out(1, '\'');
  out += path.string();
  out += '\'';
  return out;
}

// A Minisign key pair made by the real program, without a password.
struct KeyPair {
  fs::path public_file, secret_file;
  // The whole .pub file, comment line included, is reread and encoded on each call, which is the
  // form verify_minisign parses as a key file.
  std::string public_b64() const { return base64(read_file(public_file)); }
};

inline KeyPair make_key_pair(const fs::path& dir, const std::string& name) {
  KeyPair pair{dir / (name + ".pub"), dir / (name + ".key")};
  // -G generates the pair, -f overwrites existing files, and -W leaves the secret key without a
  // password, so no prompt is needed.
  run("minisign -G -f -W -p " + quote(pair.public_file) + " -s " + quote(pair.secret_file));
  return pair;
}

// Signs a file; returns the Base64 of the signature file.
inline std::string sign(const KeyPair& key, const fs::path& file, bool legacy = false,
                        const std::string& trusted = "orva test package") {
  // The signature always goes to the file name plus ".minisig", replacing the previous one. -l
  // selects a legacy signature, and -t sets the trusted comment.
  fs::path sig = file.string() + ".minisig";
  run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + quote(key.secret_file) + " -m " +
      quote(file) + " -x " + quote(sig) + " -t '" + trusted + "'");
  return base64(read_file(sig));
}

// Certificates of the test servers (made once per folder).
inline fs::path make_certs(const fs::path& dir) {
  run("bash " + std::string(ORVA_SOURCE_DIR) + "/tests/fixtures/make-certs.sh " + quote(dir));
  return dir;
}

// The update-service fixture: node tests/fixtures/update-server.mjs CONFIG.
class UpdateServer {
 public:
  explicit UpdateServer(const std::string& config_json) {
    int in_pipe[2], out_pipe[2];
    // O_CLOEXEC keeps these pipe ends out of every exec. Only the copies made by dup2 onto the
    // child's standard input and output survive in the child.
    if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    std::string script = std::string(ORVA_SOURCE_DIR) + "/tests/fixtures/update-server.mjs";
    std::string config = config_json;
    char* argv[] = {const_cast<char*>("node"), script.data(), config.data(), nullptr};
    int rc = posix_spawnp(&pid_, "node", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the child's ends, so the child sees end of input when stdin_ closes and
    // reads get end of file once the child exits.
    close(in_pipe[0]);
    close(out_pipe[1]);
    stdin_ = in_pipe[1];
    stdout_ = out_pipe[0];
    if (rc != 0) throw std::runtime_error("node could not be started");
    // The fixture's first line must start with {"port":. For example, {"port":43121} has its colon
    // at 7, and stoi reads 43121 while stopping at the brace.
    std::string first = next_line(std::chrono::seconds(15));
    auto colon = first.find(':');
    if (first.rfind("{\"port\":", 0) != 0 || colon == std::string::npos)
      throw std::runtime_error("the update fixture did not start: " + first);
    port_ = std::stoi(first.substr(colon + 1));
  }
  ~UpdateServer() {
    // waitpid is polled up to 100 times, 50 ms apart, for about 5 seconds in all. After that the
    // child is killed and reaped.
    close(stdin_);  // the fixture ends when its input closes
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        close(stdout_);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    close(stdout_);
  }
  UpdateServer(const UpdateServer&) = delete;
  UpdateServer& operator=(const UpdateServer&) = delete;

  int port() const { return port_; }
  std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }

  // The next line the fixture prints ("" after the time limit).
  std::string next_line(std::chrono::milliseconds limit) {
    // A complete line already buffered is returned at once; otherwise the loop polls for the time
    // left until the deadline.
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
      if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return {};
      pollfd pfd{stdout_, POLLIN, 0};
      // A timeout or an interrupted poll loops back and returns only once the deadline has passed.
      if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[4096];
      ssize_t n = read(stdout_, chunk, sizeof chunk);
      // End of file or a read error returns an empty line, the same as a timeout.
      if (n <= 0) return {};
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1, stdout_ = -1, port_ = 0;
  // buffer_ keeps bytes read past the last returned line, including a partial line, for the next
  // call.
  std::string buffer_;
};

}  // namespace update_test
