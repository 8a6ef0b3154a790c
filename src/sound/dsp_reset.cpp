#include "sound/dsp_reset.h"

#include "services/system.h"
#include "sound/dsp.h"

namespace sound {

namespace {

// A 1 written to the reset port holds the DSP in reset; a 0 lets it go.
constexpr int kResetAsserted = 1;
constexpr int kResetReleased = 0;
// Four reads of the reset port are the whole reset pulse: on an ISA bus each takes about
// a microsecond, more than the three that the DSP needs.
constexpr int kResetPulseReads = 4;

}  // namespace

int ResetDsp(services::Runtime& rt) {
  if (rt.vars.SbBase == kNoBasePort)
    return 0;
  const int reset_port = DspPort(rt, kDspResetPort);
  const int status_port = DspPort(rt, kDspReadStatusPort);
  services::PortOut(rt, reset_port, kResetAsserted);
  for (int i = 0; i < kResetPulseReads; ++i)
    services::PortIn(rt, reset_port);
  services::PortOut(rt, reset_port, kResetReleased);
  services::PortIn(rt, status_port);
  if ((services::PortIn(rt, status_port) & kDspDataAvailable) == 0)
    return 0;
  return services::PortIn(rt, DspPort(rt, kDspReadDataPort)) == kDspResetAnswer ? -1 : 0;
}

}  // namespace sound
