#pragma once

// One run of the real program at a sound server: started in a terminal, colour 7, a few
// keys typed once its stream is at the server, left with Esc; each key's cue then looked
// for in the recording of the sink.

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "e2e/cue_check.h"
#include "e2e/program_options.h"
#include "e2e/sound_server.h"
#include "support/pty_session.h"

namespace testing_support {

inline constexpr std::chrono::milliseconds kDeviceSettle{300};

struct TypedCue {
  std::string key;   // what is typed
  std::string clip;  // the clip's path: what the cue plays
  std::chrono::milliseconds pause_after;
};

// The keys of a run: letters sound the key clip, Enter the return clip (which holds the
// program for its length, so the pause after it is longer).
inline std::vector<TypedCue> SeveralKeys(const std::string& clip_dir) {
  const std::string key = clip_dir + "/101.wav";
  const std::string enter = clip_dir + "/102.wav";
  return {{"k", key, std::chrono::milliseconds(150)},
          {"\r", enter, std::chrono::milliseconds(450)},
          {"j", key, std::chrono::milliseconds(150)},
          {"l", key, std::chrono::milliseconds(250)}};
}

struct HeardCue {
  CueCheck check;
  SteadyTime sent;
  SteadyTime arrived;  // when its first loud sample reached the recorder
  SteadyTime played;   // when it went through the sink, by the recording's own clock
};

struct CueRun {
  std::string error;  // the run itself went wrong (no screen, no stream at the server)
  std::vector<HeardCue> cues;
};

inline std::string Describe(const CueRun& run) {
  if (!run.error.empty())
    return run.error;
  std::string text;
  for (std::size_t n = 0; n < run.cues.size(); ++n)
    text += "cue " + std::to_string(n + 1) + ": " + Describe(run.cues[n].check) + "\n";
  return text;
}

inline bool AllFaithful(const CueRun& run) {
  return run.error.empty() && std::all_of(run.cues.begin(), run.cues.end(),
                                          [](const auto& cue) { return Faithful(cue.check); });
}

// Types `keys` in a new run of the program in `work_dir`, with the recorder already running.
inline CueRun RunCues(const SoundServer& server, MonitorRecorder& recorder,
                      const std::vector<TypedCue>& keys, const std::string& work_dir,
                      std::vector<std::string> args = {}) {
  CueRun run;
  PtySession session;
  if (!session.Start(ProgramOptions(std::move(args), server.ClientEnvironment(), work_dir))) {
    run.error = "cannot start the program: " + session.error();
    return run;
  }
  if (!session.WaitForText(2, "Text color from 1 to 15")) {
    run.error = "no colour menu:\n" + session.ScreenText();
    return run;
  }
  session.Send("7");
  if (!session.WaitForText(3, "Color 7.")) {
    run.error = "no typing screen:\n" + session.ScreenText();
    return run;
  }
  // The device opens in the background; the run is about the cues once it is there.
  if (!session.WaitFor([&] { return server.HasPlayer(); })) {
    run.error = "the program's stream never reached the server";
    return run;
  }
  // The server lists the stream as soon as it is made; the device is open only once the
  // server has linked it and it plays: give it the moment a user would.
  session.Pump(kDeviceSettle);
  std::vector<SteadyTime> sent;
  for (const TypedCue& cue : keys) {
    sent.push_back(std::chrono::steady_clock::now());
    const std::size_t before = session.output().size();
    session.Send(cue.key);
    session.WaitFor([&] { return session.output().size() > before; });
    session.Pump(cue.pause_after);
  }
  session.Send(keys::kEsc);  // save; the viewer
  if (!session.WaitForText(2, "Press R to reset")) {
    run.error = "no viewer:\n" + session.ScreenText();
    return run;
  }
  session.Send(keys::kEsc);
  if (session.WaitExit() != Exited(0)) {
    run.error = "the program did not end with status 0";
    return run;
  }
  // What the sink plays trails the keys by a cycle or two.
  session.Pump(std::chrono::milliseconds(100));

  const std::size_t first = recorder.IndexAt(sent.front());
  const auto recording = recorder.LevelsFrom(first);
  std::size_t previous_end = 0;
  for (std::size_t n = 0; n < keys.size(); ++n) {
    const std::size_t from = std::max(recorder.IndexAt(sent[n]) - first, previous_end);
    const std::size_t to =
        n + 1 < keys.size() ? recorder.IndexAt(sent[n + 1]) - first : recording.size();
    HeardCue heard{CheckCue(recording, recorder.rate_hz(), PlayedClip(keys[n].clip), from, to),
                   sent[n],
                   {},
                   {}};
    if (heard.check.heard) {
      heard.arrived = recorder.ArrivalOf(first + heard.check.onset);
      heard.played = recorder.PlayedAt(first + heard.check.onset);
      previous_end = heard.check.end;
    }
    run.cues.push_back(heard);
  }
  return run;
}

}  // namespace testing_support
