#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/main_loop.h"
#include "console/main_state.h"
#include "services/pc_keys.h"
#include "services/service_error.h"
#include "services/system.h"
#include "support/program_fixture.h"
#include "support/start_up_state.h"

namespace testing_support {

// Key clip and return clip: each plays one sample, the byte at offset 43, so what the card
// played reads as a text of cue letters ("KKR" is two key cues and a return cue).
inline constexpr char kKeyCueSample = 'K';
inline constexpr char kReturnCueSample = 'R';

inline std::string OneSampleClip(char sample) {
  return std::string(43, '\0') + sample;
}

// The program as start-up leaves it: the card's settings, ClipBuffer, the title and a
// program directory that holds no clips until InstallClips.
class ConsoleFixture : public ProgramFixture {
 protected:
  explicit ConsoleFixture(std::optional<machine::CardConfig> card = machine::CardConfig{})
      : ProgramFixture(card) {
    std::filesystem::create_directory(ClipDirectory());
    SetStartUpState(rt_, ClipDirectory());
    rt_.vars.TitleText = "<< Scribomata >>";
  }

  std::filesystem::path ClipDirectory() const { return dir_.path() / "clips"; }

  void InstallClips() const {
    dir_.WriteFile("clips/101.wav", OneSampleClip(kKeyCueSample));
    dir_.WriteFile("clips/102.wav", OneSampleClip(kReturnCueSample));
  }

  std::string Cues() const { return std::string(audio_.samples.begin(), audio_.samples.end()); }

  // Runs a piece of the program until it ends or the script runs out.
  template <typename Body>
  std::optional<int> RunUntilEnd(Body body) {
    try {
      body();
    } catch (const ScriptExhausted&) {
      return std::nullopt;
    } catch (const services::ProgramEnd& end) {
      return end.status();
    }
    ADD_FAILURE() << "the program returned without ending";
    return std::nullopt;
  }

  // The main loop, entered as start-up enters it.
  std::optional<int> RunProgram() {
    return RunUntilEnd([&] { console::RunMainLoop(rt_); });
  }

  // A piece that returns the next state: empty when the script ran out first.
  template <typename Body>
  std::optional<console::MainState> RunUntilState(Body body) {
    try {
      return body();
    } catch (const ScriptExhausted&) {
      return std::nullopt;
    }
  }

  // A row without its trailing blanks.
  std::string Row(int row) const {
    std::string text = rt_.screen.RowText(row);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }
  int Foreground(int row, int column) const {
    return rt_.screen.Cell(row, column).attribute & 0x0F;
  }
  std::vector<std::string> AllRows() const {
    std::vector<std::string> rows;
    for (int row = 1; row <= services::Screen::kRows; ++row)
      rows.push_back(Row(row));
    return rows;
  }
  bool PrintWindowBlank() const {
    for (int row = 1; row <= services::Screen::kLastPrintRow; ++row) {
      if (!Row(row).empty())
        return false;
    }
    return true;
  }

  std::string Transcript() const { return dir_.ReadFile("PRINTCOL.TXT"); }
  void WriteTranscript(const std::string& bytes) const { dir_.WriteFile("PRINTCOL.TXT", bytes); }
};

// "COLOR " and the colour, then lines "line 1" to "line n", each ended by CR LF except the
// last.
inline std::string NumberedTranscript(const std::string& colour, int lines) {
  std::string bytes = "COLOR " + colour;
  for (int i = 1; i <= lines; ++i)
    bytes += "\r\nline " + std::to_string(i);
  return bytes;
}

}  // namespace testing_support
