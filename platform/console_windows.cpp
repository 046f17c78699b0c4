// The Windows console writer. Compiled on Windows only; the translation itself lives in console.cpp.
#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include <cstring>
#include <mutex>

#include "platform/console.h"

namespace vesk::platform {
namespace {

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// A pipe named like a Cygwin or MSYS pseudo terminal ("\msys-...-pty0-from-master").
bool is_cygwin_pty(HANDLE h) {
  if (GetFileType(h) != FILE_TYPE_PIPE) return false;
  constexpr DWORD kSize = sizeof(FILE_NAME_INFO) + MAX_PATH * sizeof(WCHAR);
  alignas(FILE_NAME_INFO) unsigned char buf[kSize] = {};
  auto* info = reinterpret_cast<FILE_NAME_INFO*>(buf);
  if (!GetFileInformationByHandleEx(h, FileNameInfo, info, kSize - sizeof(WCHAR))) return false;
  std::wstring name(info->FileName, info->FileNameLength / sizeof(WCHAR));
  bool prefix = name.find(L"\\msys-") == 0 || name.find(L"\\cygwin-") == 0;
  return prefix && name.find(L"-pty") != std::wstring::npos;
}

struct ConsoleState {
  std::mutex mu;
  bool checked = false;
  bool virtual_terminal = false;
  WORD default_attribute = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;
};

ConsoleState& state() {
  static ConsoleState* s = new ConsoleState;
  return *s;
}

}  // namespace

bool IsTerminal(int fd) {
  HANDLE h = handle_of(fd);
  DWORD mode = 0;
  return GetConsoleMode(h, &mode) != 0 || is_cygwin_pty(h);
}

bool WriteAll(int fd, std::string_view bytes, std::string* error) {
  HANDLE h = handle_of(fd);
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) || written == 0) {
      if (error) *error = "write failed (error " + std::to_string(GetLastError()) + ")";
      return false;
    }
    bytes.remove_prefix(written);
  }
  return true;
}

bool WriteWindowsConsole(int fd, std::string_view bytes) {
  HANDLE h = handle_of(fd);
  DWORD mode = 0;
  if (!GetConsoleMode(h, &mode)) return WriteAll(fd, bytes);
  ConsoleState& s = state();
  std::lock_guard lock(s.mu);
  if (!s.checked) {
    s.checked = true;
    s.virtual_terminal =
        (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) || SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(h, &info)) s.default_attribute = info.wAttributes;
  }
  if (s.virtual_terminal) return WriteAll(fd, bytes);
  AnsiAttributeTranslator translator(s.default_attribute);
  bool ok = true;
  for (const ConsoleRun& run : translator.Translate(bytes)) {
    SetConsoleTextAttribute(h, run.attribute);
    DWORD written = 0;
    if (!WriteConsoleA(h, run.text.data(), static_cast<DWORD>(run.text.size()), &written, nullptr)) ok = false;
  }
  SetConsoleTextAttribute(h, s.default_attribute);
  return ok;
}

}  // namespace vesk::platform
#endif
