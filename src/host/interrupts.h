// The user's requests to stop a run: Ctrl-C, Ctrl-\ and the terminating
// signals on POSIX (SIGINT, SIGQUIT, SIGTERM, SIGHUP), Ctrl-C, Ctrl-Break
// and closing the console on Windows. While a watch lives they only raise a
// flag, which the run looks at between its steps, so that it can leave
// TRS80.ROM whole before it ends. On POSIX the watch also ignores SIGXFSZ:
// a write past the file-size limit then fails with EFBIG, as on a full
// disk, instead of killing the run halfway.
#pragma once

#if !defined(_WIN32)
#include <signal.h>

#include <array>
#endif

namespace vanto {

class interrupt_watch {
 public:
  interrupt_watch();
  ~interrupt_watch();
  interrupt_watch(const interrupt_watch&) = delete;
  interrupt_watch& operator=(const interrupt_watch&) = delete;

  bool asked() const;
  // Ends the process the way the request would have without the watch:
  // by the signal's own default action on POSIX. Returns only when no stop
  // was asked.
  void end_as_asked();

#if !defined(_WIN32)
 private:
  std::array<struct sigaction, 4> previous_{};
  struct sigaction previous_file_size_ {};
#endif
};

}  // namespace vanto
