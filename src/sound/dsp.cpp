#include "sound/dsp.h"

#include "services/system.h"

namespace sound {

void DspWrite(services::Runtime& rt, int value) {
  const int port = DspPort(rt, kDspCommandPort);
  const std::uint64_t deadline = services::NowMicros(rt) + kDspWriteTimeoutMicros;
  // The status is read once more after the last wait, so a DSP that frees up right at the
  // deadline still gets its byte.
  while ((services::PortIn(rt, port) & kDspBusyBit) != 0) {
    if (services::NowMicros(rt) >= deadline)
      throw DspTimeout{};
    services::WaitForDevice(rt, deadline);
  }
  services::PortOut(rt, port, value & 0xFF);
}

}  // namespace sound
