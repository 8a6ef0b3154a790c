// The window and the terminal give the same key for the same key press.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/terminal/key_decoder.h"
#include "host/window/sdl_key_events.h"

namespace host {
namespace {

// One key press told twice: as the SDL events the window gets and as the bytes a terminal sends.
// The name becomes part of the test's name, so it must be unique and hold only letters and digits.
struct AgreementCase {
  const char* name;
  std::vector<SDL_Event> events;
  std::string terminal_bytes;
};

// Brings the window's keys into the form the decoder reports, so that the two lists can be
// compared directly. A key with a code becomes that one byte; a key with code 0 becomes a NUL and
// its scan code, so scan 0x50 gives "\0P".
std::vector<std::string> AsKeyTexts(const std::vector<PcKey>& keys) {
  std::vector<std::string> texts;
  for (const PcKey& key : keys) {
    if (key.code != 0) {
      texts.emplace_back(1, static_cast<char>(key.code));
    } else {
      // The braces build a string of exactly two characters. A literal beginning with NUL would
      // give an empty one.
      texts.push_back(std::string{'\0', static_cast<char>(key.scan)});
    }
  }
  return texts;
}

class KeyTableAgreementTest : public ::testing::TestWithParam<AgreementCase> {};

TEST_P(KeyTableAgreementTest, WindowGivesWhatTheTerminalGives) {
  KeyDecoder decoder;
  std::vector<std::string> terminal;
  decoder.Feed(GetParam().terminal_bytes, 0, &terminal);
  // The bytes came at time 0, and this moment is far later, so an ESC still held back as the
  // possible start of a sequence is given out as a key. The Esc case depends on it.
  decoder.Expire(1'000'000, &terminal);
  // Exactly one key is required before comparing. Otherwise two empty lists would agree, and a
  // sequence that neither side knows would pass.
  ASSERT_EQ(terminal.size(), 1u);
  EXPECT_EQ(AsKeyTexts(Translate(GetParam().events)), terminal);
}

// A hex escape takes in every hex digit that follows, so "\x1b" stands apart from "a", "1", "9"
// and "0", while "\x1bm" and "\x1b-" can be written whole. CtrlSpace sends a single NUL byte,
// which needs the string constructor because a literal would come out empty. EAcute reaches the
// window as a text event and the terminal as the same UTF-8 bytes, and has to end as one key on
// both sides.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTableAgreementTest,
    ::testing::Values(AgreementCase{"Up", {Down(SDLK_UP)}, "\x1b[A"},
                      AgreementCase{"Down", {Down(SDLK_DOWN)}, "\x1b[B"},
                      AgreementCase{"Right", {Down(SDLK_RIGHT)}, "\x1b[C"},
                      AgreementCase{"Left", {Down(SDLK_LEFT)}, "\x1b[D"},
                      AgreementCase{"Home", {Down(SDLK_HOME)}, "\x1b[H"},
                      AgreementCase{"End", {Down(SDLK_END)}, "\x1b[F"},
                      AgreementCase{"Insert", {Down(SDLK_INSERT)}, "\x1b[2~"},
                      AgreementCase{"Delete", {Down(SDLK_DELETE)}, "\x1b[3~"},
                      AgreementCase{"PageUp", {Down(SDLK_PAGEUP)}, "\x1b[5~"},
                      AgreementCase{"PageDown", {Down(SDLK_PAGEDOWN)}, "\x1b[6~"},
                      AgreementCase{"F1", {Down(SDLK_F1)}, "\x1bOP"},
                      AgreementCase{"F4", {Down(SDLK_F4)}, "\x1bOS"},
                      AgreementCase{"F5", {Down(SDLK_F5)}, "\x1b[15~"},
                      AgreementCase{"F10", {Down(SDLK_F10)}, "\x1b[21~"},
                      AgreementCase{"F11", {Down(SDLK_F11)}, "\x1b[23~"},
                      AgreementCase{"F12", {Down(SDLK_F12)}, "\x1b[24~"},
                      AgreementCase{"ShiftTab", {Down(SDLK_TAB, KMOD_LSHIFT)}, "\x1b[Z"},
                      AgreementCase{"AltA",
                                    {Down(SDLK_a, KMOD_LALT)},
                                    "\x1b"
                                    "a"},
                      AgreementCase{"AltM", {Down(SDLK_m, KMOD_LALT)}, "\x1bm"},
                      AgreementCase{"AltZ", {Down(SDLK_z, KMOD_LALT)}, "\x1bz"},
                      AgreementCase{"Alt1",
                                    {Down(SDLK_1, KMOD_LALT)},
                                    "\x1b"
                                    "1"},
                      AgreementCase{"Alt9",
                                    {Down(SDLK_9, KMOD_LALT)},
                                    "\x1b"
                                    "9"},
                      AgreementCase{"Alt0",
                                    {Down(SDLK_0, KMOD_LALT)},
                                    "\x1b"
                                    "0"},
                      AgreementCase{"AltMinus", {Down(SDLK_MINUS, KMOD_LALT)}, "\x1b-"},
                      AgreementCase{"AltEquals", {Down(SDLK_EQUALS, KMOD_LALT)}, "\x1b="},
                      AgreementCase{
                          "CtrlSpace", {Down(SDLK_SPACE, KMOD_LCTRL)}, std::string(1, '\0')},
                      AgreementCase{"CtrlA", {Down(SDLK_a, KMOD_LCTRL)}, "\x01"},
                      AgreementCase{"CtrlZ", {Down(SDLK_z, KMOD_LCTRL)}, "\x1a"},
                      AgreementCase{"Enter", {Down(SDLK_RETURN)}, "\r"},
                      AgreementCase{"Tab", {Down(SDLK_TAB)}, "\t"},
                      AgreementCase{"Backspace", {Down(SDLK_BACKSPACE)}, "\x7f"},
                      AgreementCase{"Esc", {Down(SDLK_ESCAPE)}, "\x1b"},
                      AgreementCase{"EAcute", {Text("\u00E9")}, "\u00E9"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace host
