/*
 * Feeds a program under test scripted keys and machine time without real waiting, and gives it a
 * throwaway working directory. Script and ScriptText queue one entry per key; a WaitForKey that
 * finds the key queue empty moves one entry into it, or throws once the script is used up.
 * TempDirectory changes the current directory of the whole process, so nested objects must end in
 * reverse order.
 */
#include "support/headless_host.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

HeadlessHost::HeadlessHost() = default;

host::WaitResult HeadlessHost::WaitForKey() {
  ++key_waits;
  // Termination goes ahead of queued keys and is cleared once reported, so later waits serve keys
  // again.
  if (terminate_) {
    terminate_ = false;
    return host::WaitResult::kTerminate;
  }
  if (!keys_.Empty())
    return host::WaitResult::kReady;
  if (script_.empty())
    throw ScriptExhausted{};
  for (const std::string& key : script_.front())
    keys_.Push(key);
  script_.pop_front();
  return host::WaitResult::kReady;
}

host::WaitResult HeadlessHost::WaitForMachineTime(std::uint64_t machine_micros,
                                                  std::uint64_t /*settle_micros*/) {
  clock.AdvanceTo(machine_micros);
  return host::WaitResult::kReady;
}

void HeadlessHost::Script(std::initializer_list<std::string> keys) {
  for (const auto& key : keys)
    script_.push_back({key});
}

void HeadlessHost::ScriptText(const std::string& text) {
  for (char c : text)
    script_.push_back({std::string(1, c)});
}

TempDirectory::TempDirectory() : previous_(std::filesystem::current_path()) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "scribomata-test-XXXXXX").string();
  // mkdtemp fills in the X's in place, so `pattern` holds the real name only afterwards.
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  std::filesystem::current_path(path_);
}

TempDirectory::~TempDirectory() {
  std::error_code ignored;
  // Leave the directory before removing it; the error codes keep failures here from throwing.
  std::filesystem::current_path(previous_, ignored);
  // Tests may leave read-only files or directories behind.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void TempDirectory::WriteFile(const std::string& name, const std::string& bytes) const {
  std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A file that cannot be opened reads as an empty string.
std::string TempDirectory::ReadFile(const std::string& name) const {
  std::ifstream in(path_ / name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace testing_support
