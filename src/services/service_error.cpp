/*
 * Turns failure numbers into the texts that ServiceError carries and that the report of an
 * uncaught failure prints.
 */
#include "services/service_error.h"

#include <array>
#include <string_view>

namespace services {

namespace {

// The text views a string literal, which lives as long as the program, so the table can be
// constexpr.
struct MessageEntry {
  int number;
  std::string_view text;
};

constexpr std::array kMessages{
    MessageEntry{kIllegalFunctionCall, "Illegal function call"},
    MessageEntry{kOutOfMemory, "Out of memory"},
    MessageEntry{kBadFileNameOrNumber, "Bad file name or number"},
    MessageEntry{kFileNotFound, "File not found"},
    MessageEntry{kBadFileMode, "Bad file mode"},
    MessageEntry{kFileAlreadyOpen, "File already open"},
    MessageEntry{kDeviceIoError, "Device I/O error"},
    MessageEntry{kDiskFull, "Disk full"},
    MessageEntry{kInputPastEndOfFile, "Input past end of file"},
    MessageEntry{kBadRecordNumber, "Bad record number"},
    MessageEntry{kBadFileName, "Bad file name"},
    MessageEntry{kTooManyFiles, "Too many files"},
    MessageEntry{kDeviceUnavailable, "Device unavailable"},
    MessageEntry{kPermissionDenied, "Permission denied"},
    MessageEntry{kDiskNotReady, "Disk not ready"},
    MessageEntry{kDiskMediaError, "Disk-media error"},
    MessageEntry{kPathFileAccessError, "Path/File access error"},
    MessageEntry{kPathNotFound, "Path not found"},
};

}  // namespace

// The first match wins, so the order of the table does not matter. 53 gives "File not found",
// while 58 has no entry and falls through to the last line, as would a new ErrorNumber not entered
// above.
std::string ErrorMessage(int number) {
  if (number == 0) {
    return {};
  }
  for (const MessageEntry& entry : kMessages) {
    if (entry.number == number) {
      return std::string(entry.text);
    }
  }
  return "Unprintable error";
}

}  // namespace services
