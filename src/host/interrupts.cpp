#include "interrupts.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>
#endif

namespace vanto {

namespace {

#if defined(_WIN32)

// The console calls its handlers on a thread of its own; this is the one
// place where that thread and the run meet.
volatile LONG stop_requested = 0;

BOOL WINAPI on_console_event(DWORD event) {
  InterlockedExchange(&stop_requested, 1);
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  // Closing the console ends the process once this returns: wait for the
  // run to leave TRS80.ROM whole and end the process itself.
  Sleep(INFINITE);
  return TRUE;
}

#else

// A signal handler reaches the run only through a variable of static
// storage, and it does no more than set it.
volatile std::sig_atomic_t stop_signal = 0;

constexpr std::array<int, 4> watched_signals{SIGINT, SIGQUIT, SIGTERM, SIGHUP};

extern "C" void on_stop_signal(int signal_number) {
  stop_signal = signal_number;
}

#endif

}  // namespace

#if defined(_WIN32)

interrupt_watch::interrupt_watch() {
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

interrupt_watch::~interrupt_watch() {
  SetConsoleCtrlHandler(on_console_event, FALSE);
}

bool interrupt_watch::asked() const { return stop_requested != 0; }

void interrupt_watch::end_as_asked() {
  // The status a console program gets when Ctrl-C ends it.
  if (asked()) ExitProcess(0xC000013AU);
}

#else

interrupt_watch::interrupt_watch() {
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigfillset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: a read that waits must return
  for (std::size_t i = 0; i < watched_signals.size(); ++i) {
    sigaction(watched_signals[i], nullptr, &previous_[i]);
    // A signal ignored when the run started (nohup, say) stays ignored.
    if (previous_[i].sa_handler != SIG_IGN)
      sigaction(watched_signals[i], &action, nullptr);
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, &previous_file_size_);
}

interrupt_watch::~interrupt_watch() {
  for (std::size_t i = 0; i < watched_signals.size(); ++i)
    sigaction(watched_signals[i], &previous_[i], nullptr);
  sigaction(SIGXFSZ, &previous_file_size_, nullptr);
}

bool interrupt_watch::asked() const { return stop_signal != 0; }

void interrupt_watch::end_as_asked() {
  const int signal_number = stop_signal;
  if (signal_number == 0) return;
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal_number, &fallback, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal_number);
}

#endif

}  // namespace vanto
