#include "sound/playback.h"

#include <array>
#include <string>

#include "services/service_error.h"
#include "services/system.h"
#include "sound/clip.h"
#include "sound/dsp.h"

namespace sound {
namespace {

// Ports of the first 8237 that all four channels share.
constexpr int kDmaMaskPort = 0x0A;  // single-channel mask: channel in bits 0-1
constexpr int kDmaModePort = 0x0B;
constexpr int kDmaFlipFlopPort = 0x0C;  // any write sets the byte pointer to the low byte
constexpr int kDmaMaskBit = 0x04;

// The count register reads 0xFFFF once the last byte has moved: a count of 0 still has
// one byte to go.
constexpr int kDmaCountEndByte = 0xFF;

struct DmaChannel {
  int address_port;
  int count_port;
  int page_port;  // the PC's page registers are not in channel order
  int mode;       // single transfer, incrementing, no auto-init, memory to card, channel
};

constexpr std::array<DmaChannel, 4> kDmaChannels{{
    {0x00, 0x01, 0x87, 0x48},
    {0x02, 0x03, 0x83, 0x49},
    {0x04, 0x05, 0x81, 0x4A},
    {0x06, 0x07, 0x82, 0x4B},
}};

constexpr std::int32_t kMicrosPerSecond = 1'000'000;
// A transfer is given its own playing time and this much more before it is given up.
constexpr std::uint64_t kDmaGraceMicros = 1'000'000;

// The DSP plays 1,000,000 / (256 - time constant) bytes a second.
std::int32_t TimeConstant(std::int32_t rate) {
  return 256 - kMicrosPerSecond / rate;
}

std::uint64_t PlayingMicros(std::int32_t length, std::int32_t rate) {
  const std::uint64_t bytes = static_cast<std::uint64_t>(length & 0xFFFF) + 1;
  const std::uint64_t micros_per_byte = 256 - (TimeConstant(rate) & 0xFF);
  return bytes * micros_per_byte;
}

void SpeakerOff(services::Runtime& rt) {
  services::PortOut(rt, DspPort(rt, kDspCommandPort), kDspSpeakerOff);
}

// A cue whose card stopped answering: silence it and let the program go on.
void AbandonPlayback(services::Runtime& rt) {
  services::PortOut(rt, kDmaMaskPort, rt.vars.SbDma + kDmaMaskBit);
  SpeakerOff(rt);
}

// `own_dir`: where the clip was found at the start instead of ProgramDir, if anywhere.
void PlayCue(services::Runtime& rt, const std::string& own_dir, const char* clip_name) {
  try {
    // The echo of the key that triggered the cue goes out before the clip is even read.
    services::ShowScreen(rt);
    const std::string& dir = own_dir.empty() ? rt.vars.ProgramDir : own_dir;
    if (LoadClip(rt, dir + clip_name) != 0)
      PlayClip(rt);
  } catch (services::ServiceError& failure) {
    failure.set_module("DMAWAV");
    throw;
  }
}

}  // namespace

void PlayKeyCue(services::Runtime& rt) {
  PlayCue(rt, rt.vars.KeyClipDir, kKeyClipName);
}

void PlayReturnCue(services::Runtime& rt) {
  PlayCue(rt, rt.vars.ReturnClipDir, kReturnClipName);
}

void PlayClip(services::Runtime& rt) {
  const auto& vars = rt.vars;
  // The speaker commands go straight to the port, without the write-status wait.
  services::PortOut(rt, DspPort(rt, kDspCommandPort), kDspSpeakerOn);
  try {
    StartDmaPlayback(rt, vars.ClipBufferSegment, vars.ClipBufferOffset, vars.ClipLength,
                     vars.SampleRate);
  } catch (const DspTimeout&) {
    AbandonPlayback(rt);
    return;
  }

  const std::uint64_t deadline =
      services::NowMicros(rt) + PlayingMicros(vars.ClipLength, vars.SampleRate) + kDmaGraceMicros;
  while (DmaDone(rt) == 0) {
    if (services::NowMicros(rt) >= deadline) {
      AbandonPlayback(rt);
      return;
    }
    services::WaitForDevice(rt, deadline);
  }
  SpeakerOff(rt);
}

void StartDmaPlayback(services::Runtime& rt, std::int32_t segment, std::int32_t offset,
                      std::int32_t length, std::int32_t rate) {
  const services::FarAddress buffer{static_cast<std::uint16_t>(segment),
                                    static_cast<std::uint16_t>(offset)};
  const int address = static_cast<int>(buffer.Physical());  // 20 bits

  const int channel = rt.vars.SbDma;
  if (channel < 0 || channel >= static_cast<int>(kDmaChannels.size())) {
    rt.screen.PrintLine("This program only supports DMA Channels 0-3.");
    services::EndProgram(rt);
  }
  const DmaChannel& ports = kDmaChannels[static_cast<std::size_t>(channel)];
  rt.vars.DmaCountPort = static_cast<std::int16_t>(ports.count_port);

  // The channel stays masked while it is programmed. The 8237 never carries into the page
  // register, so ClipBuffer is placed where no transfer crosses a 64 KiB boundary.
  services::PortOut(rt, kDmaMaskPort, channel + kDmaMaskBit);
  services::PortOut(rt, kDmaFlipFlopPort, 0);
  services::PortOut(rt, kDmaModePort, ports.mode);
  services::PortOut(rt, ports.address_port, address & 0xFF);
  services::PortOut(rt, ports.address_port, (address >> 8) & 0xFF);
  services::PortOut(rt, ports.page_port, (address >> 16) & 0x0F);
  services::PortOut(rt, ports.count_port, length & 0xFF);
  services::PortOut(rt, ports.count_port, (length >> 8) & 0xFF);
  services::PortOut(rt, kDmaMaskPort, channel);

  DspWrite(rt, kDspSetTimeConstant);
  DspWrite(rt, TimeConstant(rate));
  // The DSP starts asking for bytes as soon as it has the high length byte.
  DspWrite(rt, kDspSingleCycleOutput);
  DspWrite(rt, length & 0xFF);
  DspWrite(rt, (length >> 8) & 0xFF);
}

int DmaDone(services::Runtime& rt) {
  // StartDmaPlayback leaves the flip-flop at the low byte and every call reads a pair, so
  // no clear is needed between polls.
  const int low = services::PortIn(rt, rt.vars.DmaCountPort);
  const int high = services::PortIn(rt, rt.vars.DmaCountPort);
  return low == kDmaCountEndByte && high == kDmaCountEndByte ? -1 : 0;
}

}  // namespace sound
