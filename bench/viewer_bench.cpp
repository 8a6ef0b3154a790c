// The viewer on a 30,000-line transcript: the last page as the L, E and C keys load it, and
// one step up or down, each from the key to the final frame of the screen model.
#include <benchmark/benchmark.h>

#include <string>

#include "console/keys.h"
#include "console/main_state.h"
#include "console/transcript.h"
#include "console/viewer.h"
#include "machine/machine.h"
#include "services/runtime.h"
#include "support/benchmark_budgets.h"
#include "support/headless_host.h"
#include "support/long_transcript.h"

namespace {

constexpr int kUpScanCode = 72;
constexpr int kDownScanCode = 80;
constexpr double kViewerStepBudgetMs = 30;

// The whole program on the headless host, in a directory that holds the long transcript.
class ViewerRig {
 public:
  ViewerRig() : machine_(host_.clock, audio_, machine::CardConfig{}), rt_(host_, machine_) {
    bench_support::WriteLongTranscript(directory_.path());
  }
  services::Runtime& rt() { return rt_; }
  testing_support::HeadlessHost& host() { return host_; }

 private:
  testing_support::TempDirectory directory_;
  testing_support::HeadlessHost host_;
  testing_support::RecordingSink audio_;
  machine::Machine machine_;
  services::Runtime rt_;
};

void BM_LoadLastPage(benchmark::State& state) {
  ViewerRig rig;
  for (auto _ : state) {
    if (console::LoadLastPage(rig.rt()) != -1) {
      state.SkipWithError("LoadLastPage failed");
      break;
    }
  }
  state.counters["lines"] = rig.rt().vars.TotalLines;
}
BENCHMARK(BM_LoadLastPage)->Unit(benchmark::kMillisecond);

// One step through the real viewer: the key, then Esc to leave it. Each iteration starts
// from the same window, so every step reads the same number of lines.
void ViewerStep(benchmark::State& state, int scan_code, int lines_from_end) {
  ViewerRig rig;
  auto& vars = rig.rt().vars;
  if (console::LoadLastPage(rig.rt()) != -1) {
    state.SkipWithError("LoadLastPage failed");
    return;
  }
  for (auto _ : state) {
    vars.ShownLines = vars.TotalLines - lines_from_end;
    rig.host().Script({testing_support::ExtendedKey(scan_code), console::kEscapeKey});
    try {
      if (console::RunViewer(rig.rt()) != console::MainState::kExitProgram) {
        state.SkipWithError("the viewer did not leave on Esc");
        break;
      }
    } catch (const testing_support::ScriptExhausted&) {
      state.SkipWithError("the viewer asked for more keys");
      break;
    }
  }
  state.counters["lines"] = vars.ShownLines;
}

// From the end up: 29,999 lines read and printed.
void BM_ViewerUp(benchmark::State& state) {
  ViewerStep(state, kUpScanCode, 0);
}
BENCHMARK(BM_ViewerUp)->Unit(benchmark::kMillisecond);

// Down to the end: all 30,000 lines.
void BM_ViewerDown(benchmark::State& state) {
  ViewerStep(state, kDownScanCode, 1);
}
BENCHMARK(BM_ViewerDown)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return bench_support::RunBenchmarksAgainstBudgets(
      argc, argv, "Viewer on a 30,000-line transcript (screen model, no terminal)",
      {
          {"BM_ViewerUp", "viewer step Up", 1, kViewerStepBudgetMs, "29,999 lines"},
          {"BM_ViewerDown", "viewer step Down", 1, kViewerStepBudgetMs, "30,000 lines"},
          {"BM_LoadLastPage", "last page (L, E, C)", 1, kViewerStepBudgetMs,
           "the step's budget; 30,000 lines"},
      });
}
