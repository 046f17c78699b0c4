/*
 * Starts a program with chosen streams, environment, directory and CPUs, then follows it until it
 * ends. The class has one implementation for Windows and one for POSIX, while Wait is shared and
 * rests on Poll. Poll stores the exit status in status_, and from then on Signal, Kill and the
 * destructor no longer touch the process. On POSIX this matters because the system may give a
 * collected pid to another process.
 */
#include "support/child_process.h"

#include <csignal>
#include <stdexcept>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "platform/path_text.h"

namespace vesk::testing {

namespace fs = std::filesystem;

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    // Polling before looking at the clock means that a limit of zero still notices a process that
    // has already ended.
    if (auto status = Poll()) return status;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

#ifdef _WIN32

namespace {

std::wstring wide(const std::string& utf8) { return platform::PathFromText(utf8).native(); }

// One argument as the C runtime's parser reads it back: quoted, with backslashes doubled before a quote.
std::wstring quoted(const std::wstring& arg) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special only in front of a quote. One backslash and a quote become 1 * 2 + 1
    // = 3 backslashes and the quote, while the backslash in C:\dir stays single.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  // Trailing backslashes stand before the closing quote, so they are doubled too; otherwise the
  // last one would escape that quote and the argument would run on into the next.
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

// The test's environment with the options' changes, as CreateProcessW takes it (sorted by name).
std::wstring environment_block(const ChildOptions& o) {
  std::map<std::wstring, std::wstring, std::less<>> vars;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
      std::wstring entry(p);
      std::size_t eq = entry.find(L'=', 1);  // names such as "=C:" start with one
      if (eq != std::wstring::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    FreeEnvironmentStringsW(block);
  }
  // Removal comes before the additions, so a name in both lists ends up set.
  for (const std::string& name : o.unset_env) vars.erase(wide(name));
  for (const auto& [k, v] : o.env) vars[wide(k)] = wide(v);
  std::wstring out;
  for (const auto& [k, v] : vars) out += k + L"=" + v + L'\0';
  // Each entry already ends in a null character; this further one marks the end of the block.
  return out + L'\0';
}

HANDLE open_for_child(const fs::path& path, bool write) {
  // CreateProcessW passes on only handles marked inheritable, hence the TRUE here.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE h = CreateFileW(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                         write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + platform::PathText(path) + " for a child");
  return h;
}

}  // namespace

ChildProcess::ChildProcess(const ChildOptions& o) {
  std::wstring command = quoted(wide(o.binary));
  for (const std::string& a : o.args) command += L" " + quoted(wide(a));
  std::wstring env = environment_block(o);

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  std::vector<HANDLE> opened;
  auto stream = [&](const fs::path& path, bool write, DWORD own) {
    if (path.empty()) {
      HANDLE h = GetStdHandle(own);  // the test's own, which the child can only use when inheritable
      SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
      return h;
    }
    opened.push_back(open_for_child(path, write));
    return opened.back();
  };
  si.hStdInput = stream(o.stdin_file, false, STD_INPUT_HANDLE);
  si.hStdOutput = stream(o.stdout_file, true, STD_OUTPUT_HANDLE);
  // Opening the same file twice would give two write positions, and the streams would overwrite
  // each other. Sharing one handle keeps the output in order.
  const bool merged = !o.stderr_file.empty() && o.stderr_file == o.stdout_file;
  si.hStdError = merged ? si.hStdOutput : stream(o.stderr_file, true, STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  std::wstring cwd = o.cwd.empty() ? std::wstring() : o.cwd.native();
  // The child starts suspended so that its CPU limit holds before it runs any code. Its own
  // process group lets Signal address Ctrl+Break to it by pid without hitting the test.
  BOOL ok = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE,
                           CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED, env.data(),
                           cwd.empty() ? nullptr : cwd.c_str(), &si, &pi);
  // The child holds its own inherited copies by now, so the test's handles are closed whether or
  // not the start succeeded.
  for (HANDLE h : opened) CloseHandle(h);
  if (!ok) throw std::runtime_error("cannot start " + o.binary + " (error " + std::to_string(GetLastError()) + ")");
  if (o.cpus > 0) {
    DWORD_PTR own = 0, system = 0;
    GetProcessAffinityMask(GetCurrentProcess(), &own, &system);
    DWORD_PTR some = 0;
    // Takes the lowest CPUs the test itself may use: with an own mask of binary 1101 and a limit
    // of 2, bits 0 and 2 are taken, giving 0101.
    for (int bit = 0, taken = 0; bit < 64 && taken < o.cpus; ++bit) {
      DWORD_PTR b = DWORD_PTR{1} << bit;
      if (own & b) {
        some |= b;
        ++taken;
      }
    }
    if (some) SetProcessAffinityMask(pi.hProcess, some);
  }
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);
  handle_ = pi.hProcess;
  pid_ = static_cast<int>(pi.dwProcessId);
}

ChildProcess::~ChildProcess() {
  if (!status_) {
    // 137 is 128 + 9, the status a POSIX child killed by SIGKILL gets from Poll.
    TerminateProcess(handle_, 137);
    WaitForSingleObject(handle_, 30000);
  }
  CloseHandle(handle_);
}

std::optional<int> ChildProcess::Poll() {
  // A wait of zero milliseconds only asks whether the process has ended, without blocking.
  if (!status_ && WaitForSingleObject(handle_, 0) == WAIT_OBJECT_0) {
    DWORD code = 0;
    GetExitCodeProcess(handle_, &code);
    status_ = static_cast<int>(code);
  }
  return status_;
}

void ChildProcess::Signal(int sig) {
  if (status_) return;
  if (sig == SIGINT) GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, static_cast<DWORD>(pid_));
  else TerminateProcess(handle_, static_cast<UINT>(128 + sig));
}

void ChildProcess::Kill() {
  if (!status_) TerminateProcess(handle_, 137);
}

#else

namespace {

// The test's usable CPUs, at most `most` of them.
cpu_set_t some_cpus(int most) {
  cpu_set_t all;
  CPU_ZERO(&all);
  sched_getaffinity(0, sizeof all, &all);
  cpu_set_t some;
  CPU_ZERO(&some);
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < most; ++cpu) {
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &some);
      ++taken;
    }
  }
  return some;
}

// In the child, between fork and exec: only async-signal-safe calls.
void redirect(const fs::path& path, int flags, int target) {
  if (path.empty()) return;
  int fd = open(path.c_str(), flags, 0644);
  if (fd < 0) _exit(126);
  // open returns the lowest free descriptor, which is the target itself if the test ran with that
  // stream closed. Closing it here would lose the stream again.
  if (fd == target) return;
  dup2(fd, target);
  close(fd);
}

}  // namespace

ChildProcess::ChildProcess(const ChildOptions& o) {
  // The argument list and the CPU set are prepared before fork, because allocating memory in the
  // child is not async-signal-safe. The pointers borrow the strings of `o`, which stay alive until
  // execv.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(o.binary.c_str()));
  for (const auto& a : o.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  cpu_set_t cpus = some_cpus(o.cpus > 0 ? o.cpus : CPU_SETSIZE);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // In a group of its own, the child does not get the Ctrl+C that a terminal sends to the test's
    // group.
    setpgid(0, 0);
    // The stream files are opened before the change of directory, so their relative paths count
    // from the test's directory. A relative binary path is resolved after it, from the new one.
    redirect(o.stdin_file, O_RDONLY, 0);
    redirect(o.stdout_file, O_WRONLY | O_CREAT | O_TRUNC, 1);
    if (!o.stderr_file.empty() && o.stderr_file == o.stdout_file) dup2(1, 2);
    else redirect(o.stderr_file, O_WRONLY | O_CREAT | O_TRUNC, 2);
    if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0) _exit(126);
    if (o.cpus > 0) sched_setaffinity(0, sizeof cpus, &cpus);
    for (const auto& name : o.unset_env) unsetenv(name.c_str());
    for (const auto& [k, v] : o.env) setenv(k.c_str(), v.c_str(), 1);
    execv(o.binary.c_str(), argv.data());
    // Reached only when execv fails; the test then sees status 127. _exit skips the exit handlers
    // and buffered output the child copied from the test.
    _exit(127);
  }
}

ChildProcess::~ChildProcess() {
  if (!status_) {
    kill(pid_, SIGKILL);
    int st = 0;
    // Collecting the status keeps the killed child from staying behind as a zombie.
    waitpid(pid_, &st, 0);
  }
}

std::optional<int> ChildProcess::Poll() {
  if (status_) return status_;
  int st = 0;
  // With WNOHANG, waitpid returns 0 while the child runs. It returns the pid just once, which is
  // why the status has to be stored.
  if (waitpid(pid_, &st, WNOHANG) == pid_) {
    if (WIFEXITED(st)) status_ = WEXITSTATUS(st);
    else if (WIFSIGNALED(st)) status_ = 128 + WTERMSIG(st);
    else status_ = -1;
  }
  return status_;
}

void ChildProcess::Signal(int sig) {
  if (!status_) kill(pid_, sig);
}

void ChildProcess::Kill() { Signal(SIGKILL); }

#endif

}  // namespace vesk::testing
