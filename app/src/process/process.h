// Starting other programs, the two ways the application needs: detached, for
// a program it hands something to and never waits for (the system's opener,
// the application itself again after an update), and run to its end, for an
// update package that the application waits for. No toolkit types: the shell
// and the updater both start programs here.
//
// Either way the program (looked up in PATH when it holds no "/") gets each
// argument whole, after its own name; none of this process's descriptors but
// the standard streams (the web engine's and our own sockets, locks and files
// stay here); and the default signal mask and dispositions.
#pragma once

#include <expected>
#include <string>
#include <vector>

namespace process {

// Why a program could not be run: it could not be started, or its end could
// not be awaited. `error` is the system's error number.
struct Failure {
  enum class Stage { start, wait };
  Stage stage = Stage::start;
  int error = 0;
  bool operator==(const Failure&) const = default;
};

// How a program that was run to its end ended: its exit status, or the signal
// that ended it.
struct Exit {
  enum class Kind { exited, signalled };
  Kind kind = Kind::exited;
  int value = 0;
  bool operator==(const Exit&) const = default;
};

// Starts the program in a process group of its own, so that a signal sent to
// ours does not reach it, with this process's standard streams. It is never
// waited for, and never left as a zombie when it ends.
std::expected<void, Failure> start_detached(const std::string& program, const std::vector<std::string>& args);

// Runs the program in a session of its own, with nothing to read (standard
// input from /dev/null), and blocks until it ends. A program file that is
// still open for writing somewhere (another thread's child may hold it a
// moment while it starts) is tried again for half a second. Call it from a
// worker thread.
std::expected<Exit, Failure> run_and_wait(const std::string& program, const std::vector<std::string>& args);

}  // namespace process
