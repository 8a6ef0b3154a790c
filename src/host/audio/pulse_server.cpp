/*
 * Asks the PulseAudio server for its name over a short-lived connection and sorts the answer into
 * a kind. The libpulse functions are looked up once and kept in a table; each question then makes
 * its own main loop and context, and drives them on the calling thread until the reply comes,
 * something fails or the time is up. Every failure ends as kUnknown, with no error text.
 */
#include "host/audio/pulse_server.h"

#include <dlfcn.h>

#include <cstdint>
#include <memory>

#include "host/common/library_symbol.h"

namespace host {
namespace {

// libpulse is loaded at run time, as SDL is, and only the little asked of it is declared
// here: its objects stay opaque, and its server description's first members have kept
// their order since libpulse 0.9.
struct PaMainloop;
struct PaMainloopApi;
struct PaContext;
struct PaOperation;
// libpulse fills this in and the code reads it in place, so the members up to server_name must
// keep their order and types.
struct PaServerInfo {
  const char* user_name;
  const char* host_name;
  const char* server_version;
  const char* server_name;
};
using PaServerInfoCallback = void (*)(PaContext*, const PaServerInfo*, void*);

constexpr int kNoAutospawn = 1;        // PA_CONTEXT_NOAUTOSPAWN
constexpr int kContextReady = 4;       // PA_CONTEXT_READY
constexpr int kContextFailed = 5;      // PA_CONTEXT_FAILED
constexpr int kContextTerminated = 6;  // PA_CONTEXT_TERMINATED
constexpr const char* kPulseAudioName = "pulseaudio";

struct PulseLibrary {
  PaMainloop* (*mainloop_new)();
  void (*mainloop_free)(PaMainloop*);
  PaMainloopApi* (*mainloop_get_api)(PaMainloop*);
  int (*mainloop_prepare)(PaMainloop*, int);
  int (*mainloop_poll)(PaMainloop*);
  int (*mainloop_dispatch)(PaMainloop*);
  PaContext* (*context_new)(PaMainloopApi*, const char*);
  int (*context_connect)(PaContext*, const char*, int, const void*);
  int (*context_get_state)(const PaContext*);
  void (*context_disconnect)(PaContext*);
  void (*context_unref)(PaContext*);
  PaOperation* (*context_get_server_info)(PaContext*, PaServerInfoCallback, void*);
  void (*operation_unref)(PaOperation*);
};

// One missing symbol makes the whole library count as absent, so callers never get a partly filled
// table.
const PulseLibrary* Load() {
  // Kept loaded: SDL's pulseaudio driver loads the same library and keeps it.
  void* handle = dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr)
    return nullptr;
  static PulseLibrary pa;
  const bool complete =
      ResolveSymbol(handle, "pa_mainloop_new", &pa.mainloop_new) &&
      ResolveSymbol(handle, "pa_mainloop_free", &pa.mainloop_free) &&
      ResolveSymbol(handle, "pa_mainloop_get_api", &pa.mainloop_get_api) &&
      ResolveSymbol(handle, "pa_mainloop_prepare", &pa.mainloop_prepare) &&
      ResolveSymbol(handle, "pa_mainloop_poll", &pa.mainloop_poll) &&
      ResolveSymbol(handle, "pa_mainloop_dispatch", &pa.mainloop_dispatch) &&
      ResolveSymbol(handle, "pa_context_new", &pa.context_new) &&
      ResolveSymbol(handle, "pa_context_connect", &pa.context_connect) &&
      ResolveSymbol(handle, "pa_context_get_state", &pa.context_get_state) &&
      ResolveSymbol(handle, "pa_context_disconnect", &pa.context_disconnect) &&
      ResolveSymbol(handle, "pa_context_unref", &pa.context_unref) &&
      ResolveSymbol(handle, "pa_context_get_server_info", &pa.context_get_server_info) &&
      ResolveSymbol(handle, "pa_operation_unref", &pa.operation_unref);
  return complete ? &pa : nullptr;
}

// The static runs Load at the first call only; a failure is remembered too, and later calls do not
// try again.
const PulseLibrary* Library() {
  static const PulseLibrary* const library = Load();
  return library;
}

struct Query {
  bool answered = false;
  PulseServerKind kind = PulseServerKind::kUnknown;
};

// Runs inside mainloop_dispatch. A reply without a name also counts as answered, which ends the
// wait with the kind still kUnknown.
void TakeServerInfo(PaContext*, const PaServerInfo* info, void* userdata) {
  auto* query = static_cast<Query*>(userdata);
  query->answered = true;
  if (info != nullptr && info->server_name != nullptr)
    query->kind = KindOfPulseServer(info->server_name);
}

}  // namespace

// The whole name must match, case included: "PulseAudio (on PipeWire 0.3.65)" gives kOther.
PulseServerKind KindOfPulseServer(const std::string& server_name) {
  return server_name == kPulseAudioName ? PulseServerKind::kPulseAudio : PulseServerKind::kOther;
}

PulseServerKind AskPulseServer(std::chrono::milliseconds timeout) {
  const PulseLibrary* pa = Library();
  if (pa == nullptr)
    return PulseServerKind::kUnknown;
  const auto mainloop_deleter = [pa](PaMainloop* m) { pa->mainloop_free(m); };
  // Declared before the context, so it is destroyed after it: the context uses this loop's API
  // until it is released.
  const std::unique_ptr<PaMainloop, decltype(mainloop_deleter)> mainloop(pa->mainloop_new(),
                                                                         mainloop_deleter);
  if (!mainloop)
    return PulseServerKind::kUnknown;
  const auto context_deleter = [pa](PaContext* c) {
    pa->context_disconnect(c);
    pa->context_unref(c);
  };
  const std::unique_ptr<PaContext, decltype(context_deleter)> context(
      pa->context_new(pa->mainloop_get_api(mainloop.get()), "Scribomata"), context_deleter);
  // A negative result is an immediate failure only. The connection itself is made while the loop
  // below runs, and shows in the context's state.
  if (!context || pa->context_connect(context.get(), nullptr, kNoAutospawn, nullptr) < 0)
    return PulseServerKind::kUnknown;

  Query query;
  bool asked = false;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!query.answered) {
    const int state = pa->context_get_state(context.get());
    if (state == kContextFailed || state == kContextTerminated)
      return PulseServerKind::kUnknown;
    // The state stays ready on later passes, so `asked` keeps the request from being sent again.
    if (state == kContextReady && !asked) {
      PaOperation* operation = pa->context_get_server_info(context.get(), &TakeServerInfo, &query);
      if (operation == nullptr)
        return PulseServerKind::kUnknown;
      // This gives up only the caller's reference; the request goes on and its callback still
      // comes.
      pa->operation_unref(operation);
      asked = true;
    }
    // Worked out afresh on each pass, so that many small events cannot stretch the wait: with a
    // timeout of 500 ms and 120 ms gone, 380,000 microseconds are left. The test for zero or less
    // must come before the poll, since libpulse takes a negative timeout as waiting without limit.
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      return PulseServerKind::kUnknown;
    // One turn of the loop, which libpulse wants in this order; the state changes and the reply
    // arrive during dispatch.
    if (pa->mainloop_prepare(mainloop.get(), static_cast<int>(left.count())) < 0 ||
        pa->mainloop_poll(mainloop.get()) < 0 || pa->mainloop_dispatch(mainloop.get()) < 0) {
      return PulseServerKind::kUnknown;
    }
  }
  return query.kind;
}

}  // namespace host
