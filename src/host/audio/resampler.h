#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

// Band-limited interpolation between two sample rates (a windowed-sinc kernel, tabled once
// per rate pair for a fine grid of fractional positions), for a stream that comes in pieces of any
// size. The output lines up with the input: output sample n sits at input time n * in_rate /
// out_rate.
class Resampler {
 public:
  Resampler(std::uint32_t in_rate_hz, std::uint32_t out_rate_hz);

  // Appends what `count` more input samples allow to `out`. The newest input is held back
  // by half a kernel until the samples after it are known.
  void Push(const float* in, std::size_t count, std::vector<float>* out);
  // The input has ended (silence follows): appends the rest of the output and starts over.
  void Flush(std::vector<float>* out);
  // Appends what Flush would, but the input goes on: for a caller that must hand over the
  // end of the input as it stands and may take it back when more comes.
  void Tail(std::vector<float>* out);
  // Forgets the input: a new stream starts.
  void Reset();
  // The last `count` inputs are taken back and the input ends before them: returns how many
  // outputs already given lie at or after that end (the caller drops them); when there are
  // none, appends the outputs still due before it, as Flush does. Starts over either way.
  std::size_t Retract(std::size_t count, std::vector<float>* out);

  std::uint32_t in_rate_hz() const { return in_rate_hz_; }

 private:
  void Produce(std::vector<float>* out, double end_time);

  std::uint32_t in_rate_hz_;
  double step_;                 // input samples per output sample
  double cutoff_;               // kernel cut-off in cycles per input sample
  double half_width_;           // kernel reach either side, in input samples
  std::vector<float> history_;  // input from history_start_ on
  std::int64_t history_start_ = 0;
  std::int64_t input_count_ = 0;
  std::int64_t output_count_ = 0;
  // The kernel's taps for fractional positions 0, 1/kPhases, ..., 1 of an output between
  // two inputs: `taps_` values per position, for the inputs floor(t) - taps_/2 + 1 on.
  int taps_ = 0;
  std::vector<float> phases_;
};

}  // namespace host
