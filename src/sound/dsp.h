#pragma once

#include "console/services/runtime.h"

namespace sound {

// DSP ports, as offsets from SbBase.
constexpr int kDspResetPort = 0x06;
constexpr int kDspReadDataPort = 0x0A;
constexpr int kDspCommandPort = 0x0C;  // write: command/data; read: write status
constexpr int kDspReadStatusPort = 0x0E;
constexpr int kDspBusyBit = 0x80;

// A DSP that does not take a byte in time: the cue is abandoned.
struct DspTimeout {};

// Waits until the DSP can take a byte, then sends the low 8 bits of value. Throws
// DspTimeout after 100 ms of a busy DSP.
void DspWrite(services::Runtime& rt, int value);

}  // namespace sound
