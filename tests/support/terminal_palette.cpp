#include "support/terminal_palette.h"

#include <charconv>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

const std::array<Rgb, 16> kVgaColours = {{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},  // brown: the PC halves the green of dark yellow
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};

namespace {

constexpr int kAnsiSlots = 16;
constexpr int kCubeStart = 16;
constexpr int kCubeSide = 6;
constexpr int kGreyStart = 232;
constexpr int kPaletteSize = 256;
constexpr std::uint8_t kCubeLevels[kCubeSide] = {0, 95, 135, 175, 215, 255};

constexpr int kOscSetColour = 4;
constexpr int kOscResetColour = 104;

// ANSI numbers colours red = 1, green = 2, blue = 4; the PC blue = 1, green = 2, red = 4.
int PcColourOfAnsiSlot(int slot) {
  const int bright = slot & 8;
  const int red = (slot & 1) << 2;
  const int green = slot & 2;
  const int blue = (slot & 4) >> 2;
  return bright | red | green | blue;
}

std::array<Rgb, 256> PowerOnTable() {
  std::array<Rgb, 256> table{};
  for (int slot = 0; slot < kAnsiSlots; ++slot) {
    table[slot] = kVgaColours[PcColourOfAnsiSlot(slot)];
  }
  for (int i = 0; i < kCubeSide * kCubeSide * kCubeSide; ++i) {
    table[kCubeStart + i] = {kCubeLevels[i / 36], kCubeLevels[(i / 6) % 6], kCubeLevels[i % 6]};
  }
  for (int i = 0; kGreyStart + i < kPaletteSize; ++i) {
    const auto level = static_cast<std::uint8_t>(8 + 10 * i);
    table[kGreyStart + i] = {level, level, level};
  }
  return table;
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos)
      return parts;
    start = end + 1;
  }
}

std::optional<int> Number(std::string_view text, int base = 10) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc{} || end != text.data() + text.size())
    return std::nullopt;
  return value;
}

// One component of an X colour value, 1 to 4 hex digits, scaled to 8 bits.
std::optional<std::uint8_t> Component(std::string_view digits) {
  if (digits.empty() || digits.size() > 4)
    return std::nullopt;
  const auto value = Number(digits, 16);
  if (!value)
    return std::nullopt;
  const int max = (1 << (4 * digits.size())) - 1;
  return static_cast<std::uint8_t>((*value * 255 + max / 2) / max);
}

// "rgb:RR/GG/BB" (1 to 4 digits each) or "#RRGGBB".
std::optional<Rgb> ParseXColour(std::string_view value) {
  std::vector<std::string_view> parts;
  if (value.starts_with("rgb:")) {
    parts = Split(value.substr(4), '/');
  } else if (value.starts_with("#") && value.size() == 7) {
    parts = {value.substr(1, 2), value.substr(3, 2), value.substr(5, 2)};
  }
  if (parts.size() != 3)
    return std::nullopt;
  const auto red = Component(parts[0]);
  const auto green = Component(parts[1]);
  const auto blue = Component(parts[2]);
  if (!red || !green || !blue)
    return std::nullopt;
  return Rgb{*red, *green, *blue};
}

int Distance(const Rgb& a, const Rgb& b) {
  const int red = a.red - b.red;
  const int green = a.green - b.green;
  const int blue = a.blue - b.blue;
  return red * red + green * green + blue * blue;
}

}  // namespace

int VgaColour(const CellColour& colour) {
  if (colour.is_default)
    return -1;
  int best = 0;
  int best_distance = std::numeric_limits<int>::max();
  for (int i = 0; i < static_cast<int>(kVgaColours.size()); ++i) {
    const int distance = Distance(colour.rgb, kVgaColours[i]);
    if (distance < best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  return best;
}

TerminalPalette::TerminalPalette() : initial_(PowerOnTable()), current_(initial_) {}

bool TerminalPalette::HandleOsc(std::string_view command) {
  const std::vector<std::string_view> fields = Split(command, ';');
  const auto code = Number(fields[0]);
  if (code == kOscSetColour) {
    // Pairs of slot and colour value; a "?" asks for the colour and changes nothing.
    for (std::size_t i = 1; i + 1 < fields.size(); i += 2) {
      const auto slot = Number(fields[i]);
      const auto rgb = ParseXColour(fields[i + 1]);
      if (slot && *slot >= 0 && *slot < kPaletteSize && rgb)
        current_[*slot] = *rgb;
    }
    return true;
  }
  if (code == kOscResetColour) {
    if (fields.size() == 1 || (fields.size() == 2 && fields[1].empty())) {
      current_ = initial_;
      return true;
    }
    for (std::size_t i = 1; i < fields.size(); ++i) {
      const auto slot = Number(fields[i]);
      if (slot && *slot >= 0 && *slot < kPaletteSize)
        current_[*slot] = initial_[*slot];
    }
    return true;
  }
  return false;
}

}  // namespace testing_support
