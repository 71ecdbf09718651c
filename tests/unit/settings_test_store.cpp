// The settings store on disk: loading with its repairs, the first-server seed,
// saving, and the shared state's lock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "settings/app_state.h"
#include "settings/settings.h"
#include "settings/settings_json.h"

namespace {

namespace fs = std::filesystem;
using settings::ServerProfile;
using settings::Settings;

// A fresh folder per test, removed afterwards.
class SettingsStore : public ::testing::Test {
 protected:
  // Gives each test its own folder. mkdtemp creates it and rewrites the six X characters inside
  // pattern's buffer, so pattern then holds the real name. dir_ is only a path below it and is not
  // created, which the missing-folder test relies on. The seed variable is cleared so that a value
  // from the surrounding environment cannot add a server to loads that expect defaults.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "settings-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    dir_ = root_ / "config";
    ::unsetenv(settings::SEED_ENV);
  }
  // setenv in SeedsTheFirstServer changes the whole process, so the variable is cleared here as
  // well or it would reach later tests. The error_code overload keeps a cleanup failure from
  // throwing.
  void TearDown() override {
    ::unsetenv(settings::SEED_ENV);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // Parent folders are created first, so a test can place a file before any save has made the
  // folder. The unnamed stream is flushed and closed at the end of the statement, before the next
  // line reads the file.
  static void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // Returns the whole content as raw bytes, so comparisons see the exact serialized text, newlines
  // and indentation included.
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The settings file and its temporary sit in the same folder, so the final rename stays within
  // that one folder.
  fs::path file() const { return dir_ / settings::SETTINGS_FILE; }
  fs::path tmp() const { return dir_ / settings::SETTINGS_TMP_FILE; }

  // root_ is the folder that TearDown removes. Keeping dir_ one level below it lets tests put
  // other things beside it, such as a plain file or the captured standard error.
  fs::path root_;
  fs::path dir_;
};

// Makes one profile per address, with an empty label and the three numbers at zero; every other
// field keeps its default.
Settings with_servers(std::initializer_list<const char*> urls) {
  Settings s;
  for (const char* url : urls) s.servers.push_back({url, "", 0, 0, 0});
  return s;
}

TEST_F(SettingsStore, MissingFolderGivesDefaultsAndFirstSaveCreatesIt) {
  // Loading from a missing folder gives defaults and must not create the folder; only a save
  // creates it.
  EXPECT_EQ(settings::load_settings(dir_), Settings{});
  EXPECT_FALSE(fs::exists(dir_));

  fs::path nested = dir_ / "a" / "b";
  // A save two levels below a missing folder creates every level and writes exactly what
  // serialize_settings gives. It also removes its temporary. nullopt means success.
  EXPECT_EQ(settings::save_settings(nested, Settings{}), std::nullopt);
  EXPECT_EQ(read(nested / settings::SETTINGS_FILE), *settings::serialize_settings(Settings{}));
  EXPECT_FALSE(fs::exists(nested / settings::SETTINGS_TMP_FILE));
}

TEST_F(SettingsStore, InvalidFileGivesDefaultsAndStaysUntouched) {
  // Each entry breaks the format in its own way: a duplicate key, a negative number, a fractional
  // version, a trailing comma, text after the object, a byte that is not valid UTF-8, or bytes
  // before the brace.
  const std::string bad[] = {
      "",
      "{\"version\":1,\"version\":1}",
      "{\"servers\":[{\"url\":\"https://a.example/\",\"last_ok\":-1}]}",
      "{\"version\":1.5}",
      "{\"window\":{\"height\":920}}",
      "{\"active\":\"https://a.example/\",}",
      "{\"servers\":[{\"url\":\"https://a.example/\"}]} x",
      "{\"active\":\"caf\xe9\"}",
      "\xEF\xBB\xBF{\"servers\":[{\"url\":\"https://a.example/\"}]}",
  };
  for (const auto& bytes : bad) {
    write(file(), bytes);
    // Any one of these must give the full defaults, never a partly filled result.
    EXPECT_EQ(settings::load_settings(dir_), Settings{}) << bytes;
    // A load never rewrites a file it refuses, so the user's bytes survive as they were, and it
    // creates no temporary.
    EXPECT_EQ(read(file()), bytes);
    EXPECT_FALSE(fs::exists(tmp()));
  }
  // A folder where the file should be cannot be read either.
  fs::remove(file());
  // A directory with the settings file's name makes the read fail; the load still gives defaults
  // instead of failing.
  fs::create_directories(file());
  EXPECT_EQ(settings::load_settings(dir_), Settings{});
}

TEST_F(SettingsStore, EmptyObjectReadsAsVersionZeroAndSavesVersionOne) {
  // An empty object leaves version at 0 rather than the value Settings{} holds by default, while
  // every other field takes its default.
  write(file(), "{}");
  Settings s = settings::load_settings(dir_);
  Settings expected;
  expected.version = 0;
  EXPECT_EQ(s, expected);

  write(file(), "{\"version\":7}");
  s = settings::load_settings(dir_);
  EXPECT_EQ(s.version, 7u);
  // A later version is loaded as written, and only repair_settings brings it back to 1. The saved
  // text then starts with the version key, indented by two spaces.
  settings::repair_settings(s);
  EXPECT_EQ(settings::save_settings(dir_, s), std::nullopt);
  EXPECT_TRUE(read(file()).starts_with("{\n  \"version\": 1,\n"));
}

TEST_F(SettingsStore, DropsNonCanonicalServersAndKeepsTheRest) {
  // Only exact https addresses survive: host in lower case, no explicit 443 port, no leading
  // space, no path and a final slash. Here that leaves b, its repeat and h, hence the expected
  // size of 3.
  write(file(),
        R"({"active":"https://b.example/","servers":[
          {"url":"https://a.example"},
          {"url":"https://b.example/","label":"B","last_ok":5},
          {"url":"http://c.example/"},
          {"url":"https://D.example/"},
          {"url":" https://e.example/"},
          {"url":"https://f.example:443/"},
          {"url":"https://g.example/path"},
          {"url":"https://b.example/","label":"again"},
          {"url":"https://h.example:8443/"}]})");
  Settings s = settings::load_settings(dir_);
  ASSERT_EQ(s.servers.size(), 3u);
  // The value of last_ok lands in the third field of ServerProfile.
  EXPECT_EQ(s.servers[0], (ServerProfile{"https://b.example/", "B", 5, 0, 0}));
  // Repeated addresses are not merged. The second b keeps its own label, its missing last_ok reads
  // as 0, and it stays in file order after the first.
  EXPECT_EQ(s.servers[1], (ServerProfile{"https://b.example/", "again", 0, 0, 0}));
  // A port other than 443 is kept in the address.
  EXPECT_EQ(s.servers[2].url, "https://h.example:8443/");
  // The active address survives because it still matches a kept profile.
  EXPECT_EQ(s.active, "https://b.example/");
}

// Twenty addresses each appear twice, with labels of 5000 characters. Save and load keep every
// entry, so neither the list nor the labels are capped or merged.
TEST_F(SettingsStore, ManyServersAndLongLabelsStayAsTheyAre) {
  Settings s;
  for (int i = 0; i < 40; ++i) {
    s.servers.push_back(
        {"https://h" + std::to_string(i % 20) + ".example/", std::string(5000, 'x'), 1, 2, 3});
  }
  s.active = s.servers[3].url;
  ASSERT_EQ(settings::save_settings(dir_, s), std::nullopt);
  EXPECT_EQ(settings::load_settings(dir_), s);
}

TEST_F(SettingsStore, ClampsWindowValues) {
  struct Case {
    const char* window;
    double width, height, zoom;
  };
  // Numbers beyond the double range, such as 1e400, are accepted and clamped as infinities of
  // their sign. A negative zero zoom goes to the lower bound of 0.5, and the bounds 860 and 4320
  // themselves are kept.
  const Case cases[] = {
      {R"({"width":100,"height":920,"zoom":5})", 860, 920, 2.0},
      {R"({"width":1440,"height":920})", 1440, 920, 1.0},
      {R"({"width":99999.5,"height":1,"zoom":0.1})", 7680, 640, 0.5},
      {R"({"width":1e308,"height":-1e308,"zoom":-0})", 7680, 640, 0.5},
      {R"({"width":1e400,"height":-1e400,"zoom":1e999})", 7680, 640, 2.0},
      {R"({"width":860,"height":4320,"zoom":2})", 860, 4320, 2.0},
      {R"({"width":1000.25,"height":700.75,"zoom":1.25})", 1000.25, 700.75, 1.25},
  };
  for (const auto& c : cases) {
    write(file(), std::string("{\"window\":") + c.window + "}");
    auto w = settings::load_settings(dir_).window;
    EXPECT_EQ(w.width, c.width) << c.window;
    EXPECT_EQ(w.height, c.height) << c.window;
    EXPECT_EQ(w.zoom, c.zoom) << c.window;
    // No maximized key is given, so every case reads it as false.
    EXPECT_FALSE(w.maximized);
  }
}

// The seed comes from a file in the config folder, or else from the environment variable. It is
// normalized to https with a lower-case host, no path and a final slash, and the label is the host
// with any port. A file that is empty or gives a refused address blocks the variable, while a file
// with an invalid byte lets the variable decide.
TEST_F(SettingsStore, SeedsTheFirstServer) {
  struct Case {
    const char* file;  // server-url.txt, nullptr: absent
    const char* env;   // ORVA_APP_URL, nullptr: unset
    const char* url;   // seeded address, nullptr: none
    const char* label;
  };
  const Case cases[] = {
      {"  Portail.Example.ORG \n", nullptr, "https://portail.example.org/", "portail.example.org"},
      {"\thttps://h.example:8443/meralt/\r\n", "https://env.example/", "https://h.example:8443/",
       "h.example:8443"},
      {"", "https://env.example/", nullptr, nullptr},
      {"http://h.example/", "https://env.example/", nullptr, nullptr},
      {"caf\xe9.example", "https://env.example/", "https://env.example/", "env.example"},
      {nullptr, "env.example:9443", "https://env.example:9443/", "env.example:9443"},
      {nullptr, "https://user@env.example/", nullptr, nullptr},
      {nullptr, "caf\xe9.example", nullptr, nullptr},
      {nullptr, nullptr, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    std::error_code ec;
    // Each case starts without the folder, so a seed file from the previous case cannot remain.
    fs::remove_all(dir_, ec);
    if (c.file) write(dir_ / settings::SEED_FILE, c.file);
    if (c.env) {
      ::setenv(settings::SEED_ENV, c.env, 1);
    } else {
      ::unsetenv(settings::SEED_ENV);
    }
    Settings s = settings::load_settings(dir_);
    settings::seed_first_server(dir_, s);
    // The failure message names both inputs, since the same checks run for every case.
    std::string where = std::string(c.file ? c.file : "(no file)") + " / " + (c.env ? c.env : "(no env)");
    if (c.url) {
      ASSERT_EQ(s.servers.size(), 1u) << where;
      EXPECT_EQ(s.servers[0], (ServerProfile{c.url, c.label, 0, 0, 0})) << where;
      EXPECT_EQ(s.active, c.url) << where;
    } else {
      // When nothing is seeded, the settings stay equal to the defaults, so the seed adds nothing
      // else, not even an active address.
      EXPECT_EQ(s, Settings{}) << where;
    }
  }
}

// A kept canonical server stops the seed even though a seed file is present, and in that case the
// seed does not set active.
TEST_F(SettingsStore, SeedRunsOnlyWhenNoCanonicalServerRemains) {
  write(dir_ / settings::SEED_FILE, "seed.example");
  write(file(), R"({"servers":[{"url":"https://kept.example/"}]})");
  Settings s = settings::load_settings(dir_);
  settings::seed_first_server(dir_, s);
  ASSERT_EQ(s.servers.size(), 1u);
  EXPECT_EQ(s.servers[0].url, "https://kept.example/");
  EXPECT_EQ(s.active, "");  // the repair's job

  // The load drops both entries here, so the list is empty when the seed runs; the seed then adds
  // its server and makes it active.
  write(file(), R"({"servers":[{"url":"https://a.example"},{"url":"http://b.example/"}]})");
  s = settings::load_settings(dir_);
  settings::seed_first_server(dir_, s);
  ASSERT_EQ(s.servers.size(), 1u);
  EXPECT_EQ(s.servers[0].url, "https://seed.example/");
  EXPECT_EQ(s.active, "https://seed.example/");
}

// repair_settings picks the active address. It is cleared when there are no servers, kept on an
// exact match, and otherwise set to the first server; the near case shows that a missing final
// slash does not count as a match. Version always ends at 1, even from 4294967295, and the server
// list is left unchanged.
TEST(SettingsRepair, ActiveAndVersion) {
  struct Case {
    Settings in;
    const char* active;
  };
  Settings none;
  none.active = "https://gone.example/";
  none.version = 0;
  Settings unknown = with_servers({"https://a.example/", "https://b.example/"});
  unknown.active = "https://c.example/";
  Settings near = with_servers({"https://a.example/", "https://b.example/"});
  near.active = "https://b.example";
  Settings known = with_servers({"https://a.example/", "https://b.example/"});
  known.active = "https://b.example/";
  known.version = 4294967295u;
  const Case cases[] = {{none, ""},
                        {unknown, "https://a.example/"},
                        {near, "https://a.example/"},
                        {known, "https://b.example/"}};
  // Each case is copied because the array is const and the repair changes its argument in place.
  // The server list is saved first so it can be compared afterwards.
  for (auto c : cases) {
    auto servers = c.in.servers;
    settings::repair_settings(c.in);
    EXPECT_EQ(c.in.active, c.active);
    EXPECT_EQ(c.in.version, 1u);
    EXPECT_EQ(c.in.servers, servers);
  }
}

// save_settings returns nullopt on success and a French message on failure. Each group below
// checks that the file on disk stays what it was before the failure.
TEST_F(SettingsStore, SaveFailures) {
  Settings good = with_servers({"https://a.example/"});
  Settings other = with_servers({"https://b.example/"});
  const std::string before = *settings::serialize_settings(good);

  // The folder cannot be made.
  write(root_ / "plain-file", "x");
  // A plain file where the folder should be, or where a parent of it should be, gives the same
  // message in both positions.
  EXPECT_EQ(settings::save_settings(root_ / "plain-file", good), "Répertoire de configuration indisponible.");
  EXPECT_EQ(settings::save_settings(root_ / "plain-file" / "sub", good),
            "Répertoire de configuration indisponible.");

  // Nothing the reader would refuse is written; the previous file stays.
  ASSERT_EQ(settings::save_settings(dir_, good), std::nullopt);
  Settings bad_text = other;
  // The serializer refuses a label that is not valid UTF-8 and a NaN zoom, so the save stops
  // before writing anything: the earlier file is unchanged and no temporary appears.
  bad_text.servers[0].label = "\xff";
  EXPECT_EQ(settings::save_settings(dir_, bad_text), "Réglages non sérialisables.");
  Settings bad_zoom = other;
  bad_zoom.window.zoom = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(settings::save_settings(dir_, bad_zoom), "Réglages non sérialisables.");
  EXPECT_EQ(read(file()), before);
  EXPECT_FALSE(fs::exists(tmp()));

  // The temporary file cannot be written: the previous file stays.
  fs::create_directories(tmp() / "blocker");
  EXPECT_EQ(settings::save_settings(dir_, other), "Configuration non enregistrable.");
  EXPECT_EQ(read(file()), before);
  fs::remove_all(tmp());

  // The rename fails: the temporary file stays beside, whole.
  fs::remove(file());
  // With a non-empty directory at the final name, the rename fails. The temporary is left holding
  // the complete new text, and the directory stays.
  fs::create_directories(file() / "blocker");
  EXPECT_EQ(settings::save_settings(dir_, other), "Configuration non enregistrable.");
  EXPECT_EQ(read(tmp()), *settings::serialize_settings(other));
  EXPECT_TRUE(fs::is_directory(file()));

  // Once the way is clear the next save overwrites the leftover.
  fs::remove_all(file());
  // Once the directory is gone, the save writes the temporary over the leftover and renames it,
  // leaving no temporary behind.
  EXPECT_EQ(settings::save_settings(dir_, good), std::nullopt);
  EXPECT_EQ(read(file()), before);
  EXPECT_FALSE(fs::exists(tmp()));
}

// Sets or clears the immutable flag of a folder (as root, on file systems that
// have it). While set, no entry of the folder can be renamed or replaced, but
// the files already in it can still be written.
bool set_immutable(const fs::path& dir, bool on) {
  // The folder is opened read-only as a directory because the flag ioctls act on an open
  // descriptor.
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  // The other flag bits are read first and kept, so only the immutable bit changes. A failure of
  // either ioctl, whether from lack of permission or lack of support, returns false.
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

// Under the flag no new entry can be created, so the pre-written leftover matters. The save can
// reach its rename only by rewriting that existing temporary in place, and the rename then fails.
TEST_F(SettingsStore, FailedRenameKeepsThePreviousFileAndTheTemporaryBeside) {
  Settings first = with_servers({"https://a.example/"});
  Settings second = with_servers({"https://b.example/"});
  ASSERT_EQ(settings::save_settings(dir_, first), std::nullopt);
  write(tmp(), "leftover of an earlier failure");
  // The test is skipped rather than failed where the flag cannot be set, such as without root or
  // on a file system that lacks it.
  if (!set_immutable(dir_, true)) GTEST_SKIP() << "no immutable folders here";
  auto result = settings::save_settings(dir_, second);
  // The flag is cleared before any check so that the folder can be read and TearDown can remove
  // it.
  ASSERT_TRUE(set_immutable(dir_, false));

  EXPECT_EQ(result, "Configuration non enregistrable.");
  EXPECT_EQ(read(file()), *settings::serialize_settings(first));
  // The temporary holds the full second text while the file still holds the first, and a load
  // reads the first.
  EXPECT_EQ(read(tmp()), *settings::serialize_settings(second));
  EXPECT_EQ(settings::load_settings(dir_), first);
}

// Runs `body` in a child process that the folder permissions bind, as they
// bind a user (a root test drops its power to pass them), its standard error
// written to `errors`. True when the child ended with 0.
bool in_bound_child(const fs::path& errors, const std::function<int()>& body) {
  // The child drops from its effective set only the two capabilities that bypass file permissions,
  // so the folder's mode bits apply to it as to an ordinary user.
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    // Version 3 of the capability header uses two data words. Both capabilities are below 32, so
    // clearing them in the first word is enough.
    if (::syscall(SYS_capget, &header, data) != 0) ::_exit(90);
    const std::uint32_t dac = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
    data[0].effective &= ~dac;
    if (::syscall(SYS_capset, &header, data) != 0) ::_exit(91);
    // Exit codes 90 to 92 mark setup failures, so they cannot be mistaken for the body's own
    // codes. Standard error goes to the given file so the parent can read what the save printed.
    const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) ::_exit(92);
    ::_exit(body());
  }
  int status = 0;
  // Returns true only for a normal exit with status 0. A signal or any nonzero code, the setup
  // codes included, gives false.
  if (::waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Mode 0300 grants write and search but not read, so entries can be created and renamed but the
// folder cannot be opened for reading. The body checks that first; then three saves alternating
// the contents must each report success.
TEST_F(SettingsStore, SaveInAFolderThatCannotBeReadSucceeds) {
  // A folder the user may write and enter but not list: the new name cannot
  // be flushed there, yet the file is replaced, and each save says success.
  Settings first = with_servers({"https://a.example/"});
  Settings second = with_servers({"https://b.example/"});
  ASSERT_EQ(settings::save_settings(dir_, first), std::nullopt);
  ASSERT_EQ(::chmod(dir_.c_str(), 0300), 0);
  const fs::path errors = root_ / "stderr.txt";
  const bool saved = in_bound_child(errors, [&] {
    // Bound indeed: the folder cannot be opened for reading.
    const int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) return 10;
    if (settings::save_settings(dir_, second) != std::nullopt) return 11;
    if (settings::save_settings(dir_, first) != std::nullopt) return 12;
    if (settings::save_settings(dir_, second) != std::nullopt) return 13;
    return 0;
  });
  // Read permission is restored before the checks so the parent can read the file and TearDown can
  // remove the folder.
  ASSERT_EQ(::chmod(dir_.c_str(), 0700), 0);
  EXPECT_TRUE(saved);
  EXPECT_EQ(read(file()), *settings::serialize_settings(second));
  // The third save's text is in place, and no temporary is left.
  EXPECT_FALSE(fs::exists(tmp()));
  // Said once, in French, on the standard error.
  EXPECT_EQ(
      read(errors),
      file().string() + " enregistré, mais son dossier n’a pas pu être écrit sur le disque : accès refusé\n");
}

// Even an empty server list is written as [] on its own line, with the same two-space indent as
// the other keys.
TEST_F(SettingsStore, SavedNoServerFileHoldsAnEmptyArrayOnOneLine) {
  ASSERT_EQ(settings::save_settings(dir_, Settings{}), std::nullopt);
  EXPECT_NE(read(file()).find("\n  \"servers\": [],\n"), std::string::npos);
}

// Generated settings with canonical addresses and values in range come back
// unchanged from the disk.
TEST_F(SettingsStore, LoadOfSaveGivesTheSameSettings) {
  // The pieces cover characters the writer must escape: quotes, backslash, control bytes and DEL.
  // They also include multi-byte characters and text that only looks like an escape, so the reader
  // must give back exactly what was written.
  static const char* const pieces[] = {"a",    "Z",    " ", "\"", "\\", "/",      "\n", "\t", "\x01",
                                       "\x1f", "\x7f", "é", "’",  "😀",  "\u2028", "{",  "]",  "\\u0041"};
  // A fixed seed gives the same 300 rounds on every run, so a failure can be reproduced. Braced
  // lists evaluate their elements left to right, so the order of the rng() calls is fixed too.
  std::mt19937_64 rng(7);
  auto text = [&] {
    std::string out;
    // Each text has zero to nine pieces.
    for (auto n = rng() % 10; n > 0; --n) out += pieces[rng() % std::size(pieces)];
    return out;
  };
  auto real = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  for (int round = 0; round < 300; ++round) {
    Settings s;
    s.auto_open = rng() % 2;
    for (auto n = rng() % 6; n > 0; --n) {
      std::string url = "https://h" + std::to_string(rng() % 1000) + ".example/";
      // One address in four carries a port from 1 to 65535.
      if (rng() % 4 == 0)
        url = "https://h" + std::to_string(rng() % 1000) + ".example:" + std::to_string(1 + rng() % 65535) +
              "/";
      // Port 443 would make the address non-canonical and the load would drop it, so such an
      // address is replaced by one that comes back unchanged.
      if (url.ends_with(":443/")) url = "https://h.example/";
      // The numbers cover the full 64-bit range, values under 100000, and, for the last one, zero
      // half the time.
      s.servers.push_back({url, text(), rng(), rng() % 100000, rng() % 2 ? 0 : rng()});
    }
    if (!s.servers.empty()) s.active = s.servers[rng() % s.servers.size()].url;
    // Width and height are either a random real in range or a whole number. 860 plus 0..6820
    // reaches at most 7680, and 640 plus 0..3680 reaches at most 4320, so clamping never changes a
    // value. The members are width, height, maximized and zoom, in that order.
    s.window = {rng() % 3 ? real(860, 7680) : double(860 + rng() % 6821),
                rng() % 3 ? real(640, 4320) : double(640 + rng() % 3681), rng() % 2 == 0, real(0.5, 2.0)};

    ASSERT_EQ(settings::save_settings(dir_, s), std::nullopt);
    // On failure, the saved text is printed to show what the reader was given.
    EXPECT_EQ(settings::load_settings(dir_), s) << read(file());
  }
}

// A writer killed at any moment leaves either the previous complete file or
// the new complete file, never a part of one.
TEST_F(SettingsStore, KilledWriterNeverLeavesAPartialFile) {
  using std::chrono::steady_clock;
  // A thousand servers with long labels make each save large enough that a kill can land in the
  // middle of writing.
  Settings a;
  Settings b;
  for (int i = 0; i < 1000; ++i) {
    a.servers.push_back({"https://a" + std::to_string(i) + ".example/", std::string(200, 'a'), 1, 2, 3});
    b.servers.push_back({"https://b" + std::to_string(i) + ".example/", std::string(150, 'b'), 4, 5, 6});
  }
  a.active = a.servers[0].url;
  b.active = b.servers[0].url;
  const std::string text_a = *settings::serialize_settings(a);
  const std::string text_b = *settings::serialize_settings(b);
  ASSERT_EQ(settings::save_settings(dir_, a), std::nullopt);

  std::mt19937 rng(42);
  std::set<std::string> seen;
  for (int round = 0; round < 60; ++round) {
    int saved[2];
    // The child writes one byte to the pipe after each completed save, which lets the parent count
    // whole saves and time them.
    ASSERT_EQ(::pipe(saved), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(saved[0]);
      // Odd rounds start with b, so the save in progress at the kill can be either version. A
      // failed save or pipe write exits with 1, which shows as a normal exit rather than a signal.
      for (unsigned i = round % 2;; ++i) {
        if (settings::save_settings(dir_, i % 2 ? b : a)) ::_exit(1);
        if (::write(saved[1], "s", 1) != 1) ::_exit(1);
      }
    }
    ::close(saved[1]);
    // The kill lands after one to three whole saves, at a random point of the
    // next one. The writer's own pace sets the timing, so that a slow or busy
    // machine (sanitizers, tests in parallel) is hit in mid-write too and not
    // only before the first save has ended.
    const unsigned whole = 1 + rng() % 3;
    // Each interval between two bytes is taken as the length of one save; the first interval also
    // includes the child's start.
    auto last = steady_clock::now();
    steady_clock::duration one_save{};
    for (unsigned k = 0; k < whole; ++k) {
      pollfd ready{saved[0], POLLIN, 0};
      char byte = 0;
      // Waits up to a minute for each byte. On timeout the child is killed before the assertion
      // ends the test, so no writer is left running.
      const bool got = ::poll(&ready, 1, 60000) == 1 && ::read(saved[0], &byte, 1) == 1;
      if (!got) ::kill(child, SIGKILL);
      ASSERT_TRUE(got) << "the writer neither saved nor ended within a minute";
      const auto now = steady_clock::now();
      one_save = now - last;
      last = now;
    }
    // Sleeps for a random 0 to 999 thousandths of the last measured save, so the kill falls at a
    // different point of the next save in each round.
    std::this_thread::sleep_for(one_save * (rng() % 1000) / 1000);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(saved[0]);
    // Death by signal shows that the kill stopped the writer, not a failure of its own.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed by itself";

    const std::string now = read(file());
    // Whatever moment the kill hit, the file must equal one of the two complete texts.
    ASSERT_TRUE(now == text_a || now == text_b) << "partial file of " << now.size() << " bytes";
    seen.insert(now);
  }
  // The set can hold only these two texts. Both must appear, so kills landed after saves of each
  // version.
  EXPECT_EQ(seen.size(), 2u);  // both versions were caught at some point
}

// secs_since_1970 truncates to whole seconds, so 1999 ms gives 1. Any instant before the epoch,
// however far back, gives 0 instead of a negative or wrapped value.
TEST(SettingsClock, SecondsSince1970) {
  using namespace std::chrono;
  const system_clock::time_point epoch{};
  EXPECT_EQ(settings::secs_since_1970(epoch), 0u);
  EXPECT_EQ(settings::secs_since_1970(epoch - seconds(1)), 0u);
  EXPECT_EQ(settings::secs_since_1970(epoch - hours(24 * 365 * 200)), 0u);
  EXPECT_EQ(settings::secs_since_1970(epoch + milliseconds(1999)), 1u);
  EXPECT_EQ(settings::secs_since_1970(epoch + seconds(1700000000) + microseconds(999999)), 1700000000u);

  // time is read before now_secs, so now_secs must be at least that value and within two seconds
  // of it.
  auto before = static_cast<std::uint64_t>(::time(nullptr));
  auto now = settings::now_secs();
  EXPECT_GE(now, before);
  EXPECT_LE(now, before + 2);
}

// AppState holds the config folder and the settings behind a lock, and lock() returns a guard
// reached with ->. Each of the 8 threads appends and saves while holding the guard, so saves never
// run at once and the final file matches the 80-entry state.
TEST_F(SettingsStore, SnapshotIsACopyAndSavesUnderTheLockNeverOverlap) {
  settings::AppState state(dir_, Settings{});
  constexpr int THREADS = 8;
  constexpr int EACH = 10;
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&state, t] {
      for (int i = 0; i < EACH; ++i) {
        auto live = state.settings.lock();
        live->servers.push_back(
            {"https://t" + std::to_string(t) + "-" + std::to_string(i) + ".example/", "", 0, 0, 0});
        live->active = live->servers.back().url;
        ASSERT_EQ(settings::save_settings(state.config_dir, *live), std::nullopt);
      }
    });
  }
  for (auto& t : threads) t.join();

  // The snapshot must be a deep copy: changing a label in it and then clearing it leave the shared
  // state's 80 servers as they were.
  Settings snap = settings::settings_snapshot(state);
  EXPECT_EQ(snap.servers.size(), std::size_t{THREADS * EACH});
  EXPECT_EQ(settings::load_settings(dir_), snap);

  snap.servers[0].label = "changed";
  snap.servers.clear();
  EXPECT_EQ(state.settings.lock()->servers.size(), std::size_t{THREADS * EACH});

  // clone_server_list also gives an independent list: changing its first address leaves the
  // state's first address untouched.
  auto copy = settings::clone_server_list(state.settings.lock()->servers);
  copy[0].url = "https://other.example/";
  EXPECT_NE(state.settings.lock()->servers[0].url, copy[0].url);
}

}  // namespace
