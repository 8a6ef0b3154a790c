#include "machine/machine.h"

namespace machine {

Machine::Machine(Clock& clock, AudioSink& audio, std::optional<CardConfig> card)
    : clock_(clock), bus_(clock), dma_(memory_) {
  dma_.Map(bus_);
  if (card) {
    // A card set to a channel of the second controller (4 to 7) is built all the same:
    // its requests go nowhere and it moves nothing.
    sound_blaster_ =
        std::make_unique<SoundBlaster>(clock, dma_, audio, card->base_port, card->dma_channel);
    sound_blaster_->Map(bus_);
  }
}

Machine::~Machine() = default;

std::optional<std::uint64_t> Machine::NextEventMicros() const {
  return sound_blaster_ ? sound_blaster_->NextByteMicros() : std::nullopt;
}

std::optional<std::uint64_t> Machine::TransferEndMicros() const {
  return sound_blaster_ ? sound_blaster_->LastByteMicros() : std::nullopt;
}

void Machine::RunToPresent() {
  if (sound_blaster_)
    sound_blaster_->RunToPresent();
}

}  // namespace machine
