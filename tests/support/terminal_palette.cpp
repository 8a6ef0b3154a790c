/*
 * Translates between terminal colours and the PC's 16 text colours, and rewrites colour sequences
 * into forms the emulator reads. ColourForms::Rewrite copies plain bytes and gives escape
 * sequences to Continue, which gathers them in pending_ until they can be converted or passed on
 * unchanged. TerminalPalette keeps two tables: current_, which OSC 4 and OSC 104 alter, and
 * initial_, which serves as the source for resets and as the reference for Changed. VgaColour
 * needs neither object; it takes a colour that is already resolved.
 */
#include "support/terminal_palette.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <iterator>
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

constexpr char kEscape = '\x1b';
constexpr char kCsiIntroducer = '[';
constexpr char kOscIntroducer = ']';
constexpr const char* kOscStart = "\x1b]";
constexpr const char* kStringTerminator = "\x1b\\";
constexpr char kLinuxPaletteSet = 'P';
constexpr char kLinuxPaletteReset = 'R';
// ESC ] and the command's letter; for P, then the slot and the colour: one hex digit and six.
constexpr std::size_t kLinuxCommandLength = 3;
// Three command bytes, one slot digit and six colour digits make 10 bytes, at which point the
// entry is complete without a terminator.
constexpr std::size_t kLinuxPaletteSetLength = kLinuxCommandLength + 7;
constexpr char kSgrFinal = 'm';
constexpr char kParameterSeparator = ';';
constexpr char kSubParameterSeparator = ':';
constexpr std::string_view kDirectColourSelector = "2";
constexpr std::string_view kColourParameters[] = {"38", "48", "58"};  // foreground, back, underline
// T.416's form names a colour space before the components; the short form leaves it out.
constexpr std::size_t kPartsWithColourSpace = 6;
constexpr std::size_t kPartsWithoutColourSpace = 5;
constexpr std::size_t kComponents = 3;
// Longer than any sequence a program sends; a longer one is passed on as it is.
constexpr std::size_t kLongestHeldSequence = 256;

// ANSI numbers colours red = 1, green = 2, blue = 4; the PC blue = 1, green = 2, red = 4.
int PcColourOfAnsiSlot(int slot) {
  // Bit 3 is brightness in both numberings; bits 0 and 2 swap places and bit 1 stays. Slot 1
  // becomes 4, and slot 11 (8 + 2 + 1) becomes 8 + 4 + 2 = 14.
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
  // The index is 36 * red + 6 * green + blue. For i = 200 the steps are 5, 3 and 2, so slot 216
  // gets the levels 255, 175 and 135.
  for (int i = 0; i < kCubeSide * kCubeSide * kCubeSide; ++i) {
    table[kCubeStart + i] = {kCubeLevels[i / 36], kCubeLevels[(i / 6) % 6], kCubeLevels[i % 6]};
  }
  // The ramp has 24 entries, from level 8 at slot 232 to 8 + 10 * 23 = 238 at slot 255, so the
  // cast to 8 bits loses nothing.
  for (int i = 0; kGreyStart + i < kPaletteSize; ++i) {
    const auto level = static_cast<std::uint8_t>(8 + 10 * i);
    table[kGreyStart + i] = {level, level, level};
  }
  return table;
}

// Keeps empty parts and returns at least one part even for empty text, which is why callers may
// read element 0 unchecked. The parts are views into `text`, so its storage must outlive them.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    // At the last part end is npos; the count is then larger than what is left, and substr cuts it
    // to the rest of the text.
    parts.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos)
      return parts;
    start = end + 1;
  }
}

// Succeeds only if the whole text is one number that fits an int; empty text fails. A leading
// minus is accepted, so callers that index with the result must check for negative values.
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
  // The largest value for this many digits: 15 for one, 65535 for four. Adding half of it before
  // dividing rounds to nearest, so "8" gives (8 * 255 + 7) / 15 = 136, or 0x88.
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
  // A value in neither form leaves parts empty and is refused here as well.
  if (parts.size() != 3)
    return std::nullopt;
  const auto red = Component(parts[0]);
  const auto green = Component(parts[1]);
  const auto blue = Component(parts[2]);
  if (!red || !green || !blue)
    return std::nullopt;
  return Rgb{*red, *green, *blue};
}

bool IsCsiFinal(char byte) {
  return byte >= 0x40 && byte <= 0x7E;
}

// One SGR parameter of a direct colour with its sub-parameters as separate parameters;
// any other parameter as it is.
std::string SemicolonForm(std::string_view parameter) {
  const std::vector<std::string_view> parts = Split(parameter, kSubParameterSeparator);
  const bool colour = std::find(std::begin(kColourParameters), std::end(kColourParameters),
                                parts[0]) != std::end(kColourParameters);
  if (!colour || parts.size() < 2 || parts[1] != kDirectColourSelector)
    return std::string(parameter);
  // The components are the last three parts, so their start depends on whether the colour space is
  // present. "38:2::255:0:0" has six parts and starts at 3; "38:2:255:0:0" has five and starts at
  // 2. Both become "38;2;255;0;0".
  std::size_t first = 0;
  if (parts.size() == kPartsWithColourSpace) {
    first = kPartsWithColourSpace - kComponents;
  } else if (parts.size() == kPartsWithoutColourSpace) {
    first = kPartsWithoutColourSpace - kComponents;
  } else {
    return std::string(parameter);
  }
  std::string converted = std::string(parts[0]) + kParameterSeparator + std::string(parts[1]);
  for (std::size_t i = first; i < first + kComponents; ++i) {
    converted += kParameterSeparator;
    // An omitted component counts as zero; writing it out keeps three numbers behind the selector.
    converted += parts[i].empty() ? std::string_view("0") : parts[i];
  }
  return converted;
}

int Distance(const Rgb& a, const Rgb& b) {
  const int red = a.red - b.red;
  const int green = a.green - b.green;
  const int blue = a.blue - b.blue;
  // The squared distance is enough, because it is only compared with other squared distances.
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
    // The strict comparison keeps the lower colour number when two are equally near.
    if (distance < best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  return best;
}

// Members are initialised in the order of their declaration, so initial_ must stay declared before
// current_, which copies it.
TerminalPalette::TerminalPalette() : initial_(PowerOnTable()), current_(initial_) {}

bool TerminalPalette::HandleOsc(std::string_view command) {
  const std::vector<std::string_view> fields = Split(command, ';');
  const auto code = Number(fields[0]);
  // If the first field is not a number, code is empty and equals neither command, so the function
  // ends by returning false.
  if (code == kOscSetColour) {
    // Pairs of slot and colour value; a "?" asks for the colour and changes nothing.
    for (std::size_t i = 1; i + 1 < fields.size(); i += 2) {
      const auto slot = Number(fields[i]);
      const auto rgb = ParseXColour(fields[i + 1]);
      // A pair with a bad slot or colour is skipped, and later pairs still apply. The command
      // counts as handled either way.
      if (slot && *slot >= 0 && *slot < kPaletteSize && rgb)
        current_[*slot] = *rgb;
    }
    return true;
  }
  if (code == kOscResetColour) {
    // Both "104" and "104;" reset the whole table; otherwise just the listed slots go back.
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

std::string ColourForms::Rewrite(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + pending_.size());
  for (const char byte : bytes) {
    // A non-empty pending_ is what marks being inside a sequence, and it survives the call. The
    // output can thus lack bytes of this read, or begin with bytes of the one before.
    if (!pending_.empty()) {
      Continue(byte, &out);
    } else if (byte == kEscape) {
      pending_.push_back(byte);
    } else {
      out.push_back(byte);
    }
  }
  return out;
}

void ColourForms::Continue(char byte, std::string* out) {
  const auto pass_on = [&] {
    *out += pending_;
    pending_.clear();
  };
  if (byte == kEscape) {
    // The sequence held is cut off, as terminals drop it; the new one starts here.
    pass_on();
    pending_.push_back(byte);
    return;
  }
  pending_.push_back(byte);
  if (pending_.size() == 2) {
    // The second byte decides whether to go on holding. Off the Linux console ESC ] is released at
    // once, and the body of that command then flows through as plain bytes.
    if (byte != kCsiIntroducer && !(linux_console_ && byte == kOscIntroducer))
      pass_on();
    return;
  }
  if (pending_[1] == kOscIntroducer) {
    if (pending_.size() == kLinuxCommandLength && byte == kLinuxPaletteReset) {
      *out += std::string(kOscStart) + std::to_string(kOscResetColour) + kStringTerminator;
      pending_.clear();
    } else if (pending_.size() == kLinuxCommandLength
                   ? byte != kLinuxPaletteSet
                   : !std::isxdigit(static_cast<unsigned char>(byte))) {
      pass_on();  // xterm's own command, or no palette entry after all
    } else if (pending_.size() == kLinuxPaletteSetLength) {
      // The digits were checked as they arrived, so stoi cannot fail here. ESC ] P 1AA0000 becomes
      // OSC 4 with the body "4;1;rgb:AA/00/00".
      const std::string_view entry = std::string_view(pending_).substr(kLinuxCommandLength);
      const int slot = std::stoi(std::string(entry.substr(0, 1)), nullptr, 16);
      *out += std::string(kOscStart) + std::to_string(kOscSetColour) + ";" + std::to_string(slot) +
              ";rgb:" + std::string(entry.substr(1, 2)) + "/" + std::string(entry.substr(3, 2)) +
              "/" + std::string(entry.substr(5, 2)) + kStringTerminator;
      pending_.clear();
    }
    return;
  }
  if (IsCsiFinal(byte)) {
    // Drops the two introducer bytes and the final byte, hence the length minus 3.
    const std::string_view parameters = std::string_view(pending_).substr(2, pending_.size() - 3);
    if (byte != kSgrFinal || parameters.find(kSubParameterSeparator) == std::string_view::npos) {
      pass_on();
      return;
    }
    *out += kEscape;
    *out += kCsiIntroducer;
    const std::vector<std::string_view> list = Split(parameters, kParameterSeparator);
    // Parameters are converted one by one, so other attributes in the sequence keep their place:
    // "1;38:2::255:0:0" becomes "1;38;2;255;0;0".
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i > 0)
        *out += kParameterSeparator;
      *out += SemicolonForm(list[i]);
    }
    *out += kSgrFinal;
    // Gives up at 257 bytes, so a sequence that never ends cannot hold back output for good. Its
    // remaining bytes then pass as plain text.
    pending_.clear();
  } else if (pending_.size() > kLongestHeldSequence) {
    pass_on();
  }
}

}  // namespace testing_support
