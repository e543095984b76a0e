// Runs the rest of its command line as a Windows program with the same standard handles, and
// ends with its exit code. Under wine it first makes the test's home (the Unix HOME, which
// wine shows as WINEHOMEDIR) the user's profile folder, as USERPROFILE is on Windows: the
// suites that run dulma-api.exe give each run a home of its own there. With
// DULMA_TEST_TRUST_ROOT naming a PEM certificate, it first adds that certificate to the
// machine's ROOT store, the one Windows trusts. With DULMA_TEST_CODE_PAGES set, it says on
// standard error which code page the console had before the program ran and has after it,
// and the program's exit code. At a console, DULMA_TEST_TYPED is typed into it before the
// program starts ("\n" is Enter, 0x1A Ctrl+Z), and with DULMA_TEST_CTRL_C set, Ctrl+C is
// pressed once the program has switched the console to UTF-8. With DULMA_TEST_LAUNCH_RECORD
// naming a file, it writes there that it started and, at the end, the program's exit code: a
// run that wine lost before the launcher ran can then be told from one that failed.

#include <windows.h>
// After windows.h, which it needs.
#include <wincrypt.h>

#include <cwchar>
#include <fstream>
#include <iterator>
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

/// The text of an environment variable; empty when it is not set.
std::wstring setting(const wchar_t* name) {
  wchar_t value[MAX_PATH * 4];
  DWORD size = GetEnvironmentVariableW(name, value, MAX_PATH * 4);
  return size > 0 && size < MAX_PATH * 4 ? std::wstring(value, size) : std::wstring();
}

void profile_from_wine_home() {
  std::wstring path = setting(L"WINEHOMEDIR");
  if (path.empty()) return;
  if (path.rfind(L"\\??\\", 0) == 0) path.erase(0, 4);
  SetEnvironmentVariableW(L"USERPROFILE", path.c_str());
}

/// Puts `text` into the console's input as keys typed there, each key down and up.
void type_into_console(const std::wstring& text) {
  for (wchar_t c : text) {
    const bool enter = c == L'\n';
    const bool ctrl_z = c == 0x1A;
    INPUT_RECORD key[2] = {};
    for (int i = 0; i < 2; ++i) {
      key[i].EventType = KEY_EVENT;
      key[i].Event.KeyEvent.bKeyDown = i == 0;
      key[i].Event.KeyEvent.wRepeatCount = 1;
      key[i].Event.KeyEvent.uChar.UnicodeChar = enter ? L'\r' : c;
      key[i].Event.KeyEvent.wVirtualKeyCode = enter ? VK_RETURN : ctrl_z ? 'Z' : 0;
      key[i].Event.KeyEvent.dwControlKeyState = ctrl_z ? LEFT_CTRL_PRESSED : 0;
    }
    DWORD written = 0;
    WriteConsoleInputW(GetStdHandle(STD_INPUT_HANDLE), key, 2, &written);
  }
}

/// Presses Ctrl+C once the program has switched the console to UTF-8 (so its handler is in
/// place), or gives up when it ends first. The launcher itself lets Ctrl+C pass.
void press_ctrl_c_when_switched(HANDLE program) {
  SetConsoleCtrlHandler(nullptr, TRUE);
  while (GetConsoleOutputCP() != CP_UTF8) {
    if (WaitForSingleObject(program, 10) == WAIT_OBJECT_0) return;
  }
  GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
}

/// Adds `line` to the launch record, if one is asked for.
void record(const char* line) {
  std::wstring path = setting(L"DULMA_TEST_LAUNCH_RECORD");
  if (path.empty()) return;
  HANDLE file = CreateFileW(windows_path(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, line, static_cast<DWORD>(lstrlenA(line)), &written, nullptr);
  CloseHandle(file);
}

bool trust_root(const std::wstring& pem_path) {
  std::ifstream file(windows_path(pem_path).c_str(), std::ios::binary);
  std::string pem(std::istreambuf_iterator<char>(file), {});
  DWORD size = 0;
  if (pem.empty() ||
      !CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                            nullptr, &size, nullptr, nullptr)) {
    return false;
  }
  std::string der(size, '\0');
  CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                       reinterpret_cast<BYTE*>(der.data()), &size, nullptr, nullptr);
  HCERTSTORE store =
      CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT");
  bool added = store != nullptr &&
               CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING,
                                                reinterpret_cast<const BYTE*>(der.data()), size,
                                                CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  if (store != nullptr) CertCloseStore(store, 0);
  return added;
}

}  // namespace

int main() {
  record("launched\n");
  profile_from_wine_home();
  if (std::wstring root = setting(L"DULMA_TEST_TRUST_ROOT"); !root.empty() && !trust_root(root)) {
    return 126;
  }
  std::wstring rest = after_first_word(GetCommandLineW());
  const wchar_t* arguments = after_first_word(rest.c_str());
  std::wstring program(rest.c_str(), rest.size() - std::wcslen(arguments));
  while (!program.empty() && (program.back() == L' ' || program.back() == L'\t')) {
    program.pop_back();
  }
  std::wstring command_line = windows_path(program) + L" " + arguments;

  if (std::wstring typed = setting(L"DULMA_TEST_TYPED"); !typed.empty()) type_into_console(typed);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION child{};
  // Under a loaded wine a start now and then fails before the program runs at all: the
  // launcher's trouble, not the program's, so it tries again.
  bool started = false;
  for (int attempt = 0; attempt < 3 && !started; ++attempt) {
    if (attempt > 0) Sleep(200);
    started = CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                             nullptr, &startup, &child);
  }
  if (!started) {
    char report[64];
    int length =
        wsprintfA(report, "test launcher: CreateProcess failed, error %lu\n", GetLastError());
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), report, static_cast<DWORD>(length), &written,
              nullptr);
    return 127;
  }
  UINT code_page_before = GetConsoleOutputCP();
  if (!setting(L"DULMA_TEST_CTRL_C").empty()) press_ctrl_c_when_switched(child.hProcess);
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(child.hProcess, &code);
  char ended[48];
  wsprintfA(ended, "exit code 0x%08lx\n", code);
  record(ended);
  if (!setting(L"DULMA_TEST_CODE_PAGES").empty()) {
    char report[128];
    int length = wsprintfA(report, "console code page before %u, after %u\nexit code 0x%08lx\n",
                           code_page_before, GetConsoleOutputCP(), code);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), report, static_cast<DWORD>(length), &written,
              nullptr);
  }
  return static_cast<int>(code);
}
