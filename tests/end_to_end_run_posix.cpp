// Starts the program under test on POSIX systems.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "end_to_end.h"

namespace vanto::end_to_end_testing {

namespace {

// Reads both pipes to their ends, whichever the program writes first.
void collect(int output, int errors, run_result& result) {
  pollfd ends[2] = {{output, POLLIN, 0}, {errors, POLLIN, 0}};
  std::string* texts[2] = {&result.output, &result.errors};
  int open_ends = 2;
  // Both pipes are drained together: a program that fills one while the reader waits on the other
  // would block for good.
  while (open_ends > 0) {
    if (poll(ends, 2, -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    for (int at = 0; at < 2; ++at) {
      // A pipe whose writer has gone may report only a hangup without POLLIN, so any event leads
      // to read, which returns 0 at the end.
      if (ends[at].fd < 0 || ends[at].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = read(ends[at].fd, buffer, sizeof buffer);
      if (got > 0) {
        texts[at]->append(buffer, static_cast<std::size_t>(got));
      } else {
        close(ends[at].fd);
        // poll skips a negative descriptor, so a finished pipe is neither waited for nor closed
        // twice.
        ends[at].fd = -1;
        --open_ends;
      }
    }
  }
}

}  // namespace

run_result run(const fs::path& program,
               const std::vector<std::string>& arguments,
               const fs::path& directory, const run_options& options) {
  int output_pipe[2];
  int error_pipe[2];
  if (pipe(output_pipe) != 0 || pipe(error_pipe) != 0)
    throw std::runtime_error("pipe failed");
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    std::vector<char*> argv;
    for (const auto& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // With an output file, nothing reaches the output pipe and result.output stays empty.
    const int out = options.output_file ? open(options.output_file, O_WRONLY)
                                        : output_pipe[1];
    if (out < 0 || dup2(out, STDOUT_FILENO) < 0 ||
        dup2(error_pipe[1], STDERR_FILENO) < 0 || chdir(directory.c_str()) != 0)
      _exit(126);
    // SIGXFSZ stays at its default, as a shell leaves it: the program
    // itself must turn a write past the limit into a failure.
    const rlimit limit{options.file_size_limit, options.file_size_limit};
    if (signal(SIGXFSZ, SIG_DFL) == SIG_ERR ||
        setrlimit(RLIMIT_FSIZE, &limit) != 0)
      _exit(126);
    const gid_t groups[] = {options.also_in_group};
    // The order matters: once setuid has given up root, the groups could no longer be changed.
    if (options.as_nobody &&
        (setgroups(options.also_in_group != 0 ? 1 : 0, groups) != 0 ||
         setgid(nobody) != 0 || setuid(nobody) != 0))
      _exit(126);
    for (const int end :
         {output_pipe[0], output_pipe[1], error_pipe[0], error_pipe[1]})
      close(end);
    execv(program.c_str(), argv.data());
    // _exit skips the exit handlers and buffered output that the child copied from the test
    // process. 127 means the program did not start, 126 that the setup before it failed.
    _exit(127);
  }
  // While the parent holds a write end, collect never sees the end of that pipe.
  close(output_pipe[1]);
  close(error_pipe[1]);
  run_result result;
  collect(output_pipe[0], error_pipe[0], result);
  int status = 0;
  // Waiting comes after reading, since a program stuck on a full pipe would never end.
  waitpid(child, &status, 0);
  // A normal exit with 73 gives 73; death by signal 9 gives 137.
  result.status =
      WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

unsigned long ended_process() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  // Once the child is reaped, its number belongs to no process.
  waitpid(child, &status, 0);
  return static_cast<unsigned long>(child);
}

unsigned long this_process() { return static_cast<unsigned long>(getpid()); }

}  // namespace vanto::end_to_end_testing
