#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "host/seam/host.h"
#include "host/seam/pc_keys.h"
#include "machine/audio_sink.h"
#include "machine/clock.h"

namespace testing_support {

// Thrown when the program waits for a key and the script has none left: it ends a
// scenario. No error trap of the program catches it.
struct ScriptExhausted {};

// A display that shows nothing and counts what it was asked to do.
class RecordingDisplay final : public host::Display {
 public:
  void Changed(host::FrameView&) override { ++changes; }
  void Present(host::FrameView& frame) override {
    ++presents;
    frame.TakeChangedRows();
  }
  void Beep() override { ++beeps; }
  int changes = 0;
  int presents = 0;
  int beeps = 0;
};

// Collects what the sound card played: what it sent, less what it took back.
class RecordingSink final : public machine::AudioSink {
 public:
  void BeginSound(std::uint32_t rate_hz) override {
    rate = rate_hz;
    ++sounds;
  }
  void Samples(const std::uint8_t* data, std::size_t count) override {
    samples.insert(samples.end(), data, data + count);
  }
  void Retract(std::size_t count) override {
    samples.erase(samples.end() - static_cast<std::ptrdiff_t>(std::min(count, samples.size())),
                  samples.end());
  }
  void EndSound() override { ++ends; }
  std::vector<std::uint8_t> samples;
  std::uint32_t rate = 0;
  int sounds = 0;
  int ends = 0;
};

// The host of the tests: the real file system, a scripted keyboard that hands over the next
// key (or burst of keys) each time the program waits, and a test clock that jumps to the
// awaited time.
class HeadlessHost final : public host::Host {
 public:
  HeadlessHost();

  // Nothing to take or give back: the screen is the recording display.
  void QuietStandardError() override {}
  bool Start(std::string* /*error*/) override { return true; }
  void ReportHostFailure(const std::string& message) override { host_failures.push_back(message); }
  void KeepFailureReport(std::string lines) override { failure_report = std::move(lines); }
  void Restore() override {}

  host::Display& display() override { return display_; }
  host::KeyQueue& keys() override { return keys_; }
  host::FileSystem& file_system() override { return file_system_; }
  const std::vector<std::string>& environment() const override { return environment_; }
  std::string ProgramPath() override { return program_path; }
  host::WaitResult WaitForKey() override;
  // Stops at every step of the machine: a test reads the count at each one.
  host::WaitResult WaitForMachineTime(std::uint64_t machine_micros,
                                      std::uint64_t settle_micros) override;
  int TerminationStatus() const override { return 128 + 15; }
  bool Terminating() const override { return terminate_; }

  std::vector<std::string> host_failures;  // what ReportHostFailure was given
  std::string failure_report;              // what KeepFailureReport was given

  // Keys the program gets one by one as it waits; each is one key text.
  void Script(std::initializer_list<std::string> keys);
  void Script(const std::string& key) { script_.push_back({key}); }
  // Each character of `text` as one key.
  void ScriptText(const std::string& text);
  // Keys typed in a burst: all of them are queued at the next wait, as keys typed while
  // the program is busy.
  void ScriptTypedAhead(std::initializer_list<std::string> keys) { script_.push_back(keys); }
  // Waits that still have keys to give.
  std::size_t ScriptLeft() const { return script_.size(); }
  // A termination signal has come: the next wait for a key reports it.
  void TerminateAtNextWait() { terminate_ = true; }

  machine::TestClock clock;
  RecordingDisplay display_;
  std::vector<std::string> environment_;
  std::string program_path = "/opt/scribomata/scribomata";
  int key_waits = 0;

 private:
  host::KeyQueue keys_;
  host::FileSystem file_system_;
  std::deque<std::vector<std::string>> script_;
  bool terminate_ = false;
};

// Extended key text: code 0 and the scan code.
using host::ExtendedKey;

// Makes a fresh temporary directory the current directory for the life of the object.
class TempDirectory {
 public:
  TempDirectory();
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // Writes a file (relative to the directory) with the given bytes.
  void WriteFile(const std::string& name, const std::string& bytes) const;
  std::string ReadFile(const std::string& name) const;

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

}  // namespace testing_support
