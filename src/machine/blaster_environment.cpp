#include "machine/blaster_environment.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace machine {
namespace {

constexpr std::string_view kBlasterEntry = "BLASTER=";
// As a Sound Blaster's installer wrote it: the base port (hex), IRQ 5, the DMA channel and
// card type 3 (a Sound Blaster 2.0). The card uses no interrupt; the field is there for
// programs that read it.
constexpr const char* kBasePortField = "A";
constexpr const char* kIrqField = " I5";
constexpr const char* kDmaField = " D";
constexpr const char* kTypeField = " T3";

std::string HexText(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%X", value);
  return text;
}

}  // namespace

std::vector<std::string> EnvironmentWithBlaster(std::vector<std::string> entries,
                                                const std::optional<CardConfig>& card) {
  const bool has_blaster = std::any_of(entries.begin(), entries.end(), [](const std::string& e) {
    return e.compare(0, kBlasterEntry.size(), kBlasterEntry) == 0;
  });
  if (!has_blaster && card) {
    entries.push_back(std::string(kBlasterEntry) + kBasePortField + HexText(card->base_port) +
                      kIrqField + kDmaField + std::to_string(card->dma_channel) + kTypeField);
  }
  return entries;
}

}  // namespace machine
