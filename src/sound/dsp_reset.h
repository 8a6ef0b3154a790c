#pragma once

#include <cstdint>

#include "services/runtime.h"

namespace sound {

// SbBase when BLASTER gave no usable "A" value (missing, 0, or beyond 16 bits). The reset
// then touches no port: at base 0 the DSP's offsets are ports of the DMA controller.
inline constexpr std::int16_t kNoBasePort = 0;

// Pulses the DSP's reset port and reads its answer: -1 when it answered, 0 when not.
int ResetDsp(services::Runtime& rt);

}  // namespace sound
