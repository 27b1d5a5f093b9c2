/*
 * Starts a program with posix_spawn and connects its standard output and standard error to a pipe
 * each, so tests can read them. ReadLine and ReadError read through ReadSome, using one deadline
 * for the whole call. Output that arrives after a line break is kept in mOutPending for the next
 * ReadLine. Once Wait reaps the child, mExit caches its status, and from then on Signal and the
 * destructor no longer touch the pid.
 */
#include "ChildProcess.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "LoopbackSocket.h"

// The parent's environment, passed to the child unchanged.
extern char** environ;

namespace vesk::test {

using Clock = std::chrono::steady_clock;

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args) {
    int out[2], err[2];
    // O_CLOEXEC keeps the parent's pipe ends out of the child and out of any other process started
    // later. The dup2 onto standard output and standard error clears that flag on the copies, so
    // the copies survive exec.
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        throw std::system_error(errno, std::generic_category(), "pipe2");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);

    // posix_spawn takes non-const char pointers. The strings stay alive until it returns, and
    // argv[0] repeats the program path.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // posix_spawn searches no PATH, so program must be a path. It returns an error number instead
    // of setting errno, which is why result is passed to system_error.
    int result = posix_spawn(&mPid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    mOut = out[0];
    mErr = err[0];
    if (result != 0) {
        ::close(mOut);
        ::close(mErr);
        throw std::system_error(result, std::generic_category(), "posix_spawn " + program);
    }
}

ChildProcess::~ChildProcess() {
    // A child not yet reaped is killed and waited for, so it is not left behind as a zombie.
    if (!mExit) {
        ::kill(mPid, SIGKILL);
        int status;
        ::waitpid(mPid, &status, 0);
    }
    ::close(mOut);
    ::close(mErr);
}

std::optional<std::string> ChildProcess::ReadLine(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // A line already buffered by an earlier read is returned first, before any new read.
        if (auto end = mOutPending.find('\n'); end != std::string::npos) {
            std::string line = mOutPending.substr(0, end);
            mOutPending.erase(0, end + 1);
            return line;
        }
        // A time-out or end of output both give nullopt. A last fragment with no line break stays
        // in mOutPending.
        if (ReadSome(mOut, mOutPending, TimeLeft(deadline)) != ReadStatus::Data) return std::nullopt;
    }
}

std::string ChildProcess::ReadError(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::string error;
    // Appends until ReadSome reports anything other than data, whether end of output or the
    // deadline.
    while (ReadSome(mErr, error, TimeLeft(deadline)) == ReadStatus::Data) {
    }
    return error;
}

void ChildProcess::Signal(int signal) {
    // Skipped once reaped, since the pid may then belong to another process.
    if (!mExit) ::kill(mPid, signal);
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!mExit) {
        int status;
        pid_t done = ::waitpid(mPid, &status, WNOHANG);
        if (done == mPid) {
            // A signal-ended child reports 128 + signal number, so SIGKILL (9) becomes 137, in the
            // manner of shells.
            mExit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        } else if (Clock::now() >= deadline) {
            return std::nullopt;
        } else {
            // Polls every 5 ms, so a time-out can overrun by about that much.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return mExit;
}

}  // namespace vesk::test
