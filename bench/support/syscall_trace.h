#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace bench_support {

// The system calls one typed key cost, from the read on the terminal that returned it to
// the first write on the terminal that shows it, both included, in every traced thread.
struct KeyPath {
  char key = 0;
  std::vector<std::string> calls;  // their names, in the order the trace gives them
};

// Follows `keys` in order through the text of `strace -f -y` (with or without -ttt): for
// each, the read of a terminal (a descriptor strace shows as /dev/pts/N or /dev/tty) whose
// data holds the key, then the first write to a terminal that holds it outside escape
// sequences. A call that was under way counts when its start or its end falls between
// the two. Stops at the first key it cannot find, so fewer paths than keys means that.
std::vector<KeyPath> TraceKeyPaths(std::string_view trace, std::string_view keys);

// All that a typed key cost, in every traced thread: the calls from the terminal read that
// returned it up to the terminal read that returned the next key (the cue, the mark and
// the wait for the next key included). One count for each key but the last of `keys`, in
// order; stops at the first key it cannot find.
std::vector<int> CallsPerKey(std::string_view trace, std::string_view keys);

// Runs TraceKeyPaths and CallsPerKey on a small trace of two threads whose counts are known;
// false when either miscounts.
bool TraceKeyPathsSelfCheck();

}  // namespace bench_support
