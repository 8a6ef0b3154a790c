// Arbitrary BLASTER values through ReadBlaster and the DSP reset, and arbitrary texts
// through NumericValue: no undefined conversion, no port touched without a base port, and
// only the card's own base port resets it.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "console/startup.h"
#include "machine/audio_sink.h"
#include "machine/machine.h"
#include "services/runtime.h"
#include "services/service_error.h"
#include "services/text.h"
#include "sound/dsp_reset.h"
#include "support/fuzz_check.h"
#include "support/fuzz_host.h"

namespace {

constexpr std::uint16_t kCardBase = 0x220;
constexpr int kCardDma = 1;
constexpr int kDspAnswered = -1;

bool HasAny(const std::string& text, const std::string& characters) {
  return text.find_first_of(characters) != std::string::npos;
}

void CheckNumericValue(const std::string& text) {
  const double value = services::NumericValue(text);
  FUZZ_CHECK(!std::isnan(value));
  // Blanks at the start are skipped.
  FUZZ_CHECK(services::NumericValue(" " + text) == value);
  if (!HasAny(text, "0123456789abcdefABCDEF"))
    FUZZ_CHECK(value == 0);
}

void CheckReadBlaster(const std::string& blaster) {
  testing_support::FuzzHost host;
  machine::SilentSink audio;
  machine::Machine pc(host.clock, audio, machine::CardConfig{kCardBase, kCardDma});
  services::Runtime rt(host, pc);
  host.environment_ = {"PATH=/usr/bin", "BLASTER=" + blaster};

  try {
    console::ReadBlaster(rt);
    FUZZ_CHECK(!blaster.empty());
  } catch (const services::ProgramEnd& end) {
    FUZZ_CHECK(blaster.empty());
    FUZZ_CHECK(end.status() == 0);
    return;
  }
  if (blaster.find('A') == std::string::npos)
    FUZZ_CHECK(rt.vars.SbBase == 0);
  if (blaster.find('D') == std::string::npos)
    FUZZ_CHECK(rt.vars.SbDma == 0);

  int accesses = 0;
  pc.bus().SetTap([&](const machine::PortAccess&) { ++accesses; });
  const int answered = sound::ResetDsp(rt);
  if (rt.vars.SbBase == 0)
    FUZZ_CHECK(accesses == 0);
  FUZZ_CHECK((answered == kDspAnswered) == (rt.vars.SbBase == kCardBase));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CheckNumericValue(text);
  // An environment value ends at its first NUL.
  CheckReadBlaster(text.substr(0, text.find('\0')));
  return 0;
}
