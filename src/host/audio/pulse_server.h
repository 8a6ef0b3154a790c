#pragma once

#include <chrono>
#include <string>

namespace host {

// Which program answers as the PulseAudio server: PulseAudio itself, or another that speaks
// its protocol (pipewire-pulse); unknown when none answers in time or libpulse is missing.
enum class PulseServerKind { kUnknown, kPulseAudio, kOther };

// The kind a server that calls itself `server_name` is: PulseAudio names itself "pulseaudio",
// pipewire-pulse "PulseAudio (on PipeWire 0.3.65)".
PulseServerKind KindOfPulseServer(const std::string& server_name);

// Asks the server that libpulse finds (PULSE_SERVER, the runtime directory, the settings:
// the one SDL's pulseaudio driver reaches) for its name, without starting one; waits at
// most `timeout`.
PulseServerKind AskPulseServer(std::chrono::milliseconds timeout);

}  // namespace host
