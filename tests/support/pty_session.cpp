/*
 * Runs a program on a pseudo-terminal and plays the part of the terminal, so that a test can type
 * to it, wait for it and look at its screen. ReadOutput takes bytes from the master side; Feed
 * keeps them as they came and hands a rewritten copy to Interpret, which drives libvterm, whose
 * callbacks in VTermGlue write back into the session. No thread reads in the background: the
 * screen moves on only inside calls such as Pump, the Wait methods and Send. Start must succeed
 * first. The end is noticed by CheckEnded or WaitStopped, which record it and drain what output is
 * left.
 */
#include "support/pty_session.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "support/exec_arguments.h"

namespace testing_support {

namespace {

using Clock = std::chrono::steady_clock;

// Short slices keep the end of the program noticed soon while nothing is written.
constexpr Millis kPollSlice{10};
// After the end: how long the rest of the output may take to arrive. The kernel hands over
// everything before it reports the closed line, so this only bounds a stray grandchild that
// keeps the terminal open.
constexpr Millis kDrainLimit{2000};
constexpr std::size_t kReadChunk = 4096;
// The status a shell gives for a command it cannot run. Start does not go by it: the errno sent
// through the `failed` pipe tells it what went wrong.
constexpr int kExecFailedStatus = 127;
// What libvterm puts in the first character of the right-hand cell of a double-width character.
constexpr std::uint32_t kWideCharContinuation = 0xFFFFFFFF;
// The alternate screen that saves the cursor on the way in and restores it on the way out.
constexpr int kAlternateScreenMode = 1049;
// While this mode is on, a terminal sends arrows as ESC O and a letter instead of ESC [ and a
// letter.
constexpr int kApplicationCursorKeysMode = 1;
constexpr std::string_view kPlainPen = "\x1b[0m";
constexpr std::string_view kArrowIntroducer = "\x1b[";
constexpr std::string_view kApplicationArrowIntroducer = "\x1bO";

// What the program gets from the tests' own environment; any other variable has to come from the
// fixed list in TestEnvironment or from its caller.
const char* const kInheritedVariables[] = {"PATH", "HOME", "ASAN_OPTIONS", "UBSAN_OPTIONS",
                                           "LSAN_OPTIONS"};

// Never below zero, because poll takes a negative timeout as "wait for ever". Part of a
// millisecond is cut off, so the last slice before a deadline may not wait at all.
Millis Remaining(Clock::time_point deadline) {
  return std::max(Millis{0}, std::chrono::duration_cast<Millis>(deadline - Clock::now()));
}

// Example: U+20AC takes the three-byte branch: 0xE0 | 0x2 is E2, 0x80 | (0x82 & 0x3F) is 82 and
// 0x80 | 0x2C is AC.
void AppendUtf8(std::uint32_t code, std::string* out) {
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code >> 6)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// An entry without '=' is its own name: find gives npos, and substr then takes the whole text.
std::string VariableName(const std::string& entry) {
  return entry.substr(0, entry.find('='));
}

}  // namespace

std::vector<std::string> TestEnvironment(const std::vector<std::string>& extra) {
  // The settings and the clips of the user who runs the tests stay out of them. Below a file,
  // the two folders can never be made (a sound server's client would make the first, as root,
  // and shut out the tests that run as nobody).
  std::vector<std::string> entries = {"TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL=C.UTF-8",
                                      "XDG_CONFIG_HOME=/dev/null/scribomata-tests/config",
                                      "XDG_DATA_HOME=/dev/null/scribomata-tests/data"};
  for (const char* name : kInheritedVariables) {
    if (const char* value = std::getenv(name))
      entries.push_back(std::string(name) + "=" + value);
  }
  // The earlier entry goes before the new one is added, so each name in `extra` ends up in the
  // list once: "TERM=linux" replaces the default TERM instead of following it, where a lookup that
  // stops at the first match would miss it. Of two entries with one name in `extra`, the later
  // wins.
  for (const std::string& entry : extra) {
    const std::string name = VariableName(entry);
    std::erase_if(entries, [&](const std::string& e) { return VariableName(e) == name; });
    entries.push_back(entry);
  }
  return entries;
}

namespace {

// The caller passes `default_flag` because libvterm marks default foreground and default
// background separately, and only the caller knows which of the two this is. An indexed colour is
// looked up in the session's own palette, which follows the program's redefinitions; palette_index
// is set only for those.
CellColour ResolveColour(const VTermColor& colour, bool default_flag,
                         const TerminalPalette& palette) {
  CellColour resolved;
  resolved.is_default = default_flag;
  if (VTERM_COLOR_IS_INDEXED(&colour)) {
    resolved.palette_index = colour.indexed.idx;
    resolved.rgb = palette.Colour(colour.indexed.idx);
  } else {
    resolved.rgb = {colour.rgb.red, colour.rgb.green, colour.rgb.blue};
  }
  return resolved;
}

// Empty when nothing differs. Each part starts with a space, so the result can follow a colon
// directly, as in "c_lflag 0x1 instead of 0x3 c_cc[4]": first the value found now, then the one at
// the start.
std::string TermiosDifference(const struct termios& before, const struct termios& after) {
  std::string difference;
  const auto flags = [&](const char* name, tcflag_t was, tcflag_t is) {
    if (was == is)
      return;
    char text[96];
    std::snprintf(text, sizeof text, " %s 0x%x instead of 0x%x", name, is, was);
    difference += text;
  };
  flags("c_iflag", before.c_iflag, after.c_iflag);
  flags("c_oflag", before.c_oflag, after.c_oflag);
  flags("c_cflag", before.c_cflag, after.c_cflag);
  flags("c_lflag", before.c_lflag, after.c_lflag);
  for (int i = 0; i < NCCS; ++i) {
    if (before.c_cc[i] != after.c_cc[i])
      difference += " c_cc[" + std::to_string(i) + "]";
  }
  if (cfgetispeed(&before) != cfgetispeed(&after) || cfgetospeed(&before) != cfgetospeed(&after)) {
    difference += " speed";
  }
  return difference;
}

// forkpty hands back descriptors that are closed on exec only once the parent has marked
// them: a child forked by another thread meanwhile would keep this terminal open.
std::mutex start_mutex;

// Lowers the soft limit of the sizes of the files `pid` writes; the hard limit stays.
bool LimitFileSize(pid_t pid, std::uint64_t bytes) {
  // prlimit sets both limits at once, so the present pair is read first and goes back with only
  // the soft one changed. A size above the hard limit makes the second call fail. errno stays for
  // the caller's message.
  rlimit limit{};
  if (prlimit(pid, RLIMIT_FSIZE, nullptr, &limit) != 0)
    return false;
  limit.rlim_cur = static_cast<rlim_t>(bytes);
  return prlimit(pid, RLIMIT_FSIZE, &limit, nullptr) == 0;
}

// Only calls that are safe in a forked child.
bool SwitchUser(const std::optional<uid_t>& user, const std::optional<gid_t>& group) {
  // Groups come first: once setuid has given up root, the process may no longer change them.
  // setgroups drops the supplementary groups inherited from the test, which would otherwise still
  // open files to the new user.
  if (group && (setgroups(0, nullptr) != 0 || setgid(*group) != 0))
    return false;
  return !user || setuid(*user) == 0;
}

void WriteToPipe(int fd, const void* data, std::size_t length) {
  // Only for the pipes around the start, whose few bytes always fit.
  while (write(fd, data, length) < 0 && errno == EINTR) {
  }
}

}  // namespace

// GoogleTest finds this by argument-dependent lookup and uses it to print a ProcessEnd in a failed
// assertion.
void PrintTo(const ProcessEnd& end, std::ostream* out) {
  if (end.exited) {
    *out << "exit status " << end.exit_code;
  } else {
    *out << "killed by signal " << end.signal << " (" << strsignal(end.signal) << ")";
  }
}

// Makes control bytes readable: ESC [ 2 J becomes \e[2J and a bell becomes \x07. Bytes from 0x80
// up go through unchanged, so UTF-8 text stays legible.
std::string Visible(std::string_view bytes) {
  std::string text;
  for (const char byte : bytes) {
    // Where char is signed, a byte from 0x80 up would be negative and pass for a control character
    // below 0x20.
    const auto code = static_cast<unsigned char>(byte);
    if (code == 0x1B) {
      text += "\\e";
    } else if (code < 0x20 || code == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", code);
      text += escaped;
    } else {
      text.push_back(byte);
    }
  }
  return text;
}

// The callbacks libvterm runs from within vterm_input_write. Their `user` is the session's address
// as given in Start, so the session must stay where it is for as long as its terminal exists.
struct VTermGlue {
  static int SetTermProp(VTermProp prop, VTermValue* value, void* user) {
    auto* session = static_cast<PtySession*>(user);
    switch (prop) {
      case VTERM_PROP_ALTSCREEN:
        session->alternate_screen_ = value->boolean != 0;
        // Stays true after the program has left the alternate screen, so a test can still ask at
        // the end whether it was ever used.
        session->alternate_screen_entered_ |= session->alternate_screen_;
        break;
      case VTERM_PROP_CURSORVISIBLE:
        session->cursor_visible_ = value->boolean != 0;
        break;
      case VTERM_PROP_MOUSE:
        session->mouse_mode_ = value->number;
        break;
      default:
        break;
    }
    // Also for the properties passed by above: libvterm stores a new value only if the callback
    // accepts it.
    return 1;
  }

  static int Bell(void* user) {
    ++static_cast<PtySession*>(user)->bells_;
    return 1;
  }

  // The palette gets the first look at the command; what it does not handle is noted as passed
  // over, without its terminator, which libvterm does not hand on.
  static int Osc(const char* command, std::size_t length, void* user) {
    auto* session = static_cast<PtySession*>(user);
    if (session->palette_.HandleOsc({command, length}))
      return 1;
    session->PassedOver("\x1b]" + std::string(command, length));
    return 1;
  }

  // Whatever libvterm does not act on itself, as it came (the parameters as parsed).
  static int Control(unsigned char control, void* user) {
    static_cast<PtySession*>(user)->PassedOver(std::string(1, static_cast<char>(control)));
    return 1;
  }
  static int Escape(const char* bytes, std::size_t length, void* user) {
    static_cast<PtySession*>(user)->PassedOver("\x1b" + std::string(bytes, length));
    return 1;
  }
  // Puts the sequence together again from its parsed parts: leader "?", argument 2026 and command
  // 'h' give ESC [?2026h. An argument left out stays empty between its separators. One flagged as
  // having more is followed by ':', so 4 with the flag and then 3 before 'm' give ESC [4:3m.
  static int Csi(const char* leader, const long arguments[], int count, const char* intermediates,
                 char command, void* user) {
    std::string sequence = "\x1b[";
    if (leader != nullptr)
      sequence += leader;
    for (int i = 0; i < count; ++i) {
      if (CSI_ARG(arguments[i]) != CSI_ARG_MISSING)
        sequence += std::to_string(CSI_ARG(arguments[i]));
      if (i + 1 < count)
        sequence += CSI_ARG_HAS_MORE(arguments[i]) ? ':' : ';';
    }
    if (intermediates != nullptr)
      sequence += intermediates;
    sequence += command;
    static_cast<PtySession*>(user)->PassedOver(sequence);
    return 1;
  }
  static int Dcs(const char* command, std::size_t length, void* user) {
    static_cast<PtySession*>(user)->PassedOver("\x1bP" + std::string(command, length));
    return 1;
  }

  // The terminal's answers to the program's queries (cursor position, device attributes)
  // go back to it, as a real terminal's do.
  static void Reply(const char* bytes, std::size_t length, void* user) {
    // After Hangup there is no one to answer. The master does not block, so when the program's
    // input is full the write fails and the rest of the answer is dropped; the callback never
    // waits.
    auto* session = static_cast<PtySession*>(user);
    if (session->master_fd_ < 0)
      return;
    while (length > 0) {
      const ssize_t n = write(session->master_fd_, bytes, length);
      if (n <= 0)
        return;
      bytes += n;
      length -= static_cast<std::size_t>(n);
    }
  }

  // Both tables are filled by position and must keep the order of libvterm's structs. There is no
  // damage callback, since cells are fetched from the screen when a test asks for them.
  static constexpr VTermScreenCallbacks kScreenCallbacks = {nullptr, nullptr, nullptr, &SetTermProp,
                                                            &Bell,   nullptr, nullptr, nullptr};
  static constexpr VTermParserCallbacks kFallbacks = {nullptr, &Control, &Escape, &Csi,
                                                      &Osc,    &Dcs,     nullptr};
};

PtySession::PtySession() = default;

// SIGKILL also ends a program that is stopped or ignores other signals, so the blocking waitpid
// returns and leaves no zombie behind.
PtySession::~PtySession() {
  if (running()) {
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (master_fd_ >= 0)
    close(master_fd_);
  if (slave_fd_ >= 0)
    close(slave_fd_);
  FreeTerminal();
}

// The screen belongs to `vt_` and is freed with it, so both pointers are cleared together; other
// methods take null to mean that there is no terminal.
void PtySession::FreeTerminal() {
  if (vt_ != nullptr)
    vterm_free(vt_);
  vt_ = nullptr;
  screen_ = nullptr;
}

// A session runs one program: `pid_` stays set after the fork, even once the program has ended or
// could not be run. Only a failure before that, of a pipe or of forkpty, leaves room for another
// try, which is why the terminal of an earlier attempt is freed below. On false, `error_` holds
// the reason.
bool PtySession::Start(const PtyOptions& options) {
  if (pid_ > 0) {
    error_ = "already started";
    return false;
  }
  const std::lock_guard<std::mutex> starting(start_mutex);
  FreeTerminal();
  rows_ = options.rows;
  columns_ = options.columns;
  vt_ = vterm_new(rows_, columns_);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, &VTermGlue::Reply, this);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_set_callbacks(screen_, &VTermGlue::kScreenCallbacks, this);
  vterm_screen_set_unrecognised_fallbacks(screen_, &VTermGlue::kFallbacks, this);
  // Reset only after the callbacks are in place, so that the starting properties, such as the
  // visible cursor, reach SetTermProp.
  vterm_screen_reset(screen_, 1);
  // Without a second buffer libvterm refuses the switch to the alternate screen.
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_state_set_bold_highbright(vterm_obtain_state(vt_), options.bold_is_bright ? 1 : 0);
  colour_forms_ = ColourForms(options.linux_console);
  // Goes straight to libvterm, past Feed and Interpret: it is neither part of the recorded output
  // nor seen by the mode tracking.
  if (!options.preamble.empty()) {
    vterm_input_write(vt_, options.preamble.data(), options.preamble.size());
  }

  // Everything the child needs is built before the fork: after it, only calls that are
  // safe in a forked child.
  std::vector<std::string> arg_texts = {options.program};
  arg_texts.insert(arg_texts.end(), options.args.begin(), options.args.end());
  std::vector<std::string> env_texts = TestEnvironment(options.environment);
  const std::vector<char*> argv = testing_support::NullTerminated(arg_texts);
  const std::vector<char*> envp = testing_support::NullTerminated(env_texts);
  const char* directory =
      options.working_directory.empty() ? nullptr : options.working_directory.c_str();

  // The child waits at `go` until the parent holds the terminal and has read its settings;
  // `failed` carries errno back when the program cannot be run (closed unread on success).
  int go[2];
  int failed[2];
  if (pipe2(go, O_CLOEXEC) != 0) {
    error_ = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  if (pipe2(failed, O_CLOEXEC) != 0) {
    error_ = std::string("pipe: ") + std::strerror(errno);
    close(go[0]);
    close(go[1]);
    return false;
  }
  struct winsize size {};
  size.ws_row = static_cast<unsigned short>(rows_);
  size.ws_col = static_cast<unsigned short>(columns_);

  // The size is given here so that the program finds it right from its first query, without a
  // SIGWINCH.
  const pid_t pid = forkpty(&master_fd_, nullptr, nullptr, &size);
  if (pid == 0) {
    // With its own copy of the write end open, the child would never see the end of the pipe, and
    // would wait for ever if the parent died before writing.
    close(go[1]);
    close(failed[0]);
    char byte;
    while (read(go[0], &byte, 1) < 0 && errno == EINTR) {
    }
    // As a terminal starts its shell: every signal at its default, also when the test runs
    // where some are ignored (a background job ignores SIGINT), which exec would keep.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    // The kernel refuses this for SIGKILL and SIGSTOP, so the result is not looked at.
    for (int signal_number = 1; signal_number < NSIG; ++signal_number)
      sigaction(signal_number, &default_action, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // The user changes before the directory does, so access to the directory is checked as that
    // user. execve returns only on failure; whichever step failed, its errno goes to the parent.
    if (SwitchUser(options.user, options.group) && (directory == nullptr || chdir(directory) == 0))
      execve(argv[0], argv.data(), envp.data());
    const int error = errno;
    WriteToPipe(failed[1], &error, sizeof error);
    // Not exit, which would run the test process's exit handlers in the child and write out its
    // copied stdio buffers a second time.
    _exit(kExecFailedStatus);
  }
  close(go[0]);
  // The child must be left with the only write end, or the read from `failed` below would never
  // come to an end after a successful exec.
  close(failed[1]);
  if (pid < 0) {
    error_ = std::string("forkpty: ") + std::strerror(errno);
    close(go[1]);
    close(failed[0]);
    master_fd_ = -1;
    return false;
  }
  pid_ = pid;
  fcntl(master_fd_, F_SETFD, FD_CLOEXEC);
  // Lets ReadOutput read until nothing is left, and lets Send notice that the program is not
  // taking its input.
  fcntl(master_fd_, F_SETFL, fcntl(master_fd_, F_GETFL) | O_NONBLOCK);
  char slave_name[128];
  if (ptsname_r(master_fd_, slave_name, sizeof slave_name) == 0) {
    // Kept open so that the line settings can still be read when the program has ended. O_NOCTTY
    // keeps it from becoming the test process's own controlling terminal.
    slave_fd_ = open(slave_name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  if (slave_fd_ >= 0)
    tcgetattr(slave_fd_, &termios_at_start_);

  // Set from here while the child waits, so that the test's own files have no limit.
  if (options.file_size_limit && !LimitFileSize(pid, *options.file_size_limit)) {
    error_ = std::string("prlimit: ") + std::strerror(errno);
    // Killed before `go` is closed: the end of the pipe also releases the waiting child, which
    // would then run the program without the limit.
    Kill(SIGKILL);
    close(go[1]);
    close(failed[0]);
    WaitExit();
    return false;
  }
  WriteToPipe(go[1], "g", 1);
  close(go[1]);
  int child_errno = 0;
  ssize_t got;
  // Waits for the exec. Its close-on-exec flag closes the child's end on success and the read
  // gives 0; a full int means that a step failed and carries its errno.
  while ((got = read(failed[0], &child_errno, sizeof child_errno)) < 0 && errno == EINTR) {
  }
  close(failed[0]);
  if (got == static_cast<ssize_t>(sizeof child_errno)) {
    error_ = "cannot run " + options.program + ": " + std::strerror(child_errno);
    WaitExit();
    return false;
  }
  if (slave_fd_ < 0) {
    error_ = "cannot open the terminal's slave side";
    return false;
  }
  return true;
}

// `output_` keeps the bytes exactly as the program wrote them; only libvterm gets the rewritten
// ones.
void PtySession::Feed(const char* bytes, std::size_t length) {
  output_.append(bytes, length);
  Interpret(colour_forms_.Rewrite({bytes, length}));
}

// Shows bytes that are not the program's: they stay out of `output_` and are not rewritten, though
// the mode tracking does see them. Does nothing before Start.
void PtySession::ShowOnTerminal(std::string_view bytes) {
  if (vt_ != nullptr)
    Interpret(bytes);
}

// Cuts the bytes just after each switch of mode 1049, so that cursor and pen can be read or put
// back at that very point. With "ab", the 8 bytes of ESC [?1049h and "cd", libvterm gets 10 bytes,
// the cursor is noted, and then "cd" follows. Leaving without having entered restores nothing, as
// `primary_cursor_` is still empty.
void PtySession::Interpret(std::string_view bytes) {
  std::size_t done = 0;
  for (const TerminalModes::Change& change : modes_.Feed(bytes)) {
    if (change.mode != kAlternateScreenMode)
      continue;
    vterm_input_write(vt_, bytes.data() + done, change.end - done);
    done = change.end;
    if (change.on) {
      primary_cursor_ = CursorAndPen();
    } else if (!primary_cursor_.empty()) {
      vterm_input_write(vt_, primary_cursor_.data(), primary_cursor_.size());
    }
  }
  vterm_input_write(vt_, bytes.data() + done, bytes.size() - done);
}

// Writes the current attributes as one SGR sequence, which sets them again when fed back. The
// leading 0 clears the pen first, so default colours need no code: bold in palette colour 1 gives
// ESC [0;1;38;5;1m.
std::string PtySession::Pen() const {
  VTermState* state = vterm_obtain_state(vt_);
  std::string sgr = "\x1b[0";
  const auto flag = [&](VTermAttr attribute, const char* code) {
    VTermValue value{};
    vterm_state_get_penattr(state, attribute, &value);
    if (value.number != 0)
      sgr += code;
  };
  flag(VTERM_ATTR_BOLD, ";1");
  flag(VTERM_ATTR_ITALIC, ";3");
  flag(VTERM_ATTR_UNDERLINE, ";4");
  flag(VTERM_ATTR_BLINK, ";5");
  flag(VTERM_ATTR_REVERSE, ";7");
  flag(VTERM_ATTR_STRIKE, ";9");
  const auto colour = [&](VTermAttr attribute, const char* code) {
    VTermValue value{};
    vterm_state_get_penattr(state, attribute, &value);
    const VTermColor& c = value.color;
    if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c))
      return;
    if (VTERM_COLOR_IS_INDEXED(&c)) {
      sgr += std::string(";") + code + ";5;" + std::to_string(c.indexed.idx);
    } else {
      sgr += std::string(";") + code + ";2;" + std::to_string(c.rgb.red) + ";" +
             std::to_string(c.rgb.green) + ";" + std::to_string(c.rgb.blue);
    }
  };
  colour(VTERM_ATTR_FOREGROUND, "38");
  colour(VTERM_ATTR_BACKGROUND, "48");
  return sgr + "m";
}

// libvterm counts from 0 and the sequence from 1: row 4, column 9 becomes ESC [5;10H.
std::string PtySession::CursorAndPen() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &position);
  return Pen() + "\x1b[" + std::to_string(position.row + 1) + ";" +
         std::to_string(position.col + 1) + "H";
}

// Waits up to `timeout` for the first bytes, then takes all that is there without waiting again,
// and returns how many came. A poll that a signal interrupts counts as no output; the callers loop
// anyway. A closed line wakes poll as well, though only POLLIN is asked for, and the read then
// finds the end.
std::size_t PtySession::ReadOutput(Millis timeout) {
  if (master_fd_ < 0 || output_closed_) {
    // Nothing more can come; the callers wait for the program's end meanwhile.
    poll(nullptr, 0, static_cast<int>(timeout.count()));
    return 0;
  }
  pollfd ready = {master_fd_, POLLIN, 0};
  const int count = poll(&ready, 1, static_cast<int>(timeout.count()));
  if (count <= 0)
    return 0;
  std::size_t total = 0;
  char buffer[kReadChunk];
  while (true) {
    const ssize_t n = read(master_fd_, buffer, sizeof buffer);
    if (n > 0) {
      Feed(buffer, static_cast<std::size_t>(n));
      total += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    // EIO: no one holds the terminal any more and everything has been read.
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
      output_closed_ = true;
    return total;
  }
}

// Without WUNTRACED waitpid reports only an end, so the status is either an exit or a signal. This
// reaps the process, after which its number may be used again; Kill and the destructor therefore
// ask running() first.
void PtySession::CheckEnded() {
  if (!running())
    return;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_)
    return;
  if (WIFEXITED(status)) {
    end_ = Exited(WEXITSTATUS(status));
  } else {
    end_ = KilledBy(WTERMSIG(status));
  }
  DrainAfterEnd();
}

// The order matters: the settings are read through the slave side, which is then closed, because
// while this process holds it open the master never reports the closed line and the loop would run
// to its limit.
void PtySession::DrainAfterEnd() {
  if (slave_fd_ >= 0) {
    struct termios now {};
    if (tcgetattr(slave_fd_, &now) == 0)
      termios_at_end_ = now;
    close(slave_fd_);
    slave_fd_ = -1;
  }
  const auto deadline = Clock::now() + kDrainLimit;
  while (!output_closed_ && Clock::now() < deadline)
    ReadOutput(kPollSlice);
}

// Gives up after kDefaultTimeout or on an error that waiting does not cure; the bytes not taken by
// then are dropped without a report.
void PtySession::Send(std::string_view bytes) {
  const auto deadline = Clock::now() + kDefaultTimeout;
  while (!bytes.empty() && master_fd_ >= 0 && Clock::now() < deadline) {
    const ssize_t n = write(master_fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The program is not reading: take in its output so that it can go on.
      ReadOutput(kPollSlice);
      CheckEnded();
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

// Keeps each sequence once, in its readable form and in the order of first appearance.
void PtySession::PassedOver(const std::string& sequence) {
  const std::string shown = Visible(sequence);
  if (std::find(passed_over_.begin(), passed_over_.end(), shown) == passed_over_.end())
    passed_over_.push_back(shown);
}

// Depends on the mode as last read from the program, so its output must have been taken in before
// a key is made: Up, with 'A' as its letter, is ESC [A or, with the mode on, ESC O A.
std::string PtySession::ArrowKey(keys::Arrow arrow) const {
  const std::string_view introducer = modes_.PrivateMode(kApplicationCursorKeysMode)
                                          ? kApplicationArrowIntroducer
                                          : kArrowIntroducer;
  return std::string(introducer) + static_cast<char>(arrow);
}

// Reads at least once, even for a duration of zero, and goes on for the whole time although
// nothing comes, unless the program ends. What DrainAfterEnd reads is not in the returned count.
std::size_t PtySession::Pump(Millis duration) {
  const auto deadline = Clock::now() + duration;
  std::size_t total = 0;
  do {
    total += ReadOutput(std::min(Remaining(deadline), kPollSlice));
    CheckEnded();
  } while (running() && Clock::now() < deadline);
  return total;
}

// The predicate is asked again after every read and before the end or the deadline is looked at,
// so text that arrives with the program's last output still counts.
bool PtySession::WaitFor(const std::function<bool()>& predicate, Millis timeout) {
  const auto deadline = Clock::now() + timeout;
  while (true) {
    if (predicate())
      return true;
    if (!running())
      return false;
    if (Clock::now() >= deadline)
      return false;
    ReadOutput(std::min(Remaining(deadline), kPollSlice));
    CheckEnded();
  }
}

// Rows count from 1, and the text must lie within one row. A row outside the screen reads as
// empty.
bool PtySession::WaitForText(int row, std::string_view text, Millis timeout) {
  return WaitFor([&] { return RowText(row).find(text) != std::string::npos; }, timeout);
}

// Goes on reading while it waits, since a program blocked on a full terminal would never get to
// its end. Empty if it still runs at the deadline; later calls return the same end.
std::optional<ProcessEnd> PtySession::WaitExit(Millis timeout) {
  const auto deadline = Clock::now() + timeout;
  CheckEnded();
  while (running() && Clock::now() < deadline) {
    ReadOutput(std::min(Remaining(deadline), kPollSlice));
    CheckEnded();
  }
  return end_;
}

// Has its own waitpid because CheckEnded does not ask for stops. The same call may report the end
// instead, and only once, so it is recorded here. A stop is reported once too: a second call waits
// for the next one.
bool PtySession::WaitStopped(Millis timeout) {
  const auto deadline = Clock::now() + timeout;
  while (running()) {
    int status = 0;
    const pid_t changed = waitpid(pid_, &status, WNOHANG | WUNTRACED);
    if (changed == pid_ && WIFSTOPPED(status)) {
      // Whatever it wrote before it stopped is in the terminal's buffer by now.
      while (ReadOutput(Millis{0}) > 0) {
      }
      return true;
    }
    if (changed == pid_) {
      end_ = WIFEXITED(status) ? Exited(WEXITSTATUS(status)) : KilledBy(WTERMSIG(status));
      DrainAfterEnd();
      return false;
    }
    if (Clock::now() >= deadline)
      return false;
    ReadOutput(std::min(Remaining(deadline), kPollSlice));
  }
  return false;
}

bool PtySession::Kill(int signal) {
  if (!running())
    return false;
  return kill(pid_, signal) == 0;
}

// Closing the master hangs up the line, and the kernel sends SIGHUP to the program's session.
// Output not yet read is lost. Marking the output closed lets ReadOutput merely wait and
// DrainAfterEnd return at once.
void PtySession::Hangup() {
  if (master_fd_ < 0)
    return;
  close(master_fd_);
  master_fd_ = -1;
  output_closed_ = true;
}

// Needs a started session, as the pen is read from libvterm. After Hangup only the screen here
// changes; otherwise the ioctl also makes the kernel send SIGWINCH to the foreground processes.
void PtySession::Resize(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
  // libvterm blanks the cells a larger size brings in the current pen's colours; a terminal
  // shows them blank in its own.
  const std::string pen = Pen();
  vterm_input_write(vt_, kPlainPen.data(), kPlainPen.size());
  vterm_set_size(vt_, rows, columns);
  vterm_input_write(vt_, pen.data(), pen.size());
  if (master_fd_ < 0)
    return;
  struct winsize size {};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ioctl(master_fd_, TIOCSWINSZ, &size);
}

// Not trimmed: empty cells become spaces. A double-width character fills two cells but appears
// once, so a position in the text need not be a column.
std::string PtySession::RowText(int row) const {
  std::string text;
  if (screen_ == nullptr || row < 1 || row > rows_)
    return text;
  for (int column = 0; column < columns_; ++column) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column}, &cell);
    if (cell.chars[0] == kWideCharContinuation)
      continue;
    if (cell.chars[0] == 0) {
      text.push_back(' ');
      continue;
    }
    // A cell holds a base character and any combining ones after it, up to the first zero.
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
      AppendUtf8(cell.chars[i], &text);
    }
  }
  return text;
}

std::string PtySession::ScreenText() const {
  std::string text;
  for (int row = 1; row <= rows_; ++row) {
    std::string line = RowText(row);
    // On a blank row find_last_not_of gives npos, and npos + 1 is 0, so the whole line goes.
    line.erase(line.find_last_not_of(' ') + 1);
    char number[16];
    std::snprintf(number, sizeof number, "%2d|", row);
    text += number + line + "\n";
  }
  return text;
}

// Row and column count from 1; outside the screen, or before Start, the result is an untouched
// ScreenCell.
ScreenCell PtySession::CellAt(int row, int column) const {
  ScreenCell result;
  if (screen_ == nullptr || row < 1 || row > rows_ || column < 1 || column > columns_) {
    return result;
  }
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
  if (cell.chars[0] == 0) {
    result.text = " ";
  } else {
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
      AppendUtf8(cell.chars[i], &result.text);
    }
  }
  result.foreground = ResolveColour(cell.fg, VTERM_COLOR_IS_DEFAULT_FG(&cell.fg), palette_);
  result.background = ResolveColour(cell.bg, VTERM_COLOR_IS_DEFAULT_BG(&cell.bg), palette_);
  result.bold = cell.attrs.bold != 0;
  result.blink = cell.attrs.blink != 0;
  result.reverse = cell.attrs.reverse != 0;
  result.underline = cell.attrs.underline != 0;
  return result;
}

// Counts from 1, so 0 can stand for "no terminal yet".
int PtySession::CursorRow() const {
  if (vt_ == nullptr)
    return 0;
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &position);
  return position.row + 1;
}

int PtySession::CursorColumn() const {
  if (vt_ == nullptr)
    return 0;
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &position);
  return position.col + 1;
}

// Names what the program left different from a fresh terminal; an empty list means that none of
// these checks found anything. It may be asked while the program still runs, and then tells the
// state as far as it has been read.
std::vector<std::string> PtySession::RestorationProblems() const {
  std::vector<std::string> problems;
  if (vt_ == nullptr)
    return {"never started"};
  if (alternate_screen_)
    problems.push_back("left in the alternate screen");
  if (!cursor_visible_)
    problems.push_back("cursor left hidden");
  if (mouse_mode_ != 0)
    problems.push_back("mouse reporting left on");
  for (const std::string& mode : modes_.Changed())
    problems.push_back("mode " + mode);
  if (palette_.Changed())
    problems.push_back("colour palette left redefined");

  VTermState* state = vterm_obtain_state(vt_);
  VTermValue value{};
  vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &value);
  // Goes by libvterm's default mark, not by the colour: a colour set explicitly is reported even
  // if it looks like the default.
  if (!VTERM_COLOR_IS_DEFAULT_FG(&value.color))
    problems.push_back("foreground colour left set");
  vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &value);
  if (!VTERM_COLOR_IS_DEFAULT_BG(&value.color))
    problems.push_back("background colour left set");
  for (const auto& [attribute, name] :
       {std::pair{VTERM_ATTR_BOLD, "bold"}, std::pair{VTERM_ATTR_BLINK, "blink"},
        std::pair{VTERM_ATTR_REVERSE, "reverse"}, std::pair{VTERM_ATTR_UNDERLINE, "underline"}}) {
    value = VTermValue{};
    vterm_state_get_penattr(state, attribute, &value);
    if (value.number != 0)
      problems.push_back(std::string(name) + " left on");
  }

  // After the end, the settings saved by DrainAfterEnd count, since the slave side is closed by
  // then; before it, they are read live.
  std::optional<struct termios> now = termios_at_end_;
  if (!now && slave_fd_ >= 0) {
    struct termios current {};
    if (tcgetattr(slave_fd_, &current) == 0)
      now = current;
  }
  if (!now) {
    problems.push_back("line settings unknown");
  } else if (const std::string difference = TermiosDifference(termios_at_start_, *now);
             !difference.empty()) {
    problems.push_back("line settings changed:" + difference);
  }
  return problems;
}

}  // namespace testing_support
