/*
 * Gives the program's procedures their system calls: keys, waiting, time, environment, paths,
 * ports and memory. Each call reaches the host or the emulated machine through the runtime and
 * turns bad arguments or missing results into ServiceError where it checks for them. Termination
 * takes another way: the waits throw ProgramEnd, which unwinds to the end of the run.
 */
#include "services/system.h"

#include <algorithm>
#include <optional>

#include "host/seam/exit_status.h"
#include "services/runtime_devices.h"

namespace services {

namespace {

constexpr int kLastPort = 0xFFFF;
constexpr int kPortValueMask = 0xFF;

host::Host& HostOf(Runtime& rt) {
  return RuntimeDevices::HostOf(rt);
}

machine::Machine& MachineOf(Runtime& rt) {
  return RuntimeDevices::MachineOf(rt);
}

// Ports are narrowed to 16 bits after this check; without it 0x10220 would silently reach port
// 0x0220.
void RequirePort(int port) {
  if (port < 0 || port > kLastPort) {
    throw ServiceError(kIllegalFunctionCall);
  }
}

void EndOnTermination(Runtime& rt, host::WaitResult result) {
  if (result == host::WaitResult::kTerminate) {
    throw ProgramEnd(HostOf(rt).TerminationStatus());
  }
}

}  // namespace

// Keys typed ahead of a termination signal stay unread: the program's next wait ends it.
std::string PollKey(Runtime& rt) {
  if (HostOf(rt).Terminating())
    return {};
  return HostOf(rt).keys().TryPop();
}

void ClearKeyQueue(Runtime& rt) {
  HostOf(rt).keys().Clear();
}

// The host shows the screen before it blocks, so the wait does not present it again: a
// second present per key would only cost time on the way to the echo.
void WaitForKey(Runtime& rt) {
  EndOnTermination(rt, HostOf(rt).WaitForKey());
}

void WaitForDevice(Runtime& rt, std::uint64_t deadline_micros) {
  // The wait aims at the machine's next event but never beyond the deadline. With a deadline of
  // 5000 and an event at 2000, `until` is 2000; a transfer ending at 3000 makes `settle` 3000, and
  // one ending at 9000 is cut to 5000. Because `until` is at most the deadline, the clamp's bounds
  // are in order.
  const std::uint64_t until =
      std::min(MachineOf(rt).NextEventMicros().value_or(deadline_micros), deadline_micros);
  const std::uint64_t settle =
      std::clamp(MachineOf(rt).TransferEndMicros().value_or(until), until, deadline_micros);
  EndOnTermination(rt, HostOf(rt).WaitForMachineTime(until, settle));
}

std::uint64_t NowMicros(Runtime& rt) {
  return MachineOf(rt).clock().NowMicros();
}

void ShowScreen(Runtime& rt) {
  HostOf(rt).display().Present(rt.screen);
}

std::string EnvironmentValue(Runtime& rt, const std::string& name) {
  if (name.empty() || name.find_first_of(" =") != std::string::npos) {
    throw ServiceError(kIllegalFunctionCall);
  }
  for (const std::string& entry : HostOf(rt).environment()) {
    // The "=" right after the name keeps PATH from matching an entry for PATHEXT. Case counts, the
    // first match wins, and an entry with an empty value gives the same result as a missing one.
    if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
        entry[name.size()] == '=') {
      return entry.substr(name.size() + 1);
    }
  }
  return {};
}

std::string CurrentDirectory(Runtime& rt) {
  std::optional<std::string> host_path = HostOf(rt).file_system().CurrentDirectory();
  if (!host_path || host_path->empty()) {
    throw ServiceError(kDeviceUnavailable);
  }
  std::string path = *host_path;
  // Separators at the end are dropped, but the last character stays, so the root directory does
  // not become an empty text.
  while (path.size() > 1 && path.back() == kHostSeparator) {
    path.pop_back();
  }
  std::replace(path.begin(), path.end(), kHostSeparator, kDosSeparator);
  return path;
}

std::string ProgramPath(Runtime& rt) {
  std::string path = HostOf(rt).ProgramPath();
  const std::size_t separator = path.rfind(kHostSeparator);
  // The directory is passed on with its final separator; a path without one anchors nothing. The
  // result keeps the host's separators, unlike that of CurrentDirectory.
  if (separator != std::string::npos)
    HostOf(rt).file_system().AnchorDirectory(path.substr(0, separator + 1));
  return path;
}

bool NamesAFile(Runtime& rt, const std::string& name) {
  // Only the status of the open counts. A file that exists but fails to open for a reason not
  // listed here still gives true.
  switch (HostOf(rt).file_system().Open(name, host::OpenMode::kRead).status) {
    case host::FileStatus::kNotFound:
    case host::FileStatus::kPathNotFound:
    case host::FileStatus::kIsDirectory:
    case host::FileStatus::kBadName:
      return false;
    default:
      return true;
  }
}

std::uint8_t PortIn(Runtime& rt, int port) {
  RequirePort(port);
  return MachineOf(rt).bus().In(static_cast<std::uint16_t>(port));
}

void PortOut(Runtime& rt, int port, int value) {
  RequirePort(port);
  // Only the low byte goes out: 0x1FF and -1 both send 0xFF.
  MachineOf(rt).bus().Out(static_cast<std::uint16_t>(port),
                          static_cast<std::uint8_t>(value & kPortValueMask));
}

machine::FarAddress ReserveMemory(Runtime& rt, std::int32_t length) {
  // A negative length must be refused before the cast, which would turn -1 into 4294967295.
  if (length < 0) {
    throw ServiceError(kIllegalFunctionCall);
  }
  std::optional<machine::FarAddress> block =
      MachineOf(rt).memory().Reserve(static_cast<std::uint32_t>(length));
  if (!block) {
    throw ServiceError(kOutOfMemory);
  }
  return *block;
}

void WriteMemory(Runtime& rt, machine::FarAddress at, std::span<const std::uint8_t> bytes) {
  MachineOf(rt).memory().Write(at.Physical(), bytes.data(), bytes.size());
}

void EndProgram(Runtime& rt) {
  // Closing comes first so that a failed close is raised as a ServiceError while the program's
  // traps can still catch it; ProgramEnd is then not thrown.
  rt.files.CloseAllFiles();
  throw ProgramEnd(host::StatusCode(host::ExitStatus::kSuccess));
}

}  // namespace services
