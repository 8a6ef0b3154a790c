#pragma once

#include <stdexcept>
#include <string>

namespace services {

// Failure numbers of the runtime, as the program's error traps see them.
enum ErrorNumber : int {
  kIllegalFunctionCall = 5,
  kOutOfMemory = 7,
  kBadFileNameOrNumber = 52,
  kFileNotFound = 53,
  kBadFileMode = 54,
  kFileAlreadyOpen = 55,
  kDeviceIoError = 57,
  kDiskFull = 61,
  kInputPastEndOfFile = 62,
  kBadRecordNumber = 63,
  kBadFileName = 64,
  kTooManyFiles = 67,
  kDeviceUnavailable = 68,
  kPermissionDenied = 70,
  kDiskNotReady = 71,
  kDiskMediaError = 72,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
};

// The message text of a failure number; "Unprintable error" for a number without one and
// the empty text for 0.
std::string ErrorMessage(int number);

// A failure raised by a runtime operation. Error traps are try/catch blocks for it.
class ServiceError : public std::runtime_error {
 public:
  explicit ServiceError(int number) : std::runtime_error(ErrorMessage(number)), number_(number) {}
  int number() const { return number_; }
  // The module the failure passed through last on its way up ("MAIN" or "DMAWAV"); the
  // report of a failure that no trap catches names it.
  const std::string& module() const { return module_; }
  void set_module(std::string module) { module_ = std::move(module); }

 private:
  int number_;
  std::string module_ = "MAIN";
};

// Ends the program: thrown by EndProgram and on termination signals, caught only by main.
// No error trap catches it, so every trap is unwound and every file closed on the way out.
class ProgramEnd {
 public:
  explicit ProgramEnd(int status) : status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

}  // namespace services
