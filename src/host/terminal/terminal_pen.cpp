/*
 * Works out once, for one terminal, the bytes that select each colour and attribute, then sends
 * only the difference between the pen the terminal has and the pen wanted. The constructor fills
 * the tables, leaving out what the terminal cannot do, and the later calls just look them up. The
 * caller keeps the terminal's Pen: each change appends bytes and updates that Pen in step, so the
 * bytes must reach the terminal in the order they were appended. Turning something off goes
 * through a reset, after which whatever is still wanted is sent again.
 */
#include "host/terminal/terminal_pen.h"

#include "host/terminal/terminal_colours.h"
#include "host/terminal/terminfo_strings.h"

namespace host {
namespace {

constexpr int kVgaColours = 16;
constexpr int kDarkColours = 8;
constexpr unsigned kForegroundMask = 0x0F;
constexpr unsigned kBackgroundShift = 4;
constexpr unsigned kBackgroundMask = 0x07;
constexpr unsigned kBlinkBit = 0x80;
constexpr unsigned kBrightBit = 0x08;
constexpr int kRgbShift = 8;
constexpr int kRgbMask = 0xFF;

// In the order of the slots of flag_on_: Change uses one index for both.
constexpr std::array<std::uint8_t, 3> kFlags = {Pen::kBold, Pen::kBlink, Pen::kReverse};

// The bytes that set a VGA colour as the foreground or the background in `mode`. A terminal
// that takes 24-bit colours without describing them in setaf gets them through setrgbf, or
// as the SGR 38 / 48 forms every such terminal reads.
std::string ColourBytes(ColourMode mode, const TerminalCaps& caps, int vga, bool foreground) {
  const std::string& set = foreground ? caps.setaf : caps.setab;
  switch (mode) {
    case ColourMode::kDirect: {
      constexpr int kDirectColours = 0x1000000;
      // With 2^24 colours or more, setaf and setab take the packed RGB value as one number.
      // Otherwise it is split: 0xAA5500 gives 170, 85 and 0.
      if (caps.colors >= kDirectColours)
        return Expanded(set, {VgaDirectColour(vga)});
      const int value = VgaDirectColour(vga);
      const int red = (value >> (2 * kRgbShift)) & kRgbMask;
      const int green = (value >> kRgbShift) & kRgbMask;
      const int blue = value & kRgbMask;
      const std::string& rgb = foreground ? caps.setrgbf : caps.setrgbb;
      if (!rgb.empty())
        return Expanded(rgb, {red, green, blue});
      return std::string(foreground ? "\x1b[38;2;" : "\x1b[48;2;") + std::to_string(red) + ";" +
             std::to_string(green) + ";" + std::to_string(blue) + "m";
    }
    case ColourMode::kPalette256:
      return Expanded(set, {VgaXterm256(vga)});
    case ColourMode::kAnsi16:
      return Expanded(set, {VgaAnsi(vga)});
    case ColourMode::kAnsi8:
      // Colours 8 to 15 fold onto 0 to 7 here; the brightness lost is carried by kBold in the pens
      // the constructor builds.
      return Expanded(set, {VgaAnsi(vga) % kDarkColours});
    case ColourMode::kNone:
      break;
  }
  return {};
}

}  // namespace

Pen BlankLook(const Pen& pen) {
  // A reversed blank shows the foreground, so that colour stays, and bold with it, since in 8
  // colours bold is half of what makes the colour.
  if ((pen.flags & Pen::kReverse) != 0) {
    return {pen.foreground, pen.background,
            static_cast<std::uint8_t>(pen.flags & (Pen::kReverse | Pen::kBold))};
  }
  // Foreground and attributes do not show here, so pens that differ only in them compare equal:
  // {3, 1, 0} and {7, 1, kBold} both give {-1, 1, 0}.
  return {Pen::kDefaultColour, pen.background, 0};
}

PenEncoder::PenEncoder(const TerminalCaps& caps)
    : mode_(caps.colour_mode()),
      sgr0_(caps.sgr0),
      op_(caps.op),
      sgr0_resets_colours_(caps.sgr0_resets_colours()) {
  // An attribute that cannot be turned off again, or not be shown with colours, is left
  // out.
  const bool colours = mode_ != ColourMode::kNone;
  auto usable = [&](const std::string& cap, int no_colour_bit) {
    return !sgr0_.empty() && !cap.empty() && !(colours && (caps.ncv & no_colour_bit) != 0);
  };
  if (usable(caps.bold, kNoColourBold))
    flag_on_[0] = caps.bold;
  if (usable(caps.blink, kNoColourBlink))
    flag_on_[1] = caps.blink;
  if (usable(caps.rev, kNoColourReverse))
    flag_on_[2] = caps.rev;
  for (int vga = 0; vga < kVgaColours; ++vga) {
    foreground_[vga] = ColourBytes(mode_, caps, vga, true);
    background_[vga] = ColourBytes(mode_, caps, vga, false);
  }

  // An empty string in flag_on_ marks an attribute as unusable. No pen in the table then asks for
  // it, so Change can append the string without a check.
  auto flag_if = [this](bool wanted, std::uint8_t flag) -> std::uint8_t {
    const std::size_t slot = flag == Pen::kBold ? 0 : flag == Pen::kBlink ? 1 : 2;
    return wanted && !flag_on_[slot].empty() ? flag : 0;
  };
  // Bits 0 to 3 are the foreground, 4 to 6 the background, 7 is blink. 0x9E gives foreground 14,
  // background 1 and blink; in 8 colours the 14 becomes 6 with bold.
  for (unsigned attribute = 0; attribute < pens_.size(); ++attribute) {
    const unsigned fg = attribute & kForegroundMask;
    const unsigned bg = (attribute >> kBackgroundShift) & kBackgroundMask;
    Pen pen;
    pen.flags = flag_if((attribute & kBlinkBit) != 0, Pen::kBlink);
    switch (mode_) {
      case ColourMode::kNone:
        pen.flags |= flag_if((fg & kBrightBit) != 0, Pen::kBold);
        // Without colours, any background but black shows as reverse: 0x1F becomes bold and
        // reverse.
        pen.flags |= flag_if(bg != 0, Pen::kReverse);
        break;
      case ColourMode::kAnsi8:
        pen.foreground = static_cast<std::int8_t>(fg & ~kBrightBit);
        pen.background = static_cast<std::int8_t>(bg);
        pen.flags |= flag_if((fg & kBrightBit) != 0, Pen::kBold);
        break;
      default:
        pen.foreground = static_cast<std::int8_t>(fg);
        pen.background = static_cast<std::int8_t>(bg);
        break;
    }
    pens_[attribute] = pen;
  }
}

Pen PenEncoder::Reset(std::string* out) const {
  out->append(sgr0_);
  Pen pen;
  if (!sgr0_resets_colours_) {
    if (op_.empty()) {
      // The colours are whatever they were before. Unknown differs from every real colour, so the
      // next Change sends the ones it wants.
      pen.foreground = pen.background = Pen::kUnknownColour;
    } else {
      out->append(op_);
    }
  }
  return pen;
}

void PenEncoder::DefaultColours(Pen* pen, std::string* out) const {
  // The shorter way wins. sgr0 also drops the attributes, and the pen from Reset says so; op
  // leaves them on, so the flags stay as they are.
  if (op_.empty() || (sgr0_resets_colours_ && sgr0_.size() <= op_.size())) {
    *pen = Reset(out);
    return;
  }
  out->append(op_);
  pen->foreground = pen->background = Pen::kDefaultColour;
}

// The order matters: a reset or a return to default colours can undo the rest, so both come before
// anything is set. From {7, 1, kBold} to {7, 0, 0}, Reset gives {-1, -1, 0}, and then both colours
// are sent, though the foreground was 7 already.
void PenEncoder::Change(Pen* pen, const Pen& want, std::string* out) const {
  // Attributes go off only all at once.
  if ((pen->flags & ~want.flags) != 0)
    *pen = Reset(out);
  // Both colours go back to default together, even if only one should; the other is sent again
  // below.
  if ((want.foreground == Pen::kDefaultColour && pen->foreground != Pen::kDefaultColour) ||
      (want.background == Pen::kDefaultColour && pen->background != Pen::kDefaultColour)) {
    DefaultColours(pen, out);
  }
  for (std::size_t slot = 0; slot < kFlags.size(); ++slot) {
    const std::uint8_t flag = kFlags[slot];
    if ((want.flags & flag) != 0 && (pen->flags & flag) == 0) {
      out->append(flag_on_[slot]);
      pen->flags |= flag;
    }
  }
  // The negative values are markers, not indexes into the table.
  if (want.foreground >= 0 && want.foreground != pen->foreground) {
    out->append(foreground_[want.foreground]);
    pen->foreground = want.foreground;
  }
  if (want.background >= 0 && want.background != pen->background) {
    out->append(background_[want.background]);
    pen->background = want.background;
  }
}

// `background` is used as an index unless it is kDefaultColour, so kUnknownColour must not be
// passed.
void PenEncoder::ChangeForErase(Pen* pen, std::int8_t background, std::string* out) const {
  if (pen->flags != 0)
    *pen = Reset(out);
  if (background == Pen::kDefaultColour) {
    if (pen->background != Pen::kDefaultColour)
      DefaultColours(pen, out);
  } else if (pen->background != background) {
    out->append(background_[background]);
    pen->background = background;
  }
}

}  // namespace host
