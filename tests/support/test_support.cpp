/*
 * Shared test helpers: file hashing, firmware image writing, polling loops with or without message
 * pumping, folder lookup with Wine path mapping, window and message-box inspection, and
 * child-process launch. StartProcess gives the child inheritable output files and, on request, the
 * read end of an input pipe, then closes the parent's copies of the child's ends. WaitForExit
 * reports a timeout as STILL_ACTIVE. RunProcess joins the two and kills a child that outlives its
 * limit.
 */
#include "tests/support/test_support.h"

#include <bcrypt.h>

#include <gtest/gtest.h>

#include <thread>

#include "standins/updater_tool/firmware_image_layout.h"

namespace testsupport {

// Returns 64 lowercase hex digits, or an empty string when the bytes read are empty or any BCrypt
// step returns a negative NTSTATUS.
std::string FileSha256(const std::wstring& path) {
  const std::string bytes = ReadFileBytes(path);
  if (bytes.empty()) return {};
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) return {};
  unsigned char digest[32] = {};
  BCRYPT_HASH_HANDLE hash = nullptr;
  NTSTATUS status = BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0);
  if (status >= 0) {
    status = BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                            static_cast<ULONG>(bytes.size()), 0);
    if (status >= 0) status = BCryptFinishHash(hash, digest, sizeof(digest), 0);
    // The hash is destroyed only if it was created; the provider below is closed on every path
    // once it has opened.
    BCryptDestroyHash(hash);
  }
  BCryptCloseAlgorithmProvider(algorithm, 0);
  if (status < 0) return {};
  std::string hex;
  for (const unsigned char b : digest) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    // Each byte becomes two digits, high nibble first: 0x3C gives DIGITS[3] '3' then DIGITS[12]
    // 'c'.
    hex += DIGITS[b >> 4];
    hex += DIGITS[b & 0x0F];
  }
  return hex;
}

// A manual-reset, initially unsignalled named event; the process id in the name keeps test
// processes that run side by side from sharing one gate.
ToolGate::ToolGate(const std::wstring& what)
    : name_(L"Local\\varnock-test-" + what + L"-" + std::to_wstring(GetCurrentProcessId())),
      event_(CreateEventW(nullptr, TRUE, FALSE, name_.c_str())) {}

std::string ToolGate::Script() const { return "waitevent " + Utf8(name_) + "\n"; }

// Same event name as Script, preceded by the linger keyword and the milliseconds count.
std::string ToolGate::LingerScript(unsigned milliseconds) const {
  return "linger " + std::to_string(milliseconds) + " " + Utf8(name_) + "\n";
}

bool ChineseRun() {
  wchar_t value[16] = {};
  GetEnvironmentVariableW(L"VARNOCK_UI_LANG", value, 16);
  // True only for exactly "2052"; an unset variable leaves the buffer empty, so the answer is
  // false.
  return std::wstring(value) == L"2052";
}

// Layout: signature, the four version bytes reversed, zeros up to IMAGE_SCRIPT_OFFSET, the marked
// NUL-terminated script if one is given, then filler up to size.
void WriteImage(const std::wstring& path, size_t size, const std::string& script, const std::string& signature,
                const unsigned char (&version)[4]) {
  std::string bytes = signature;
  // Reversed order: version {2,0,1,7} is stored as bytes 7,1,0,2.
  for (int i = 3; i >= 0; --i) bytes += static_cast<char>(version[i]);
  bytes.resize(IMAGE_SCRIPT_OFFSET, '\0');
  if (!script.empty()) bytes += IMAGE_SCRIPT_MARK + script + '\0';
  while (bytes.size() < size) bytes += static_cast<char>('a' + bytes.size() % 26);
  // Truncation also serves sizes shorter than the header: size 0 writes an empty file, and 1023
  // cuts whatever lies past it.
  bytes.resize(size);
  WriteFileBytes(path, bytes);
}

// Drains the queue without blocking; PeekMessageW also delivers messages other threads sent to
// this one.
void PumpMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// done is tested before the deadline, so a condition already true succeeds even with a zero limit;
// pumping lets other threads' SendMessage calls to this thread finish while waiting.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    PumpMessages();
    Sleep(1);
  }
  return true;
}

// Never pumps, so it suits waits on other threads or processes; a condition needing this thread's
// messages would time out.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::wstring ExecutableFolder() {
  wchar_t path[1024] = {};
  GetModuleFileNameW(nullptr, path, 1024);
  std::wstring folder = path;
  // Keeps the trailing separator; with no separator find_last_of gives npos, and npos + 1 wraps to
  // 0, giving an empty string.
  return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

const std::wstring& StartFolder() {
  static const std::wstring folder = [] {
    wchar_t current[1024] = {};
    GetCurrentDirectoryW(1024, current);
    return std::wstring(current);
  }();
  return folder;
}
// Taken before any test runs.
[[maybe_unused]] const std::wstring& g_startFolder = StartFolder();

// Example: "/tmp/bin" becomes "Z:\tmp\bin".
std::wstring WinePath(const std::string& unixPath) {
  // Wine maps the Unix root to drive Z:.
  std::wstring path = L"Z:" + Wide(unixPath);
  for (auto& c : path) {
    if (c == L'/') c = L'\\';
  }
  return path;
}

std::wstring BuildFolder() {
  wchar_t value[1024] = {};
  GetEnvironmentVariableW(L"VARNOCK_TEST_BIN", value, 1024);
  std::wstring path = WinePath(Utf8(value));
  // An unset variable still yields "Z:" from WinePath, so the result is "Z:\" rather than empty.
  if (!path.empty() && path.back() != L'\\') path += L'\\';
  return path;
}

// The folder sits under the current directory and is returned with a trailing backslash;
// CreateDirectoryW simply fails when the folder already exists.
std::wstring FreshFolder(const std::wstring& name) {
  wchar_t current[1024] = {};
  GetCurrentDirectoryW(1024, current);
  const std::wstring folder = std::wstring(current) + L"\\" + name;
  // Clear what an earlier run left.
  std::wstring pattern = folder + L"\\*";
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      // Only plain files are deleted; subfolders and their contents stay.
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileW((folder + L"\\" + found.cFileName).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder + L"\\";
}

namespace {
// Carries the class filter in and the matches out through the enumeration's LPARAM.
struct EnumState {
  const wchar_t* className;
  std::vector<HWND> found;
};
BOOL CALLBACK CollectWindow(HWND window, LPARAM param) {
  auto* state = reinterpret_cast<EnumState*>(param);
  // A null class name accepts every visible window; hidden windows are always skipped.
  if (IsWindowVisible(window) && (state->className == nullptr || ClassName(window) == state->className)) {
    state->found.push_back(window);
  }
  return TRUE;
}
}  // namespace

std::vector<HWND> FindThreadWindows(DWORD threadId, const wchar_t* className) {
  EnumState state{className, {}};
  // Thread id 0 means every top-level window on the desktop.
  if (threadId != 0) {
    EnumThreadWindows(threadId, CollectWindow, reinterpret_cast<LPARAM>(&state));
  } else {
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&state));
  }
  return state.found;
}

std::wstring WindowText(HWND window) {
  wchar_t text[1024] = {};
  GetWindowTextW(window, text, 1024);
  return text;
}

void ExpectCentredOnScreen(HWND window, int width, int height) {
  RECT frame{};
  GetWindowRect(window, &frame);
  EXPECT_EQ(frame.right - frame.left, width);
  EXPECT_EQ(frame.bottom - frame.top, height);
  // Integer division as in the centring: screen width 1024 and window width 300 give left 362.
  EXPECT_EQ(frame.left, (GetSystemMetrics(SM_CXSCREEN) - width) / 2);
  EXPECT_EQ(frame.top, (GetSystemMetrics(SM_CYSCREEN) - height) / 2);
}

namespace {

BOOL CALLBACK ReadBoxChild(HWND child, LPARAM param) {
  auto* seen = reinterpret_cast<MessageBoxSeen*>(param);
  if (!IsWindowVisible(child)) return TRUE;
  const std::wstring name = ClassName(child);
  // Button ids are collected in enumeration order; only the first visible icon static sets the
  // icon.
  if (_wcsicmp(name.c_str(), L"Button") == 0) seen->buttons.push_back(GetDlgCtrlID(child));
  const bool iconStatic = (GetWindowLongPtrW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON;
  if (_wcsicmp(name.c_str(), L"Static") == 0 && iconStatic && seen->icon == nullptr) {
    seen->icon = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
  }
  return TRUE;
}

}  // namespace

// A window counts as a message box when it has a child with MESSAGE_BOX_TEXT_ID.
bool IsMessageBox(HWND window) { return GetDlgItem(window, MESSAGE_BOX_TEXT_ID) != nullptr; }

MessageBoxSeen AnswerMessageBox(HWND box) {
  MessageBoxSeen seen;
  seen.caption = WindowText(box);
  wchar_t text[1024] = {};
  GetDlgItemTextW(box, MESSAGE_BOX_TEXT_ID, text, 1024);
  seen.text = text;
  seen.owner = GetWindow(box, GW_OWNER);
  EnumChildWindows(box, ReadBoxChild, reinterpret_cast<LPARAM>(&seen));
  // Everything is read first, while the box still exists; posting rather than sending lets the
  // box's own thread close it without this call waiting.
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  return seen;
}

namespace {
HANDLE InheritableOutputFile(const std::wstring& path) {
  // An empty path means no redirection for that stream.
  if (path.empty()) return nullptr;
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  // CREATE_ALWAYS truncates earlier output; the share flags let the test read the file while the
  // child writes it.
  return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}
}  // namespace

ChildProcess StartProcess(const std::wstring& commandLine, const std::wstring& workingDir,
                          const std::wstring& outputFile, const std::wstring& errorFile, bool withInput) {
  // CreateProcessW may write into its command-line buffer, so it gets a writable, NUL-terminated
  // copy.
  std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
  line.push_back(L'\0');
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  HANDLE output = InheritableOutputFile(outputFile);
  HANDLE error = InheritableOutputFile(errorFile);
  HANDLE input = nullptr;
  HANDLE inputWriter = nullptr;
  if (withInput) {
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    CreatePipe(&input, &inputWriter, &inherit, 0);
    // Only the child's end is inherited: it sees the end of its input once the writer is closed.
    SetHandleInformation(inputWriter, HANDLE_FLAG_INHERIT, 0);
  }
  // Once any stream is redirected, each stream not given reaches the child as a null handle.
  const bool redirected = output != nullptr || error != nullptr || input != nullptr;
  if (redirected) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = error;
  }
  PROCESS_INFORMATION info{};
  // Under Wine a child that dies while Wine itself sets it up, before any of
  // its own code runs, fails the call with ERROR_INTERNAL_ERROR: such a start
  // is made again, at most twice.
  BOOL started = FALSE;
  DWORD startError = ERROR_SUCCESS;
  for (int attempt = 0; attempt < 3; ++attempt) {
    started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, redirected, 0, nullptr,
                             workingDir.empty() ? nullptr : workingDir.c_str(), &startup, &info);
    // Read at once, before any other call can overwrite the thread's last error.
    startError = GetLastError();
    if (started || startError != ERROR_INTERNAL_ERROR) break;
  }
  // The parent's copies of the child's ends are closed whether or not the start succeeded.
  for (HANDLE childEnd : {output, error, input}) {
    if (childEnd != nullptr) CloseHandle(childEnd);
  }
  if (!started) {
    if (inputWriter != nullptr) CloseHandle(inputWriter);
    // Restored after the CloseHandle calls so RunProcess reports CreateProcessW's error.
    SetLastError(startError);
    return {};
  }
  CloseHandle(info.hThread);
  return ChildProcess{info.hProcess, info.dwProcessId, inputWriter};
}

DWORD WaitForExit(HANDLE process, DWORD milliseconds) {
  // Both a timeout and a failed wait report STILL_ACTIVE, as does a child whose exit code happens
  // to be 259.
  if (WaitForSingleObject(process, milliseconds) != WAIT_OBJECT_0) return STILL_ACTIVE;
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  return code;
}

DWORD RunProcess(const std::wstring& commandLine, DWORD milliseconds, const std::wstring& workingDir,
                 const std::wstring& outputFile, const std::wstring& errorFile) {
  const ChildProcess child = StartProcess(commandLine, workingDir, outputFile, errorFile);
  if (child.process == nullptr) {
    const DWORD error = GetLastError();
    ADD_FAILURE() << "could not start " << Utf8(commandLine) << ": error " << error;
    return STILL_ACTIVE;
  }
  const DWORD code = WaitForExit(child.process, milliseconds);
  // code was taken before termination, so a killed child reports STILL_ACTIVE, not 99.
  if (code == STILL_ACTIVE) TerminateProcess(child.process, 99);
  CloseHandle(child.process);
  return code;
}

}  // namespace testsupport
