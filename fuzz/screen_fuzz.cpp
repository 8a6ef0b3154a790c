// Arbitrary texts and control codes printed on the screen model, with cursor placing and
// colours in between: the cursor must stay on the screen and row 25 out of reach.
#include <cstddef>
#include <cstdint>

#include "host/seam/display.h"
#include "services/screen.h"
#include "support/byte_reader.h"
#include "support/fuzz_check.h"
#include "support/screen_script.h"

namespace {

class NullDisplay final : public host::Display {
 public:
  void Changed(host::FrameView&) override {}
  void Present(host::FrameView& frame) override { frame.TakeChangedRows(); }
  void Beep() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  testing_support::ByteReader reader(data, size);
  testing_support::ScreenScript script(reader);
  NullDisplay display;
  services::Screen screen(display, script.start_row(), script.start_column());
  while (!script.done()) {
    if (script.Step(screen)) {
      screen.TakeChangedRows();
      FUZZ_CHECK(screen.TakeChangedRows().none());
    }
  }
  return 0;
}
