/*
 * Feeds made-up SDL keyboard events to SdlKeyTranslator and compares the PC keys that come out,
 * each either a character code or a zero code with a scan code. Key presses and the text events
 * that follow them are separate in SDL, so many cases check that one keystroke gives one key,
 * whichever event carries it. The translator keeps state between events: a right Alt press that
 * still awaits its text, a number being typed with Alt on the keypad, and the full-screen toggles
 * not yet taken. Event order therefore matters, and the final Flush settles what is pending.
 */
#include "host/window/sdl_key_translator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/window/sdl_key_events.h"

namespace host {

// GoogleTest calls this when a comparison fails. The casts make the bytes print as numbers and not
// as characters.
void PrintTo(const PcKey& key, std::ostream* out) {
  *out << "{" << static_cast<int>(key.code) << ", " << static_cast<int>(key.scan) << "}";
}

namespace {

// A key that has a character code, in code page 437; its scan code is expected to be 0.
constexpr PcKey Chr(std::uint8_t code) {
  return {.code = code, .scan = 0};
}
// A key without a character: code 0 says that the scan code tells which key it is, as in Ext(72)
// for cursor up.
constexpr PcKey Ext(std::uint8_t scan) {
  return {.code = 0, .scan = scan};
}

struct TranslateCase {
  const char* name;
  std::vector<SDL_Event> events;
  std::vector<PcKey> keys;
};

class SdlKeyTranslatorTest : public ::testing::TestWithParam<TranslateCase> {};

TEST_P(SdlKeyTranslatorTest, GivesThePcKeys) {
  EXPECT_EQ(Translate(GetParam().events), GetParam().keys);
}

// GoogleTest accepts only letters, digits and underscores in these names, and no name twice within
// one instantiation.
std::string CaseName(const ::testing::TestParamInfo<TranslateCase>& info) {
  return info.param.name;
}

// One side stands for Ctrl and for Shift, but the two Alts are kept apart because the right one
// may be AltGr.
constexpr Uint16 kLeftAlt = KMOD_LALT;
constexpr Uint16 kRightAlt = KMOD_RALT;
constexpr Uint16 kCtrl = KMOD_LCTRL;
constexpr Uint16 kShift = KMOD_LSHIFT;
constexpr Uint16 kNum = KMOD_NUM;

// A plain letter's key press gives nothing and its text gives the character. With Ctrl the press
// itself gives the control code, the low five bits of the character: 'a' (0x61) gives 1 and '['
// (0x5B) gives 27. Text that follows such a press is dropped until the key is released, or Ctrl+A
// would give a second key. Ctrl+1 has no code of its own, so its text counts.
INSTANTIATE_TEST_SUITE_P(
    CharacterKeys, SdlKeyTranslatorTest,
    ::testing::Values(
        TranslateCase{"TypedText",
                      {Down(SDLK_a), Text("a"), Up(SDLK_a), Down(SDLK_2, kShift), Text("@"),
                       Up(SDLK_2, kShift)},
                      {Chr('a'), Chr('@')}},
        TranslateCase{"SeveralCharactersInOneText",
                      {Text("aZ9 ~")},
                      {Chr('a'), Chr('Z'), Chr('9'), Chr(' '), Chr('~')}},
        TranslateCase{"Utf8ThroughTheCodePage",
                      {Text("\u00E9"), Text("\u00FC\u2591")},
                      {Chr(0x82), Chr(0x81), Chr(0xB0)}},
        TranslateCase{"CharactersWithoutACodeAreDropped", {Text("\u20AC\u263Ax")}, {Chr('x')}},
        TranslateCase{"Enter", {Down(SDLK_RETURN)}, {Chr(13)}},
        TranslateCase{"KeypadEnter", {Keypad(SDL_SCANCODE_KP_ENTER)}, {Chr(13)}},
        TranslateCase{"Esc", {Down(SDLK_ESCAPE)}, {Chr(27)}},
        TranslateCase{"Backspace", {Down(SDLK_BACKSPACE)}, {Chr(8)}},
        TranslateCase{"Tab", {Down(SDLK_TAB)}, {Chr(9)}},
        TranslateCase{"ShiftTab", {Down(SDLK_TAB, kShift)}, {Ext(15)}},
        TranslateCase{"HeldKeyRepeats", {Down(SDLK_RETURN), Down(SDLK_RETURN)}, {Chr(13), Chr(13)}},
        TranslateCase{"CtrlLetters",
                      {Down(SDLK_a, kCtrl), Down(SDLK_c, kCtrl), Down(SDLK_z, KMOD_RCTRL),
                       Down(SDLK_s, kCtrl | kShift)},
                      {Chr(1), Chr(3), Chr(26), Chr(19)}},
        TranslateCase{
            "CtrlPunctuation",
            {Down(SDLK_LEFTBRACKET, kCtrl), Down(SDLK_BACKSLASH, kCtrl),
             Down(SDLK_RIGHTBRACKET, kCtrl), Down(SDLK_6, kCtrl), Down(SDLK_MINUS, kCtrl)},
            {Chr(27), Chr(28), Chr(29), Chr(30), Chr(31)}},
        TranslateCase{"CtrlAt", {Down(SDLK_2, kCtrl), Down(SDLK_SPACE, kCtrl)}, {Ext(3), Ext(3)}},
        TranslateCase{
            "CtrlWithOtherKeysKeepsTheirText", {Down(SDLK_1, kCtrl), Text("1")}, {Chr('1')}},
        TranslateCase{"AKeysOwnTextIsNotASecondKey", {Down(SDLK_a, kCtrl), Text("a")}, {Chr(1)}},
        TranslateCase{"TextAfterTheKeyIsReleasedIsKept",
                      {Down(SDLK_a, kCtrl), Up(SDLK_a, kCtrl), Text("b")},
                      {Chr(1), Chr('b')}},
        TranslateCase{"ModifiersAloneGiveNothing",
                      {Down(SDLK_LSHIFT, kShift), Down(SDLK_LCTRL, kCtrl | kShift),
                       Down(SDLK_CAPSLOCK), Down(SDLK_NUMLOCKCLEAR)},
                      {}}),
    CaseName);

// F1 to F10 run from 59 to 68, but F11 and F12 jump to 133 and 134. Ctrl, Alt and Shift do not
// change the codes here: Shift+F5 is still 59 + 4 = 63.
INSTANTIATE_TEST_SUITE_P(
    ExtendedKeys, SdlKeyTranslatorTest,
    ::testing::Values(
        TranslateCase{"CursorKeys",
                      {Down(SDLK_UP), Down(SDLK_DOWN), Down(SDLK_LEFT), Down(SDLK_RIGHT),
                       Down(SDLK_HOME), Down(SDLK_END), Down(SDLK_PAGEUP), Down(SDLK_PAGEDOWN),
                       Down(SDLK_INSERT), Down(SDLK_DELETE)},
                      {Ext(72), Ext(80), Ext(75), Ext(77), Ext(71), Ext(79), Ext(73), Ext(81),
                       Ext(82), Ext(83)}},
        TranslateCase{
            "FunctionKeys",
            {Down(SDLK_F1), Down(SDLK_F2), Down(SDLK_F10), Down(SDLK_F11), Down(SDLK_F12)},
            {Ext(59), Ext(60), Ext(68), Ext(133), Ext(134)}},
        TranslateCase{"ModifiedCursorKeyIsTheKey",
                      {Down(SDLK_UP, kCtrl), Down(SDLK_LEFT, kLeftAlt), Down(SDLK_F5, kShift)},
                      {Ext(72), Ext(75), Ext(63)}}),
    CaseName);

// Left Alt gives the scan code at the press and swallows the text. Right Alt has to wait: text
// equal to the key's own character means Alt (q gives 16), while other text means AltGr and is
// typed as it is (q with "@"). If no text comes, the next key, the release or the Flush settles it
// as Alt. A key without an Alt code, such as the comma, gives nothing when its text is only its
// own character.
INSTANTIATE_TEST_SUITE_P(
    AltKeys, SdlKeyTranslatorTest,
    ::testing::Values(
        TranslateCase{"LeftAltLetter",
                      {Down(SDLK_LALT, kLeftAlt), Down(SDLK_x, kLeftAlt), Text("x"),
                       Up(SDLK_x, kLeftAlt), Up(SDLK_LALT)},
                      {Ext(45)}},
        TranslateCase{
            "LeftAltShiftLetter", {Down(SDLK_a, kLeftAlt | kShift), Text("A")}, {Ext(30)}},
        TranslateCase{"LeftAltDigitsAndSigns",
                      {Down(SDLK_1, kLeftAlt), Text("1"), Down(SDLK_0, kLeftAlt), Text("0"),
                       Down(SDLK_MINUS, kLeftAlt), Down(SDLK_EQUALS, kLeftAlt)},
                      {Ext(120), Ext(129), Ext(130), Ext(131)}},
        TranslateCase{"LeftAltWithAKeyWithoutAltCode", {Down(SDLK_COMMA, kLeftAlt), Text(",")}, {}},
        TranslateCase{"RightAltLetter", {Down(SDLK_q, kRightAlt), Text("q")}, {Ext(16)}},
        TranslateCase{"RightAltAsAltGr", {Down(SDLK_q, kRightAlt), Text("@")}, {Chr('@')}},
        TranslateCase{
            "AltGrOnAKeyWithoutAltCode", {Down(SDLK_8, kRightAlt), Text("[")}, {Chr('[')}},
        TranslateCase{"RightAltWithoutText", {Down(SDLK_q, kRightAlt)}, {Ext(16)}},
        TranslateCase{"RightAltLetterThenAnother",
                      {Down(SDLK_q, kRightAlt), Down(SDLK_w, kRightAlt), Text("w")},
                      {Ext(16), Ext(17)}},
        TranslateCase{"RightAltReleasedBeforeText",
                      {Down(SDLK_e, kRightAlt), Up(SDLK_e, kRightAlt), Text("x")},
                      {Ext(18), Chr('x')}},
        TranslateCase{
            "RightAltWithAKeyWithoutAltCode", {Down(SDLK_COMMA, kRightAlt), Text(",")}, {}}),
    CaseName);

// Alt held, keypad digits, Alt let go.
std::vector<SDL_Event> AltKeypad(const std::vector<SDL_Scancode>& digits, Uint16 alt = kLeftAlt,
                                 Uint16 extra = KMOD_NONE) {
  // Only kLeftAlt selects the left key; any other value of alt is taken as the right one.
  const SDL_Keycode alt_key = alt == kLeftAlt ? SDLK_LALT : SDLK_RALT;
  std::vector<SDL_Event> events = {Down(alt_key, alt | extra)};
  for (const SDL_Scancode digit : digits) {
    events.push_back(Keypad(digit, alt | extra));
    if ((extra & kNum) != 0) {
      // SDL numbers the keypad digits 1 to 9 and then 0, so the distance from KP_1 plus one is the
      // digit, and 0 comes out as 10 % 10. The text is added only with Num Lock, to show that it
      // is not typed beside the number.
      const char text[2] = {static_cast<char>('0' + (digit - SDL_SCANCODE_KP_1 + 1) % 10), '\0'};
      events.push_back(Text(text));
    }
    events.push_back(Up(SDL_SCANCODE_TO_KEYCODE(digit), alt | extra, digit));
  }
  // The release carries no Alt in its modifiers, which tells the translator that no Alt is held
  // any more and the number is complete.
  events.push_back(Up(alt_key, extra));
  return events;
}

constexpr SDL_Scancode kKp0 = SDL_SCANCODE_KP_0;
constexpr SDL_Scancode kKp1 = SDL_SCANCODE_KP_1;
constexpr SDL_Scancode kKp2 = SDL_SCANCODE_KP_2;
constexpr SDL_Scancode kKp3 = SDL_SCANCODE_KP_3;
constexpr SDL_Scancode kKp4 = SDL_SCANCODE_KP_4;
constexpr SDL_Scancode kKp5 = SDL_SCANCODE_KP_5;
constexpr SDL_Scancode kKp6 = SDL_SCANCODE_KP_6;

// Puts several sequences into one batch for a single translator, so state left over from one would
// show in the next.
std::vector<SDL_Event> Joined(const std::vector<std::vector<SDL_Event>>& parts) {
  std::vector<SDL_Event> events;
  for (const auto& part : parts)
    events.insert(events.end(), part.begin(), part.end());
  return events;
}

// The number counts modulo 256 and is given when the last Alt is let go: 321 gives 65, 'A', and
// 12345 gives 12345 - 48 * 256 = 57. A result of 0, as for 256, gives nothing. Another key throws
// away the digits typed so far, so 6, Alt+X, 4 gives Alt+X and then code 4; Shift does not.
INSTANTIATE_TEST_SUITE_P(
    AltKeypad, SdlKeyTranslatorTest,
    ::testing::Values(
        TranslateCase{"SixFourIsAt", AltKeypad({kKp6, kKp4}), {Chr('@')}},
        TranslateCase{
            "WithNumLockTheDigitsTypeNothing", AltKeypad({kKp6, kKp5}, kLeftAlt, kNum), {Chr('A')}},
        TranslateCase{"RightAlt", AltKeypad({kKp6, kKp4}, kRightAlt), {Chr('@')}},
        TranslateCase{"Modulo256", AltKeypad({kKp3, kKp2, kKp1}), {Chr('A')}},
        TranslateCase{"LeadingZero", AltKeypad({kKp0, kKp6, kKp4}), {Chr('@')}},
        TranslateCase{"LongNumber", AltKeypad({kKp1, kKp2, kKp3, kKp4, kKp5}), {Chr(57)}},
        TranslateCase{"ComingToZeroGivesNothing", AltKeypad({kKp2, kKp5, kKp6}), {}},
        TranslateCase{"AltAloneGivesNothing", AltKeypad({}), {}},
        TranslateCase{"EachAltGivesItsOwnNumber",
                      Joined({AltKeypad({kKp6, kKp5}), AltKeypad({kKp6, kKp6})}),
                      {Chr('A'), Chr('B')}},
        TranslateCase{"BothAltsHeldUntilTheLastIsLetGo",
                      {Down(SDLK_LALT, kLeftAlt), Keypad(kKp6, kLeftAlt),
                       Down(SDLK_RALT, kLeftAlt | kRightAlt), Keypad(kKp4, kLeftAlt | kRightAlt),
                       Up(SDLK_LALT, kRightAlt), Up(SDLK_RALT)},
                      {Chr('@')}},
        // Alt is Alt whichever of the two is held: the number goes on under the right one.
        TranslateCase{"LeftAltLetGoWhileTheRightIsHeld",
                      {Down(SDLK_LALT, kLeftAlt), Keypad(kKp6, kLeftAlt),
                       Down(SDLK_RALT, kLeftAlt | kRightAlt), Up(SDLK_LALT, kRightAlt),
                       Keypad(kKp4, kRightAlt), Up(SDLK_RALT)},
                      {Chr('@')}},
        TranslateCase{"AnotherKeyStartsTheNumberAfresh",
                      {Down(SDLK_LALT, kLeftAlt), Keypad(kKp6, kLeftAlt), Down(SDLK_x, kLeftAlt),
                       Text("x"), Keypad(kKp4, kLeftAlt), Up(SDLK_LALT)},
                      {Ext(45), Chr(4)}},
        TranslateCase{"ShiftDoesNotInterrupt",
                      {Down(SDLK_LALT, kLeftAlt), Keypad(kKp6, kLeftAlt),
                       Down(SDLK_LSHIFT, kLeftAlt | kShift), Keypad(kKp4, kLeftAlt | kShift),
                       Up(SDLK_LSHIFT, kLeftAlt), Up(SDLK_LALT)},
                      {Chr('@')}}),
    CaseName);

// Without Num Lock the key press gives the cursor key; the 5 in the middle has none, so eleven
// presses give ten keys. With Num Lock the press gives nothing and the text event supplies the
// character.
INSTANTIATE_TEST_SUITE_P(
    Keypad, SdlKeyTranslatorTest,
    ::testing::Values(TranslateCase{"WithoutNumLockTheCursorKeys",
                                    {Keypad(SDL_SCANCODE_KP_8), Keypad(SDL_SCANCODE_KP_2),
                                     Keypad(kKp4), Keypad(kKp6), Keypad(SDL_SCANCODE_KP_7),
                                     Keypad(kKp1), Keypad(SDL_SCANCODE_KP_9), Keypad(kKp3),
                                     Keypad(kKp0), Keypad(SDL_SCANCODE_KP_PERIOD), Keypad(kKp5)},
                                    {Ext(72), Ext(80), Ext(75), Ext(77), Ext(71), Ext(79), Ext(73),
                                     Ext(81), Ext(82), Ext(83)}},
                      TranslateCase{"WithNumLockTheirText",
                                    {Keypad(SDL_SCANCODE_KP_8, kNum), Text("8"),
                                     Keypad(SDL_SCANCODE_KP_PERIOD, kNum), Text(".")},
                                    {Chr('8'), Chr('.')}}),
    CaseName);

// toggles is the number of full-screen switches expected from the whole sequence, apart from the
// keys typed.
struct FullScreenCase {
  const char* name;
  std::vector<SDL_Event> events;
  std::vector<PcKey> keys;
  int toggles;
};

// Without this GoogleTest would print the parameter as raw bytes.
void PrintTo(const FullScreenCase& c, std::ostream* out) {
  *out << c.name;
}

class FullScreenToggleTest : public ::testing::TestWithParam<FullScreenCase> {};

TEST_P(FullScreenToggleTest, AltEnterTogglesAndTypesNothing) {
  // Translate is not used here because it keeps its translator to itself, and the toggles are read
  // from the translator after the keys.
  SdlKeyTranslator translator;
  std::vector<PcKey> keys;
  for (const SDL_Event& event : GetParam().events)
    translator.Feed(event, &keys);
  translator.Flush(&keys);
  EXPECT_EQ(keys, GetParam().keys);
  EXPECT_EQ(translator.TakeFullScreenToggles(), GetParam().toggles);
  // Taking the toggles clears the count; otherwise the caller would act on the same key press
  // again.
  EXPECT_EQ(translator.TakeFullScreenToggles(), 0);
}

// Marks a key press as one the keyboard repeats while the key is held, which Down leaves at 0.
SDL_Event Repeated(SDL_Event event) {
  event.key.repeat = 1;
  return event;
}

// Held down, Alt+Enter must switch once, or the window would flicker between its two modes;
// pressed again after a release it counts anew. Ctrl+Enter is plain Enter. In the last case the 6
// typed before Enter is dropped, so only the 4 remains when Alt is let go.
INSTANTIATE_TEST_SUITE_P(
    Keys, FullScreenToggleTest,
    ::testing::Values(
        FullScreenCase{"LeftAltEnter",
                       {Down(SDLK_LALT, kLeftAlt), Down(SDLK_RETURN, kLeftAlt),
                        Up(SDLK_RETURN, kLeftAlt), Up(SDLK_LALT)},
                       {},
                       1},
        FullScreenCase{"RightAltEnter", {Down(SDLK_RETURN, kRightAlt)}, {}, 1},
        FullScreenCase{"AltKeypadEnter", {Keypad(SDL_SCANCODE_KP_ENTER, kLeftAlt)}, {}, 1},
        FullScreenCase{"HeldDownTogglesOnce",
                       {Down(SDLK_RETURN, kLeftAlt), Repeated(Down(SDLK_RETURN, kLeftAlt)),
                        Repeated(Down(SDLK_RETURN, kLeftAlt))},
                       {},
                       1},
        FullScreenCase{
            "TwiceIsTwo",
            {Down(SDLK_RETURN, kLeftAlt), Up(SDLK_RETURN, kLeftAlt), Down(SDLK_RETURN, kLeftAlt)},
            {},
            2},
        FullScreenCase{"EnterAloneIsEnter",
                       {Down(SDLK_RETURN), Down(SDLK_RETURN, kCtrl)},
                       {Chr(13), Chr(13)},
                       0},
        // Like any other key, it ends a number typed with Alt on the keypad.
        FullScreenCase{"EndsAnAltNumber",
                       {Down(SDLK_LALT, kLeftAlt), Keypad(kKp6, kLeftAlt),
                        Down(SDLK_RETURN, kLeftAlt), Keypad(kKp4, kLeftAlt), Up(SDLK_LALT)},
                       {Chr(4)},
                       1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace host
