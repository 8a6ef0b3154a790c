#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "host/terminal/screen_renderer.h"
#include "host/terminal/vterm_screen.h"
#include "support/fake_frame.h"

namespace testing_support {

// A renderer drawing a fake screen model onto an emulated terminal of the given size.
class RendererRig {
 public:
  RendererRig(const host::TerminalCaps& caps, int rows, int columns);

  int shown_rows() const { return std::min(rows_, host::kScreenRows); }

  // Renders the model as it is now and shows it on the terminal; gives the bytes.
  std::string Draw() {
    std::string out;
    renderer.Render(frame, shown_rows(), &out);
    screen.Feed(out);
    return out;
  }

  // The terminal shows the model: every glyph, the colours and attributes that show,
  // nothing beyond the model's cells, the cursor where the model has it; and it never
  // scrolled.
  ::testing::AssertionResult ShowsModel() const;

  // What a cell shows, as comparable values.
  struct Colour {
    int kind = 0;  // 0 the terminal's default, 1 a palette index, 2 a 24-bit colour
    int value = 0;
    friend bool operator==(const Colour&, const Colour&) = default;
  };
  struct Look {
    char32_t glyph = U' ';
    Colour foreground;
    Colour background;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    friend bool operator==(const Look&, const Look&) = default;
  };

  host::FakeFrame frame;
  host::ScreenRenderer renderer;
  VtermScreen screen;

 private:
  Look ModelLook(const host::TextCell& cell) const;

  int rows_;
  int columns_;
  std::array<Look, 256> attribute_looks_{};  // by attribute, the glyph left blank
};

}  // namespace testing_support
