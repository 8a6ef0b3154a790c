#include "machine/sound_blaster.h"

#include <algorithm>
#include <limits>

namespace machine {

namespace {

// Registers of the DSP, as offsets from the card's base port.
constexpr std::uint16_t kDspReset = 0x6;
constexpr std::uint16_t kDspReadData = 0xA;
constexpr std::uint16_t kDspWrite = 0xC;  // write: command or data; read: write status
constexpr std::uint16_t kDspReadStatus = 0xE;

constexpr std::uint8_t kResetBit = 0x01;
// Bit 7 of the write status is clear while the DSP takes bytes. This DSP takes every byte
// the moment it comes, so it is always ready.
constexpr std::uint8_t kWriteStatusReady = 0x7F;
// Bit 7 of the read status is set while a byte waits at the read-data port.
constexpr std::uint8_t kReadStatusDataWaiting = 0xFF;
constexpr std::uint8_t kReadStatusEmpty = 0x7F;
constexpr std::uint8_t kResetAnswer = 0xAA;
constexpr std::uint8_t kVersionMajor = 0x02;
constexpr std::uint8_t kVersionMinor = 0x01;
// The DSP's output buffer is small; answers beyond it are lost, as on the card.
constexpr std::size_t kMaxAnswers = 64;

constexpr std::uint8_t kCmdDirectDac = 0x10;
constexpr std::uint8_t kCmdDmaOutput8 = 0x14;
constexpr std::uint8_t kCmdDmaOutput2BitAdpcm = 0x16;
constexpr std::uint8_t kCmdDmaOutput2BitAdpcmRef = 0x17;
constexpr std::uint8_t kCmdDmaInput8 = 0x24;
constexpr std::uint8_t kCmdMidiWrite = 0x38;
constexpr std::uint8_t kCmdTimeConstant = 0x40;
constexpr std::uint8_t kCmdBlockSize = 0x48;
constexpr std::uint8_t kCmdDmaOutput4BitAdpcm = 0x74;
constexpr std::uint8_t kCmdDmaOutput4BitAdpcmRef = 0x75;
constexpr std::uint8_t kCmdDmaOutput3BitAdpcm = 0x76;
constexpr std::uint8_t kCmdDmaOutput3BitAdpcmRef = 0x77;
constexpr std::uint8_t kCmdSilence = 0x80;
constexpr std::uint8_t kCmdSpeakerOn = 0xD1;
constexpr std::uint8_t kCmdSpeakerOff = 0xD3;
constexpr std::uint8_t kCmdIdentify = 0xE0;
constexpr std::uint8_t kCmdVersion = 0xE1;
constexpr std::uint8_t kCmdDmaIdentify = 0xE2;
constexpr std::uint8_t kCmdWriteTestRegister = 0xE4;

// How many parameter bytes follow each command, so that a parameter of a command this DSP
// ignores is not taken for a command of its own.
std::size_t ParameterBytes(std::uint8_t command) {
  switch (command) {
    case kCmdDmaOutput8:
    case kCmdDmaOutput2BitAdpcm:
    case kCmdDmaOutput2BitAdpcmRef:
    case kCmdDmaInput8:
    case kCmdBlockSize:
    case kCmdDmaOutput4BitAdpcm:
    case kCmdDmaOutput4BitAdpcmRef:
    case kCmdDmaOutput3BitAdpcm:
    case kCmdDmaOutput3BitAdpcmRef:
    case kCmdSilence:
      return 2;
    case kCmdDirectDac:
    case kCmdMidiWrite:
    case kCmdTimeConstant:
    case kCmdIdentify:
    case kCmdDmaIdentify:
    case kCmdWriteTestRegister:
      return 1;
    default:
      return 0;
  }
}

// The time constant sets the sample period: 256 - tc microseconds on a mono card.
constexpr std::uint64_t kPeriodBase = 256;
constexpr std::uint32_t kMicrosPerSecond = 1'000'000;

// The sink gets the rest of a transfer the moment the card could read it, so the host can
// play it without waiting for real time to pass, but at most this much playing time
// ahead: a clip of 32 KiB at 22 kHz goes at once, and a long slow transfer does not pile
// up in the host.
constexpr std::uint64_t kReadAheadMicros = 2'000'000;

}  // namespace

SoundBlaster::SoundBlaster(Clock& clock, DmaController& dma, AudioSink& audio,
                           std::uint16_t base_port, int dma_channel)
    : clock_(clock), dma_(dma), audio_(audio), base_port_(base_port), dma_channel_(dma_channel) {
  dma_.Connect(*this);
}

SoundBlaster::~SoundBlaster() {
  dma_.Disconnect(*this);
  StopTransfer();
}

void SoundBlaster::Map(PortBus& bus) {
  // A base near the top of the port space keeps only the ports that exist.
  constexpr std::uint16_t kTopPort = std::numeric_limits<std::uint16_t>::max();
  const std::uint16_t last = base_port_ > kTopPort - (kPortCount - 1)
                                 ? kTopPort
                                 : static_cast<std::uint16_t>(base_port_ + (kPortCount - 1));
  bus.Map(base_port_, last, *this);
}

std::uint8_t SoundBlaster::In(std::uint16_t port) {
  RunToPresent();
  switch (static_cast<std::uint16_t>(port - base_port_)) {
    case kDspReadData:
      if (!answers_.empty()) {
        last_answer_ = answers_.front();
        answers_.pop_front();
      }
      // An empty buffer repeats the last byte, as the card's data latch does.
      return last_answer_;
    case kDspWrite:
      return kWriteStatusReady;
    case kDspReadStatus:
      return answers_.empty() ? kReadStatusEmpty : kReadStatusDataWaiting;
    default:
      return PortBus::kEmptyBus;
  }
}

void SoundBlaster::Out(std::uint16_t port, std::uint8_t value) {
  RunToPresent();
  switch (static_cast<std::uint16_t>(port - base_port_)) {
    case kDspReset:
      if ((value & kResetBit) != 0) {
        in_reset_ = true;
        Reset();
      } else if (in_reset_) {
        // The reset ends on the falling edge; a real DSP needs about 100 us for its
        // answer, this one has it ready at once.
        in_reset_ = false;
        Answer(kResetAnswer);
      }
      break;
    case kDspWrite:
      // A DSP held in reset hears nothing.
      if (!in_reset_) {
        TakeCommandByte(value);
      }
      break;
    default:
      break;
  }
}

void SoundBlaster::Reset() {
  StopTransfer();
  speaker_on_ = false;
  answers_.clear();
  command_.reset();
  parameters_.clear();
  parameters_wanted_ = 0;
}

void SoundBlaster::Answer(std::uint8_t value) {
  if (answers_.size() < kMaxAnswers)
    answers_.push_back(value);
}

void SoundBlaster::TakeCommandByte(std::uint8_t value) {
  if (!command_) {
    command_ = value;
    parameters_.clear();
    parameters_wanted_ = ParameterBytes(value);
  } else {
    parameters_.push_back(value);
  }
  if (parameters_.size() >= parameters_wanted_) {
    RunCommand();
    command_.reset();
    parameters_.clear();
  }
}

void SoundBlaster::RunCommand() {
  switch (*command_) {
    case kCmdSpeakerOn:
      speaker_on_ = true;
      SendAhead();
      break;
    case kCmdSpeakerOff:
      speaker_on_ = false;
      RetractAhead();
      break;
    case kCmdTimeConstant:
      time_constant_ = parameters_[0];
      break;
    case kCmdDmaOutput8:
      StartTransfer(std::uint32_t{parameters_[0]} + (std::uint32_t{parameters_[1]} << 8) + 1);
      break;
    case kCmdVersion:
      Answer(kVersionMajor);
      Answer(kVersionMinor);
      break;
    default:
      break;
  }
}

void SoundBlaster::StartTransfer(std::uint32_t length_bytes) {
  // A new output command replaces a running one.
  StopTransfer();
  Transfer transfer;
  transfer.bytes_left = length_bytes;
  // The time constant in force when the transfer starts holds for all of it.
  transfer.period_us = kPeriodBase - time_constant_;
  transfer.rate_hz = kMicrosPerSecond / static_cast<std::uint32_t>(transfer.period_us);
  transfer.next_byte_us = clock_.NowMicros() + transfer.period_us;
  if (speaker_on_) {
    audio_.BeginSound(transfer.rate_hz);
    transfer.sound_begun = true;
  }
  transfer_ = transfer;
  SendAhead();
}

void SoundBlaster::StopTransfer() {
  if (!transfer_)
    return;
  RetractAhead();
  if (transfer_->sound_begun)
    audio_.EndSound();
  transfer_.reset();
}

void SoundBlaster::RunToPresent() {
  if (!transfer_)
    return;
  const std::uint64_t now = clock_.NowMicros();
  batch_.clear();
  if (transfer_->next_byte_us <= now) {
    const std::uint64_t due = std::min<std::uint64_t>(
        (now - transfer_->next_byte_us) / transfer_->period_us + 1, transfer_->bytes_left);
    moved_.clear();
    const std::size_t served =
        dma_.RequestBytes(dma_channel_, static_cast<std::size_t>(due), &moved_);
    transfer_->next_byte_us += served * transfer_->period_us;
    transfer_->bytes_left -= static_cast<std::uint32_t>(served);
    // The request stays up until the channel serves it: the byte is due from now on.
    if (served < due)
      transfer_->next_byte_us = now;
    // The speaker switch sits after the DAC: with it off the DSP still takes its bytes.
    if (speaker_on_)
      TakeSamples(moved_);
  }
  if (!batch_.empty()) {
    if (!transfer_->sound_begun) {
      audio_.BeginSound(transfer_->rate_hz);
      transfer_->sound_begun = true;
    }
    audio_.Samples(batch_.data(), batch_.size());
  }
  if (transfer_->bytes_left == 0) {
    StopTransfer();
  } else if (!dma_.CanTransfer(dma_channel_)) {
    // A masked channel stalls the transfer: what was sent ahead would come too late.
    RetractAhead();
  } else {
    SendAhead();
  }
}

void SoundBlaster::TakeSamples(const std::vector<std::uint8_t>& values) {
  const auto [sent, moved] =
      std::mismatch(ahead_.begin(), ahead_.end(), values.begin(), values.end());
  ahead_.erase(ahead_.begin(), sent);
  // The program rewrote the buffer or the channel after the card read ahead.
  if (moved != values.end() && !ahead_.empty())
    RetractAhead();
  batch_.insert(batch_.end(), moved, values.end());
}

void SoundBlaster::SendAhead() {
  if (!transfer_ || !speaker_on_ || !dma_.CanTransfer(dma_channel_))
    return;
  if (ahead_.empty())
    ahead_reaches_channel_end_ = false;
  const std::size_t window = std::max<std::uint64_t>(1, kReadAheadMicros / transfer_->period_us);
  const std::size_t wanted = std::min<std::size_t>(transfer_->bytes_left, window);
  // Read again only once half of what was sent has moved.
  if (ahead_reaches_channel_end_ || ahead_.size() * 2 > wanted)
    return;
  dma_.Peek(dma_channel_, wanted, &peeked_);
  if (peeked_.size() < ahead_.size() ||
      !std::equal(ahead_.begin(), ahead_.end(), peeked_.begin())) {
    RetractAhead();
  }
  ahead_reaches_channel_end_ = peeked_.size() < wanted;
  if (peeked_.size() == ahead_.size())
    return;
  if (!transfer_->sound_begun) {
    audio_.BeginSound(transfer_->rate_hz);
    transfer_->sound_begun = true;
  }
  const auto fresh = peeked_.begin() + static_cast<std::ptrdiff_t>(ahead_.size());
  audio_.Samples(&*fresh, static_cast<std::size_t>(peeked_.end() - fresh));
  ahead_.insert(ahead_.end(), fresh, peeked_.end());
}

void SoundBlaster::RetractAhead() {
  if (!ahead_.empty())
    audio_.Retract(ahead_.size());
  ahead_.clear();
  ahead_reaches_channel_end_ = false;
}

std::optional<std::uint64_t> SoundBlaster::NextByteMicros() const {
  if (!transfer_ || !dma_.CanTransfer(dma_channel_))
    return std::nullopt;
  return transfer_->next_byte_us;
}

std::optional<std::uint64_t> SoundBlaster::LastByteMicros() const {
  if (!transfer_ || !dma_.CanTransfer(dma_channel_))
    return std::nullopt;
  const std::uint32_t bytes =
      std::min(transfer_->bytes_left, dma_.BytesToTerminalCount(dma_channel_));
  return transfer_->next_byte_us + std::uint64_t{bytes - 1} * transfer_->period_us;
}

}  // namespace machine
