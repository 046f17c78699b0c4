// The Windows console writer. Compiled on Windows only; the translation itself lives in console.cpp.
#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include <cstring>
#include <mutex>
#include <string>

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

// What the first console write found out; every write holds `mu`, so entries never interleave.
struct ConsoleState {
  std::mutex mu;
  bool checked = false;                                                          // protected by mu
  bool virtual_terminal = false;                                                 // protected by mu
  WORD default_attribute = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;  // protected by mu
};

ConsoleState& state() {
  static ConsoleState* s = new ConsoleState;
  return *s;
}

// Looks at the console once, with `s.mu` held: whether it takes virtual-terminal sequences (switched on
// when it can), and the attribute of plain text.
void check_once(ConsoleState& s, HANDLE h, DWORD mode) {
  if (s.checked) return;
  s.checked = true;
  s.virtual_terminal =
      (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) || SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(h, &info)) s.default_attribute = info.wAttributes;
}

// The console shows UTF-16; text is UTF-8 whatever the console's code page (which stays as it is).
bool write_utf8(HANDLE h, std::string_view text) {
  if (text.empty()) return true;
  int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) return false;
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  std::wstring_view rest = wide;
  while (!rest.empty()) {
    DWORD written = 0;
    if (!WriteConsoleW(h, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr) || written == 0) {
      return false;
    }
    rest.remove_prefix(written);
  }
  return true;
}

bool write_translated(HANDLE h, std::string_view bytes, WORD default_attribute) {
  AnsiAttributeTranslator translator(default_attribute);
  bool ok = true;
  for (const ConsoleRun& run : translator.Translate(bytes)) {
    SetConsoleTextAttribute(h, run.attribute);
    if (!write_utf8(h, run.text)) ok = false;
  }
  SetConsoleTextAttribute(h, default_attribute);
  return ok;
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

bool WriteToConsole(int fd, std::string_view bytes, std::string* error) {
  HANDLE h = handle_of(fd);
  DWORD mode = 0;
  if (!GetConsoleMode(h, &mode)) return WriteAll(fd, bytes, error);
  ConsoleState& s = state();
  std::lock_guard lock(s.mu);
  check_once(s, h, mode);
  if (s.virtual_terminal ? write_utf8(h, bytes) : write_translated(h, bytes, s.default_attribute)) return true;
  if (error) *error = "console write failed (error " + std::to_string(GetLastError()) + ")";
  return false;
}

bool WriteConsoleThroughAttributes(int fd, std::string_view bytes) {
  HANDLE h = handle_of(fd);
  DWORD mode = 0;
  if (!GetConsoleMode(h, &mode)) return false;
  ConsoleState& s = state();
  std::lock_guard lock(s.mu);
  check_once(s, h, mode);
  return write_translated(h, bytes, s.default_attribute);
}

}  // namespace vesk::platform
#endif
