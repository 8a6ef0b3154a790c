#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "host/seam/file_system.h"
#include "machine/memory.h"
#include "services/runtime.h"
#include "services/service_error.h"

// Keyboard, clock, environment, directory, program path, ports, memory and the end of the
// program.
namespace services {

// A segment:offset address in the emulated PC's memory.
using machine::FarAddress;

// The program's paths are DOS paths; CurrentDirectory turns the host's into one.
using host::kDosSeparator;
using host::kHostSeparator;

// The next key text from the queue (one character, or code 0 and a scan code); the empty
// text when none waits or a termination signal has come. Returns at once.
std::string PollKey(Runtime& rt);
// Drops every key that waits, so that only keys typed from now on act.
void ClearKeyQueue(Runtime& rt);
// Blocks until a key waits (the display is brought up to date first). A loop of PollKey
// and WaitForKey gives the same keys in the same order as polling without pause.
void WaitForKey(Runtime& rt);
// Blocks until the machine's next device event or the deadline (machine time), whichever
// comes first. The display is brought up to date first.
void WaitForDevice(Runtime& rt, std::uint64_t deadline_micros);
// The machine's time, the one that WaitForDevice's deadlines count in.
std::uint64_t NowMicros(Runtime& rt);
// Brings the terminal up to date now (before a cue).
void ShowScreen(Runtime& rt);

std::string EnvironmentValue(Runtime& rt, const std::string& name);
std::string CurrentDirectory(Runtime& rt);
// The running program's path on the host, as the host gives it. From then on a file name
// that begins with its directory in any case (the upper-cased form the program makes of it
// among them) is looked for in that very directory, never in one beside it whose name
// differs only in case.
std::string ProgramPath(Runtime& rt);
// Whether the name (found by the DOS name rules) stands for anything but a directory: a
// file, whatever it holds, also one that may not be read.
bool NamesAFile(Runtime& rt, const std::string& name);

std::uint8_t PortIn(Runtime& rt, int port);
void PortOut(Runtime& rt, int port, int value);

// Reserves a block of conventional memory; raises 7 when there is no room.
FarAddress ReserveMemory(Runtime& rt, std::int32_t length);
// Copies bytes into conventional memory from `at` on; addresses wrap at 1 MiB.
void WriteMemory(Runtime& rt, FarAddress at, std::span<const std::uint8_t> bytes);

// Closes all files and ends the program with exit status 0.
[[noreturn]] void EndProgram(Runtime& rt);

}  // namespace services
