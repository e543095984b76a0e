// Runs the rest of its command line as a Windows program with the same standard handles, and
// ends with its exit code. Under wine it first makes the test's home (the Unix HOME, which
// wine shows as WINEHOMEDIR) the user's profile folder, as USERPROFILE is on Windows: the
// suites that run dulma-api.exe give each run a home of its own there. With
// DULMA_TEST_CODE_PAGES set, it says on standard error which code page the console had before
// the program ran and has after it.

#include <windows.h>

#include <cwchar>
#include <string>

namespace {

/// The command line after its first word, the launcher's own name.
const wchar_t* after_first_word(const wchar_t* line) {
  bool quoted = false;
  for (; *line != L'\0'; ++line) {
    if (*line == L'"') quoted = !quoted;
    if (!quoted && (*line == L' ' || *line == L'\t')) break;
  }
  while (*line == L' ' || *line == L'\t') ++line;
  return line;
}

/// A Unix path as wine's drive Z: shows it; anything else as it is.
std::wstring windows_path(std::wstring word) {
  if (word.empty() || word.front() != L'/') return word;
  for (wchar_t& c : word) {
    if (c == L'/') c = L'\\';
  }
  return L"Z:" + word;
}

void profile_from_wine_home() {
  wchar_t home[MAX_PATH * 4];
  DWORD size = GetEnvironmentVariableW(L"WINEHOMEDIR", home, MAX_PATH * 4);
  if (size == 0 || size >= MAX_PATH * 4) return;
  std::wstring path(home, size);
  if (path.rfind(L"\\??\\", 0) == 0) path.erase(0, 4);
  SetEnvironmentVariableW(L"USERPROFILE", path.c_str());
}

}  // namespace

int main() {
  profile_from_wine_home();
  std::wstring rest = after_first_word(GetCommandLineW());
  const wchar_t* arguments = after_first_word(rest.c_str());
  std::wstring program(rest.c_str(), rest.size() - std::wcslen(arguments));
  while (!program.empty() && (program.back() == L' ' || program.back() == L'\t')) {
    program.pop_back();
  }
  std::wstring command_line = windows_path(program) + L" " + arguments;

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &child)) {
    return 127;
  }
  UINT code_page_before = GetConsoleOutputCP();
  WaitForSingleObject(child.hProcess, INFINITE);
  if (GetEnvironmentVariableW(L"DULMA_TEST_CODE_PAGES", nullptr, 0) != 0) {
    char report[64];
    int length = wsprintfA(report, "console code page before %u, after %u\n", code_page_before,
                           GetConsoleOutputCP());
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), report, static_cast<DWORD>(length), &written,
              nullptr);
  }
  DWORD code = 1;
  GetExitCodeProcess(child.hProcess, &code);
  return static_cast<int>(code);
}
