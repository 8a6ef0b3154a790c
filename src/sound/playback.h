/*
 * Plays the cue clips: PlayClip starts the transfer with StartDmaPlayback, which also sets the
 * count port that DmaDone reads, then polls DmaDone until the end or a deadline.
 */
#pragma once

#include <cstdint>

#include "services/runtime.h"

namespace sound {

inline constexpr const char* kKeyClipName = "101.wav";
inline constexpr const char* kReturnClipName = "102.wav";

void PlayKeyCue(services::Runtime& rt);
void PlayReturnCue(services::Runtime& rt);
void PlayClip(services::Runtime& rt);
void StartDmaPlayback(services::Runtime& rt, std::int32_t segment, std::int32_t offset,
                      std::int32_t length, std::int32_t rate);
// -1 when the transfer has ended, 0 otherwise.
int DmaDone(services::Runtime& rt);

}  // namespace sound
