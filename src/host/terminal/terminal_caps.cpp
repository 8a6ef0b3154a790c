#include "host/terminal/terminal_caps.h"

// term.h names every capability as a macro (lines, columns, bell, ...): this file keeps
// clear of those names.
#include <ncursesw/term.h>

#include "host/terminal/terminfo_strings.h"

namespace host {
namespace {

constexpr int kDirectColours = 0x1000000;
constexpr int kPalette256 = 256;
constexpr int kAnsi16 = 16;
constexpr int kAnsi8 = 8;
constexpr int kSetuptermOk = 0;
constexpr int kTerminfoFound = 1;
constexpr int kNoDatabase = -1;

// A string capability of the description loaded now; empty when it has none.
std::string Text(const char* cap) {
  const char* value = tigetstr(cap);
  // (char*)-1 is how tigetstr says the name is no string capability.
  if (value == nullptr ||
      value == reinterpret_cast<char*>(-1))  // NOLINT(performance-no-int-to-ptr)
    return {};
  return WithoutPadding(value);
}

bool Flag(const char* cap) {
  return tigetflag(cap) > 0;
}

int Number(const char* cap) {
  const int value = tigetnum(cap);
  return value > 0 ? value : 0;
}

// The RGB capability may be given as a flag, a number or a string; any of them says the
// terminal takes 24-bit colours. Tc is tmux's older flag for the same.
bool TakesRgb() {
  return Flag("RGB") || Number("RGB") > 0 || !Text("RGB").empty() || Flag("Tc");
}

TerminalCaps ReadCaps(const char* term, bool utf8) {
  TerminalCaps caps;
  caps.name = term;
  caps.utf8 = utf8;
  caps.cup = Text("cup");
  caps.home = Text("home");
  caps.cr = Text("cr");
  caps.cub1 = Text("cub1");
  caps.cuf1 = Text("cuf1");
  caps.cuu1 = Text("cuu1");
  caps.cud1 = Text("cud1");
  caps.hpa = Text("hpa");
  caps.vpa = Text("vpa");
  caps.cub = Text("cub");
  caps.cuf = Text("cuf");
  caps.cuu = Text("cuu");
  caps.cud = Text("cud");
  caps.el = Text("el");
  caps.ed = Text("ed");
  caps.clear = Text("clear");
  caps.csr = Text("csr");
  caps.ich1 = Text("ich1");
  caps.ich = Text("ich");
  caps.smir = Text("smir");
  caps.rmir = Text("rmir");
  caps.sgr0 = Text("sgr0");
  caps.bold = Text("bold");
  caps.blink = Text("blink");
  caps.rev = Text("rev");
  caps.sitm = Text("sitm");
  caps.setaf = Text("setaf");
  caps.setab = Text("setab");
  caps.setrgbf = Text("setrgbf");
  caps.setrgbb = Text("setrgbb");
  caps.op = Text("op");
  caps.colors = Number("colors");
  caps.rgb = TakesRgb();
  caps.ncv = Number("ncv");
  caps.smcup = Text("smcup");
  caps.rmcup = Text("rmcup");
  caps.civis = Text("civis");
  caps.cnorm = Text("cnorm");
  caps.cvvis = Text("cvvis");
  caps.rmkx = Text("rmkx");
  caps.bce = Flag("bce");
  caps.am = Flag("am");
  caps.xenl = Flag("xenl");
  caps.msgr = Flag("msgr");
  for (int i = 0; strnames[i] != nullptr; ++i) {
    if (strnames[i][0] == 'k') {
      if (std::string sequence = Text(strnames[i]); !sequence.empty())
        caps.keys.emplace(strnames[i], std::move(sequence));
    }
  }
  // A carriage return is one byte on every terminal that addresses its cursor; the few
  // descriptions that leave it out still move by it.
  if (caps.cr.empty())
    caps.cr = "\r";
  return caps;
}

// The description named by `term`, or nothing with setupterm's `status`. setupterm makes the
// description it loads the current one; the one current before (a curses screen's, or none)
// is put back, and the new one freed.
std::optional<TerminalCaps> Load(const char* term, bool utf8, int* status) {
  TERMINAL* const previous = cur_term;
  const int loaded = setupterm(term, -1, status);
  TERMINAL* const mine = cur_term;
  if (loaded != kSetuptermOk || *status != kTerminfoFound || mine == nullptr || mine == previous) {
    if (cur_term != previous)
      set_curterm(previous);
    return std::nullopt;
  }
  TerminalCaps caps = ReadCaps(term, utf8);
  set_curterm(previous);
  del_curterm(mine);
  return caps;
}

}  // namespace

std::optional<TerminalCaps> TerminalCaps::FromTerminfo(const char* term, bool utf8,
                                                       std::string* error) {
  if (term == nullptr || *term == '\0') {
    *error = "The terminal type is not set: set TERM to the type of this terminal";
    return std::nullopt;
  }
  const std::string quoted = std::string("\"") + term + "\"";
  int status = 0;
  std::optional<TerminalCaps> caps = Load(term, utf8, &status);
  if (!caps) {
    *error = status == kNoDatabase
                 ? "No terminal descriptions (terminfo) were found for the terminal type " + quoted
                 : "The terminal type " + quoted + " is not known (it has no terminfo description)";
    return std::nullopt;
  }
  if (!caps->CanShowTheScreen()) {
    *error = "The terminal type " + quoted +
             " cannot move the cursor or clear the screen, which Scribomata needs: run it in "
             "a terminal that can, with TERM naming that terminal's type";
    return std::nullopt;
  }
  return caps;
}

std::optional<TerminalCaps> TerminalCaps::ReadTerminfo(const char* term, bool utf8) {
  int status = 0;
  return term == nullptr || *term == '\0' ? std::nullopt : Load(term, utf8, &status);
}

ColourMode TerminalCaps::colour_mode() const {
  if (setaf.empty() || setab.empty())
    return ColourMode::kNone;
  if (colors >= kDirectColours || rgb || (!setrgbf.empty() && !setrgbb.empty()))
    return ColourMode::kDirect;
  if (colors >= kPalette256)
    return ColourMode::kPalette256;
  if (colors >= kAnsi16)
    return ColourMode::kAnsi16;
  if (colors >= kAnsi8)
    return ColourMode::kAnsi8;
  return ColourMode::kNone;
}

bool TerminalCaps::sgr0_resets_colours() const {
  constexpr std::string_view kForms[] = {"\x1b[m", "\x1b[0m", "\x1b[0;"};
  for (const std::string_view form : kForms) {
    if (sgr0.find(form) != std::string::npos)
      return true;
  }
  return false;
}

}  // namespace host
