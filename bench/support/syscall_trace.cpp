#include "support/syscall_trace.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>

namespace bench_support {

namespace {

constexpr std::string_view kUnfinished = "<unfinished ...>";
constexpr std::string_view kResumedOpen = "<... ";
constexpr std::string_view kResumedClose = " resumed>";
constexpr std::string_view kSignalMark = "---";
constexpr std::string_view kExitMark = "+++";
constexpr std::array<std::string_view, 2> kTerminalPaths = {"/dev/pts/", "/dev/tty"};
constexpr std::array<std::string_view, 2> kReadCalls = {"read", "readv"};
constexpr std::array<std::string_view, 2> kWriteCalls = {"write", "writev"};

// How strace writes the bytes it cannot show as they are.
constexpr int kOctalDigits = 3;
constexpr int kHexDigits = 2;
constexpr int kOctalBase = 8;
constexpr int kHexBase = 16;
constexpr int kDecimalDigitsBeforeHex = 10;

// ECMA-48: ESC [ parameters final; ESC then a string control, up to BEL or ESC backslash;
// ESC intermediates final otherwise.
constexpr char kEscape = '\x1b';
constexpr char kBell = '\a';
constexpr char kStringTerminatorEnd = '\\';
constexpr char kControlSequenceIntroducer = '[';
constexpr std::string_view kStringControls = "]PX^_";
constexpr char kFinalFirst = 0x40;
constexpr char kFinalLast = 0x7e;
constexpr char kIntermediateFirst = 0x20;
constexpr char kIntermediateLast = 0x2f;

// One line of the trace that belongs to a system call: its start, its end, or both.
struct Event {
  int call = -1;  // a start and its resumption share the number
  std::string name;
  bool terminal = false;  // the first argument is a terminal
  bool starts = false;
  bool ends = false;
  std::string data;  // the strings this line shows, as bytes
};

// A call that a thread has started and not yet ended.
struct Pending {
  int call = -1;
  std::string name;
  bool terminal = false;
};

bool IsNumber(std::string_view token) {
  return !token.empty() && std::all_of(token.begin(), token.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0 || c == '.';
  });
}

std::string_view TrimmedLeft(std::string_view text) {
  while (!text.empty() && text.front() == ' ')
    text.remove_prefix(1);
  return text;
}

std::string_view TrimmedRight(std::string_view text) {
  while (!text.empty() && text.back() == ' ')
    text.remove_suffix(1);
  return text;
}

int DigitValue(char c) {
  if (std::isdigit(static_cast<unsigned char>(c)) != 0)
    return c - '0';
  const int lower = std::tolower(static_cast<unsigned char>(c));
  return lower >= 'a' && lower <= 'f' ? lower - 'a' + kDecimalDigitsBeforeHex : -1;
}

// The number of up to `digits` digits in `base` at `text[*at]`, moving `at` past them.
char EscapedNumber(std::string_view text, std::size_t* at, int digits, int base) {
  int value = 0;
  for (int i = 0; i < digits && *at < text.size(); ++i) {
    const int digit = DigitValue(text[*at]);
    if (digit < 0 || digit >= base)
      break;
    value = value * base + digit;
    ++*at;
  }
  return static_cast<char>(value);
}

char EscapedLetter(char letter) {
  switch (letter) {
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    case 'v':
      return '\v';
    case 'f':
      return '\f';
    case 'a':
      return '\a';
    case 'b':
      return '\b';
    default:
      return letter;
  }
}

// Every quoted string in `text`, unescaped and joined (a writev shows one per buffer).
std::string QuotedBytes(std::string_view text) {
  std::string bytes;
  bool quoted = false;
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at++];
    if (!quoted) {
      quoted = c == '"';
    } else if (c == '"') {
      quoted = false;
    } else if (c != '\\' || at == text.size()) {
      bytes += c;
    } else if (text[at] == 'x') {
      ++at;
      bytes += EscapedNumber(text, &at, kHexDigits, kHexBase);
    } else if (DigitValue(text[at]) >= 0 && DigitValue(text[at]) < kOctalBase) {
      bytes += EscapedNumber(text, &at, kOctalDigits, kOctalBase);
    } else {
      bytes += EscapedLetter(text[at++]);
    }
  }
  return bytes;
}

// strace -y writes a descriptor as N<path>.
bool FirstArgumentIsTerminal(std::string_view arguments) {
  const std::size_t open = arguments.find('<');
  if (open == std::string_view::npos || open == 0 ||
      !std::all_of(arguments.begin(), arguments.begin() + static_cast<std::ptrdiff_t>(open),
                   [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; })) {
    return false;
  }
  const std::string_view path = arguments.substr(open + 1);
  return std::any_of(kTerminalPaths.begin(), kTerminalPaths.end(),
                     [&](std::string_view prefix) { return path.starts_with(prefix); });
}

// What a terminal shows of `bytes`: the text without its escape sequences.
std::string WithoutEscapes(std::string_view bytes) {
  std::string text;
  std::size_t at = 0;
  const auto skip_to_final = [&] {
    while (at < bytes.size() && (bytes[at] < kFinalFirst || bytes[at] > kFinalLast))
      ++at;
    ++at;
  };
  while (at < bytes.size()) {
    if (bytes[at] != kEscape) {
      text += bytes[at++];
      continue;
    }
    if (++at >= bytes.size())
      break;
    const char kind = bytes[at++];
    if (kind == kControlSequenceIntroducer) {
      skip_to_final();
    } else if (kStringControls.find(kind) != std::string_view::npos) {
      while (at < bytes.size() && bytes[at] != kBell &&
             !(bytes[at] == kEscape && at + 1 < bytes.size() &&
               bytes[at + 1] == kStringTerminatorEnd)) {
        ++at;
      }
      at += at < bytes.size() && bytes[at] == kEscape ? 2 : 1;
    } else if (kind >= kIntermediateFirst && kind <= kIntermediateLast) {
      while (at < bytes.size() && bytes[at] >= kIntermediateFirst &&
             bytes[at] <= kIntermediateLast) {
        ++at;
      }
      ++at;
    }
  }
  return text;
}

template <std::size_t N>
bool IsOneOf(const std::string& name, const std::array<std::string_view, N>& names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::vector<Event> Events(std::string_view trace) {
  std::vector<Event> events;
  std::map<std::string, Pending> pending;  // by pid
  int next_call = 0;
  while (!trace.empty()) {
    const std::size_t end = std::min(trace.find('\n'), trace.size());
    std::string_view text = trace.substr(0, end);
    trace.remove_prefix(std::min(end + 1, trace.size()));

    // "PID TIME call", either of the two left out: a pid has no point, a time has one.
    std::string pid;
    for (int field = 0; field < 2; ++field) {
      text = TrimmedLeft(text);
      const std::string_view token = text.substr(0, text.find(' '));
      if (!IsNumber(token) || token.size() == text.size())
        break;
      if (token.find('.') == std::string_view::npos)
        pid = token;
      text.remove_prefix(token.size());
    }
    text = TrimmedRight(TrimmedLeft(text));
    if (text.starts_with(kSignalMark) || text.starts_with(kExitMark))
      continue;

    Event event;
    if (text.starts_with(kResumedOpen)) {
      const std::size_t close = text.find(kResumedClose);
      if (close == std::string_view::npos)
        continue;
      event.name = text.substr(kResumedOpen.size(), close - kResumedOpen.size());
      event.ends = true;
      event.data = QuotedBytes(text.substr(close + kResumedClose.size()));
      if (auto started = pending.find(pid); started != pending.end()) {
        event.call = started->second.call;
        event.terminal = started->second.terminal;
        pending.erase(started);
      } else {
        event.call = next_call++;
      }
    } else {
      const std::size_t open = text.find('(');
      if (open == std::string_view::npos || open == 0)
        continue;
      const std::string_view arguments = text.substr(open + 1);
      event.call = next_call++;
      event.name = text.substr(0, open);
      event.terminal = FirstArgumentIsTerminal(arguments);
      event.starts = true;
      event.ends = !text.ends_with(kUnfinished);
      event.data = QuotedBytes(arguments);
      if (!event.ends)
        pending[pid] = {event.call, event.name, event.terminal};
    }
    events.push_back(std::move(event));
  }
  return events;
}

}  // namespace

std::vector<KeyPath> TraceKeyPaths(std::string_view trace, std::string_view keys) {
  const std::vector<Event> events = Events(trace);
  std::vector<KeyPath> paths;
  std::size_t at = 0;
  for (const char key : keys) {
    const auto takes_key = [key](const Event& e) {
      return e.ends && e.terminal && IsOneOf(e.name, kReadCalls) &&
             e.data.find(key) != std::string::npos;
    };
    while (at < events.size() && !takes_key(events[at]))
      ++at;
    KeyPath path{key, {}};
    std::vector<int> counted;
    bool echoed = false;
    for (; at < events.size() && !echoed; ++at) {
      const Event& event = events[at];
      if (std::find(counted.begin(), counted.end(), event.call) == counted.end()) {
        counted.push_back(event.call);
        path.calls.push_back(event.name);
      }
      echoed = event.starts && event.terminal && IsOneOf(event.name, kWriteCalls) &&
               WithoutEscapes(event.data).find(key) != std::string::npos;
    }
    if (!echoed)
      break;
    paths.push_back(std::move(path));
  }
  return paths;
}

std::vector<int> CallsPerKey(std::string_view trace, std::string_view keys) {
  const std::vector<Event> events = Events(trace);
  const auto reads = [](char key) {
    return [key](const Event& e) {
      return e.ends && e.terminal && IsOneOf(e.name, kReadCalls) &&
             e.data.find(key) != std::string::npos;
    };
  };
  std::vector<int> counts;
  auto at = events.begin();
  for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
    const auto start = std::find_if(at, events.end(), reads(keys[i]));
    if (start == events.end())
      break;
    const auto next = std::find_if(start + 1, events.end(), reads(keys[i + 1]));
    if (next == events.end())
      break;
    // Each call counts where it started: one still under way at the next key's read, such
    // as a wait for it, counts for this key, and its resumption later counts no more.
    counts.push_back(static_cast<int>(
        std::count_if(start, next, [](const Event& event) { return event.starts; })));
    at = next;
  }
  return counts;
}

bool TraceKeyPathsSelfCheck() {
  // The m: a second thread's call begun, a transcript write and an escape sequence ending
  // in m that are not the echo, a signal between. The b: read by a thread that was
  // blocked, the echo in a writev still under way when another thread writes.
  constexpr std::string_view kTrace =
      "100   1.000000 poll([{fd=0</dev/pts/3>, events=POLLIN}], 1, -1) = 1\n"
      "100   1.000100 read(0</dev/pts/3>, \"m\", 256) = 1\n"
      "101   1.000150 futex(0x1, FUTEX_WAIT_PRIVATE, 0, NULL <unfinished ...>\n"
      "100   1.000200 write(3</tmp/d/PRINTCOL.TXT>, \"m\", 1) = 1\n"
      "100   1.000250 --- SIGWINCH {si_signo=SIGWINCH, si_code=SI_KERNEL} ---\n"
      "100   1.000300 write(1</dev/pts/3>, \"\\33[0m\", 4) = 4\n"
      "100   1.000400 write(1</dev/pts/3>, \"\\33[1;2Hm\", 7) = 7\n"
      "100   1.000500 write(1</dev/pts/3>, \"_\\10\", 2) = 2\n"
      "102   1.000600 read(0</dev/pts/3>,  <unfinished ...>\n"
      "101   1.000700 <... futex resumed>) = 0\n"
      "102   1.000800 <... read resumed>\"b\", 16) = 1\n"
      "100   1.000900 read(5<pipe:[1]>, \"b\", 1) = 1\n"
      "100   1.001000 writev(1</dev/pts/3>, [{iov_base=\"\\33[m\", iov_len=3}, "
      "{iov_base=\"b\", iov_len=1}], 2 <unfinished ...>\n"
      "101   1.001100 write(1</dev/pts/3>, \"b\", 1) = 1\n"
      "100   1.001200 <... writev resumed>) = 4\n"
      "100   1.001300 +++ exited with 0 +++\n";
  const std::vector<KeyPath> paths = TraceKeyPaths(kTrace, "mb");
  const std::vector<std::string> m_calls = {"read", "futex", "write", "write", "write"};
  const std::vector<std::string> b_calls = {"read", "read", "writev"};
  // From the read of m up to the read that returned b: the poll is before it, the futex
  // counts once with its resumption, and the read of b, begun in that span, counts for m.
  const std::vector<int> per_key = {7};
  return paths.size() == 2 && paths[0].calls == m_calls && paths[1].calls == b_calls &&
         CallsPerKey(kTrace, "mb") == per_key;
}

}  // namespace bench_support
