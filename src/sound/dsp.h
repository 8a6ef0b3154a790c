#pragma once

#include <cstdint>

#include "services/runtime.h"

namespace sound {

// DSP ports, as offsets from SbBase.
constexpr int kDspResetPort = 0x06;
constexpr int kDspReadDataPort = 0x0A;
constexpr int kDspCommandPort = 0x0C;  // write: command/data; read: write status
constexpr int kDspReadStatusPort = 0x0E;
constexpr int kDspBusyBit = 0x80;
// Set in the read status while the DSP holds a byte for the read-data port.
constexpr int kDspDataAvailable = 0x80;
// What a DSP answers once it has come out of reset.
constexpr int kDspResetAnswer = 0xAA;

// DSP command bytes of a cue.
constexpr int kDspSpeakerOn = 0xD1;
constexpr int kDspSpeakerOff = 0xD3;
constexpr int kDspSetTimeConstant = 0x40;    // one parameter: the time constant
constexpr int kDspSingleCycleOutput = 0x14;  // 8-bit DMA; two parameters: length - 1, low first

// How long a busy write status is waited for before the cue is given up.
constexpr std::uint64_t kDspWriteTimeoutMicros = 100'000;

// A DSP that does not take a byte in time: the cue is abandoned.
struct DspTimeout {};

// The absolute port of a DSP register; SbBase holds the card's 16-bit base port.
inline int DspPort(const services::Runtime& rt, int offset) {
  return (static_cast<std::uint16_t>(rt.vars.SbBase) + offset) & 0xFFFF;
}

// Waits until the DSP can take a byte, then sends the low 8 bits of value. Throws
// DspTimeout after 100 ms of a busy DSP.
void DspWrite(services::Runtime& rt, int value);

}  // namespace sound
