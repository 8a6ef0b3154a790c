/*
 * Rewrites a stream of terminal output so that rendition changes are sent only when something
 * depends on them. Filter cuts the bytes into escape sequences, control bytes and runs of text;
 * Sequence sorts the escape sequences, and Sgr folds colour and attribute changes into wanted_
 * without sending them. Settle compares the wanted state with what the terminal is known to have
 * and writes the difference just before text or an erasure. The state lives on between calls, so
 * one filter must see the whole stream in order.
 */
#include "host/terminal/terminal_output_filter.h"

#include <array>
#include <charconv>
#include <optional>

namespace host {
namespace {

constexpr char kEsc = '\x1b';
constexpr unsigned char kDel = 0x7F;
constexpr std::string_view kPaletteReset = "104";

enum class Scan { kComplete, kPartial };

// The length of the escape sequence at the start of `text`, or kPartial when it is cut off.
Scan SequenceLength(std::string_view text, std::size_t* length) {
  // Without the byte after ESC the kind of sequence is unknown.
  if (text.size() < 2)
    return Scan::kPartial;
  const char kind = text[1];
  if (kind == '[') {
    std::size_t i = 2;
    // Parameter and intermediate bytes run from 0x20 to 0x3F; the first byte outside that range
    // ends the sequence and counts in its length. ESC [ 1 m stops at index 3 and is 4 long.
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x40 &&
           static_cast<unsigned char>(text[i]) >= 0x20) {
      ++i;
    }
    if (i >= text.size())
      return Scan::kPartial;
    *length = i + 1;
    return Scan::kComplete;
  }
  if (kind == ']' || kind == 'P' || kind == '_' || kind == '^') {  // strings up to BEL or ST
    for (std::size_t i = 2; i < text.size(); ++i) {
      if (text[i] == '\a') {
        *length = i + 1;
        return Scan::kComplete;
      }
      // ESC opens the two-byte terminator, so the byte after it is taken along. If ESC comes last,
      // the sequence has to wait for that byte.
      if (text[i] == kEsc) {
        if (i + 1 >= text.size())
          return Scan::kPartial;
        *length = i + 2;
        return Scan::kComplete;
      }
    }
    return Scan::kPartial;
  }
  // These take one more byte, such as the character set that ESC ( selects.
  if (kind == '(' || kind == ')' || kind == '*' || kind == '+' || kind == '#' || kind == ' ') {
    if (text.size() < 3)
      return Scan::kPartial;
    *length = 3;
    return Scan::kComplete;
  }
  *length = 2;
  return Scan::kComplete;
}

// The fields of a parameter list, without allocating: every typed key brings a few of these.
// More fields than any rendition of the display needs give nothing (not modelled).
constexpr std::size_t kMostFields = 24;
// The fields are views into the parameter text and are valid only as long as it is.
struct FieldList {
  std::array<std::string_view, kMostFields> fields;
  std::size_t count = 0;
  std::size_t Size() const { return count; }
  std::string_view operator[](std::size_t i) const { return fields[i]; }
};

std::optional<FieldList> Fields(std::string_view parameters) {
  FieldList list;
  std::size_t start = 0;
  // Runs one step past the end to close the last field. Empty fields are kept: "1;;4" gives three,
  // and an empty list gives one empty field, which makes ESC [ m a reset.
  for (std::size_t i = 0; i <= parameters.size(); ++i) {
    if (i == parameters.size() || parameters[i] == ';') {
      if (list.count == kMostFields)
        return std::nullopt;
      list.fields[list.count++] = parameters.substr(start, i - start);
      start = i + 1;
    }
  }
  return list;
}

std::string_view FirstField(std::string_view parameters) {
  return parameters.substr(0, parameters.find(';'));
}

// An empty field counts as 0. The whole field must be a number: "4:3" stops at the colon and
// fails, as does a value too large for int.
bool Number(std::string_view field, int* value) {
  if (field.empty()) {
    *value = 0;
    return true;
  }
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), *value);
  return error == std::errc() && end == field.data() + field.size();
}

// Motions that change no cell, so a pending rendition can wait beyond them.
bool IsCursorMotion(char final_byte) {
  switch (final_byte) {
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'E':
    case 'F':
    case 'G':
    case 'H':
    case 'd':
    case 'f':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string TerminalOutputFilter::Filter(std::string_view bytes) {
  // The tail kept from the last call goes in front: "ESC [ 3" followed by "1m" in the next call is
  // read as one sequence.
  std::string input = std::move(partial_);
  partial_.clear();
  input.append(bytes);
  std::string out;
  out.reserve(input.size());
  std::size_t i = 0;
  while (i < input.size()) {
    const auto b = static_cast<unsigned char>(input[i]);
    if (b == static_cast<unsigned char>(kEsc)) {
      std::size_t length = 0;
      if (SequenceLength(std::string_view(input).substr(i), &length) == Scan::kPartial) {
        partial_ = input.substr(i);
        break;
      }
      Sequence(std::string_view(input).substr(i, length), &out);
      i += length;
      continue;
    }
    if (b < 0x20 || b == kDel) {
      // Motions and the bell leave the cells alone; a line feed may scroll in blank cells.
      if (b != '\r' && b != '\b' && b != '\t' && b != '\a')
        Settle(&out);
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    std::size_t end = i;
    // Bytes from 0x80 up belong to the run, so the bytes of a UTF-8 character stay together. The
    // rendition cannot change inside a run, so one Settle covers it.
    while (end < input.size() && static_cast<unsigned char>(input[end]) >= 0x20 &&
           static_cast<unsigned char>(input[end]) != kDel) {
      ++end;
    }
    Settle(&out);
    out.append(input, i, end - i);
    i = end;
  }
  return out;
}

void TerminalOutputFilter::Sequence(std::string_view sequence, std::string* out) {
  const char kind = sequence[1];
  if (kind == '[') {
    const char final_byte = sequence.back();
    // Cuts off ESC, [ and the final byte; SequenceLength gives such a sequence at least these
    // three.
    const std::string_view parameters = sequence.substr(2, sequence.size() - 3);
    // A leading byte such as '?' marks a private sequence, whose final byte may mean something
    // else: a private 'm' is no rendition change.
    const bool private_mode = !parameters.empty() && (parameters[0] < '0' || parameters[0] > ';');
    if (final_byte == 'm' && !private_mode) {
      Sgr(parameters, sequence, out);
      return;
    }
    const bool cursor_shape = private_mode && (parameters == "?25" || parameters == "?12");
    // Erasures, for example, fill cells with the background in force, so the wanted rendition must
    // reach the terminal first. Motions and cursor modes do not depend on it.
    if (!(IsCursorMotion(final_byte) && !private_mode) && !cursor_shape)
      Settle(out);
    out->append(sequence);
    // Screen switches, resets and restores may bring back another rendition.
    if (final_byte == 'h' || final_byte == 'l' || final_byte == 'p') {
      if (!cursor_shape) {
        actual_.reset();
        actual_g0_.reset();
      }
    }
    return;
  }
  // curses resets the palette when it prepares the screen; the display never changes the
  // palette, and the reset would undo a theme the user set.
  if (kind == ']' && sequence.substr(2).starts_with(kPaletteReset))
    return;
  if (kind == '(' && sequence.size() == 3) {
    // Only noted; Settle sends it when something is drawn, so switching to another set and back in
    // between costs nothing.
    wanted_g0_ = sequence[2];
    return;
  }
  // Settled first because the sequence may use or save the rendition, as ESC 7 does.
  Settle(out);
  out->append(sequence);
  // ESC 8 restores a saved rendition and ESC c resets the terminal. With the actual state
  // forgotten, the next Settle sends everything in full.
  if (kind == '8' || kind == 'c') {
    actual_.reset();
    actual_g0_.reset();
  }
}

void TerminalOutputFilter::Sgr(std::string_view parameters, std::string_view sequence,
                               std::string* out) {
  // A list that starts with a reset does not depend on what came before, so tracking can resume
  // there after it was given up.
  const bool resets = FirstField(parameters) == "0" || FirstField(parameters).empty();
  if (!wanted_known_ && !resets) {
    out->append(sequence);
    return;
  }
  // Worked out on a copy: if ApplySgr fails halfway, wanted_ is still intact for the Settle below,
  // which gives the raw sequence the right base.
  Rendition next = wanted_known_ ? wanted_ : Rendition{};
  if (!ApplySgr(parameters, &next)) {
    // Something this filter does not model: send it as it is and stop guessing.
    Settle(out);
    out->append(sequence);
    wanted_known_ = false;
    actual_.reset();
    return;
  }
  // Nothing is sent yet. Red followed by a reset with no text between leaves wanted_ equal to
  // actual_, and neither reaches the terminal.
  wanted_ = next;
  wanted_known_ = true;
}

void TerminalOutputFilter::Settle(std::string* out) {
  // An empty optional equals no value, so an unknown state is always sent.
  if (actual_g0_ != wanted_g0_) {
    out->push_back(kEsc);
    out->push_back('(');
    out->push_back(wanted_g0_);
    actual_g0_ = wanted_g0_;
  }
  if (wanted_known_ && actual_ != wanted_) {
    out->append(SgrText(wanted_));
    actual_ = wanted_;
  }
}

// Applies the fields from left to right. On false, `r` may be partly changed and must be
// discarded.
bool TerminalOutputFilter::ApplySgr(std::string_view parameters, Rendition* r) {
  const std::optional<FieldList> list = Fields(parameters);
  if (!list)
    return false;
  const FieldList& fields = *list;
  for (std::size_t i = 0; i < fields.Size(); ++i) {
    const std::string_view field = fields[i];
    // The colon form carries the whole colour in one field, so it is kept as it stands.
    if (field.starts_with("38:") || field.starts_with("48:")) {
      (field[0] == '3' ? r->foreground : r->background) = std::string(field);
      continue;
    }
    int n = 0;
    if (!Number(field, &n))
      return false;
    if (n == 0) {
      *r = Rendition{};
    } else if (n >= 1 && n <= 8 && n != 6) {
      // SGR 1 sets bit 1 and SGR 7 bit 7. 6 is not modelled and ends in the false below.
      r->flags |= 1u << n;
    } else if (n == 22) {
      // 22 ends both bold and faint; the other codes each clear one bit, 24 clearing bit 4.
      r->flags &= ~((1u << 1) | (1u << 2));
    } else if (n >= 23 && n <= 28 && n != 26) {
      r->flags &= ~(1u << (n - 20));
    } else if ((n >= 30 && n <= 37) || (n >= 90 && n <= 97)) {
      r->foreground = std::string(field);
    } else if ((n >= 40 && n <= 47) || (n >= 100 && n <= 107)) {
      r->background = std::string(field);
    } else if (n == 39) {
      r->foreground.clear();
    } else if (n == 49) {
      r->background.clear();
    } else if (n == 38 || n == 48) {
      if (i + 1 >= fields.Size())
        return false;
      // Counts the fields after the 38 or 48: "38;5;196" takes 2 more, "38;2;r;g;b" takes 4. A
      // list that ends too soon is refused.
      const std::size_t take = fields[i + 1] == "5" ? 2 : (fields[i + 1] == "2" ? 4 : 0);
      if (take == 0 || i + take >= fields.Size())
        return false;
      std::string colour(field);
      for (std::size_t k = 1; k <= take; ++k) {
        colour += ';';
        colour += fields[i + k];
      }
      (n == 38 ? r->foreground : r->background) = colour;
      // Skips the colour's own fields, which would otherwise be read as attributes: the 5 in
      // "38;5;196" as blinking.
      i += take;
    } else {
      return false;
    }
  }
  return true;
}

// Starts from a reset, so the text is right whatever the terminal had before. Bold with foreground
// "31" gives ESC [0;1;31m.
std::string TerminalOutputFilter::SgrText(const Rendition& r) {
  std::string text = "\x1b[0";
  for (int n = 1; n <= 8; ++n) {
    if ((r.flags & (1u << n)) != 0) {
      text += ';';
      text += static_cast<char>('0' + n);
    }
  }
  if (!r.foreground.empty())
    text += ";" + r.foreground;
  if (!r.background.empty())
    text += ";" + r.background;
  text += 'm';
  return text;
}

}  // namespace host
