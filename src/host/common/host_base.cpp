/*
 * Runs the life cycle around a front end: signals go in before it opens and come out after it
 * closes, and a failed open takes them out again. Restore also tells a thread waiting in
 * EndUnlessTheProgramDoes that the ordinary end has begun.
 */
#include "host/common/host_base.h"

#include <fcntl.h>
#include <unistd.h>

#include "host/common/process_end.h"
#include "host/common/program_path.h"
#include "host/seam/exit_status.h"
#include "host/seam/write_all.h"

namespace host {

HostBase::HostBase(machine::Clock& clock, std::vector<std::string> environment, Display& screen)
    : clock_(clock), last_words_(screen), environment_(std::move(environment)) {}

HostBase::~HostBase() {
  if (report_fd_ != STDERR_FILENO)
    close(report_fd_);
}

void HostBase::QuietStandardError() {
  if (report_fd_ != STDERR_FILENO)
    return;
  // The copy is numbered above standard error, and both descriptors must exist before anything is
  // redirected; otherwise standard error stays as it was.
  const int saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved >= 0 && null_fd >= 0) {
    dup2(null_fd, STDERR_FILENO);
    report_fd_ = saved;
  } else if (saved >= 0) {
    close(saved);
  }
  if (null_fd >= 0)
    close(null_fd);
}

bool HostBase::Start(std::string* error) {
  if (started_)
    return true;
  if (!signals_.Install(error))
    return false;
  if (!OpenFrontEnd(error)) {
    signals_.Uninstall();
    return false;
  }
  started_ = true;
  return true;
}

void HostBase::Restore() {
  if (started_) {
    started_ = false;
    {
      // Set under the lock, so that a waiter cannot miss the notification between its check and
      // its sleep.
      const std::lock_guard lock(ending_mutex_);
      ending_ = true;
    }
    ending_seen_.notify_all();
    CloseFrontEnd();
    signals_.Uninstall();
  } else {
    // A second Restore comes here too, as does one after a failed Start.
    CloseUnstarted();
  }
  if (!failure_report_.empty() && !FailureReportShown())
    WriteAll(report_fd_, failure_report_);
  failure_report_.clear();
}

void HostBase::ReportHostFailure(const std::string& message) {
  WriteAll(report_fd_, "scribomata: " + message + "\n");
}

std::string HostBase::ProgramPath() {
  return RunningProgramPath();
}

int HostBase::TerminationStatus() const {
  return SignalStatus(SignalWatch::TerminationSignal());
}

bool HostBase::Terminating() const {
  return SignalWatch::TerminationSignal() != 0;
}

void HostBase::EndUnlessTheProgramDoes(const std::function<void()>& let_go) {
  {
    std::unique_lock lock(ending_mutex_);
    if (ending_seen_.wait_for(lock, kTerminationGrace, [this] { return ending_; }))
      return;
  }
  if (let_go)
    let_go();
  // Reached with the lock released, after the grace ran out.
  EndProcessNow(TerminationStatus());
}

}  // namespace host
