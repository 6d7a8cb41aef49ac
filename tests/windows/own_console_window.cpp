// own_console_window NC2CDL.exe: nc2cdl.exe as Explorer starts it, in a
// console window of its own (CREATE_NEW_CONSOLE; under wine it needs an X
// display, such as xvfb-run gives). The test looks at the window's screen
// and types into it by attaching to the console for a moment each time,
// never while the program decides whether the console is its own:
// - the names are typed and the drawing is written;
// - the window then says so, by the drawing's name, and stays open;
// - a key closes it, and the status is that of the run.
// own_console_window CDL2SVG.exe: a drawing named dé.cdl dropped on
// cdl2svg.exe, which Explorer starts with the drawing's name: the window
// names the picture in its own letters, and stays until a key.
// Exits 0 when all of it holds; otherwise 1, with the screen as it was.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view nc_program = "%\nG00 X0 Y0 Z5.\nG01 Z-1.\nX10. Y0.\n";
constexpr std::string_view expected_drawing =
    "VIEW 1,1,0,0,0,1,0,0,0,1\r\n"
    "LINE  0.000,0.000,0.000,0.000,0.000,5.000,5,1,1\r\n"
    "LINE  0.000,0.000,5.000,0.000,0.000,-1.000,10,1,1\r\n"
    "LINE  0.000,0.000,-1.000,10.000,0.000,-1.000,5,1,1\r\n";
constexpr std::string_view closing = "Press any key to close this window.";

PROCESS_INFORMATION program{};

// The console window's text, each row with its trailing blanks dropped.
std::string screen() {
  std::string text;
  if (!AttachConsole(program.dwProcessId)) return text;
  HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (out != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(out, &info)) {
    const SHORT width = info.dwSize.X;
    std::wstring row(static_cast<std::size_t>(width), L' ');
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
      DWORD got = 0;
      ReadConsoleOutputCharacterW(out, row.data(), static_cast<DWORD>(width), COORD{0, y}, &got);
      std::wstring line = row.substr(0, got);
      while (!line.empty() && line.back() == L' ') line.pop_back();
      if (!line.empty()) {
        const int n = WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0,
                                          nullptr, nullptr);
        std::string bytes(static_cast<std::size_t>(n), '\0');
        WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), bytes.data(), n, nullptr,
                            nullptr);
        text += bytes;
      }
      text.push_back('\n');
    }
  }
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  FreeConsole();
  return text;
}

// Keys as a keyboard gives them to the console: a press and a release each.
void type(std::wstring_view keys) {
  if (!AttachConsole(program.dwProcessId)) return;
  HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, 0, nullptr);
  if (in != INVALID_HANDLE_VALUE) {
    for (wchar_t c : keys) {
      INPUT_RECORD records[2]{};
      for (int k = 0; k < 2; ++k) {
        records[k].EventType = KEY_EVENT;
        KEY_EVENT_RECORD& key = records[k].Event.KeyEvent;
        key.bKeyDown = k == 0;
        key.wRepeatCount = 1;
        key.wVirtualKeyCode = c == L'\r' ? VK_RETURN : static_cast<WORD>(VkKeyScanW(c) & 0xFF);
        key.uChar.UnicodeChar = c;
      }
      DWORD put = 0;
      WriteConsoleInputW(in, records, 2, &put);
    }
    CloseHandle(in);
  }
  FreeConsole();
}

bool running() { return WaitForSingleObject(program.hProcess, 0) == WAIT_TIMEOUT; }

// Until the screen shows the text; false if it does not within the time.
bool wait_for(std::string_view text, DWORD milliseconds) {
  for (DWORD waited = 0; waited < milliseconds; waited += 100) {
    if (screen().find(text) != std::string::npos) return true;
    if (!running()) return false;
    Sleep(100);
  }
  return false;
}

int fail(const char* what) {
  std::printf("own_console_window: %s\nscreen:\n%s", what, screen().c_str());
  std::fflush(stdout);
  if (running()) TerminateProcess(program.hProcess, 99);
  return 1;
}

// A key until the program ends: one typed the moment the text shows may
// come before the program reads one, and is then discarded.
void close_with_a_key() {
  for (int attempt = 0; attempt < 40 && running(); ++attempt) {
    type(L"x");
    WaitForSingleObject(program.hProcess, 500);
  }
}

// The drop of dé.cdl on cdl2svg.exe, started in the drawing's folder.
int dropped_drawing(const std::wstring& exe, const std::wstring& folder) {
  const std::wstring drawing = folder + L"\\d\u00e9.cdl", picture = folder + L"\\d\u00e9.svg";
  HANDLE h = CreateFileW(drawing.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD put = 0;
  WriteFile(h, expected_drawing.data(), static_cast<DWORD>(expected_drawing.size()), &put, nullptr);
  CloseHandle(h);
  FreeConsole();
  STARTUPINFOW start{};
  start.cb = sizeof start;
  std::wstring command = L"\"" + exe + L"\" d\u00e9.cdl";
  int status = 0;
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr, folder.c_str(),
                      &start, &program)) {
    std::printf("own_console_window: cannot start cdl2svg.exe: error %lu\n", GetLastError());
    return 1;
  }
  Sleep(3000);
  if (!wait_for(closing, 30000)) {
    status = fail("cdl2svg ended without its closing word, or never ended");
  } else if (screen().find("The picture d\xc3\xa9.svg was written.") == std::string::npos) {
    status = fail("the window does not name the picture in its own letters");
  } else {
    close_with_a_key();
    DWORD code = 1;
    GetExitCodeProcess(program.hProcess, &code);
    if (running()) {
      status = fail("a key did not close the window");
    } else if (code != 0 || GetFileAttributesW(picture.c_str()) == INVALID_FILE_ATTRIBUTES) {
      std::printf("own_console_window: status %lu, or no picture beside the drawing\n", code);
      status = 1;
    } else {
      std::printf("own_console_window: the window named the picture d\xc3\xa9.svg and stayed until a key\n");
    }
  }
  std::fflush(stdout);
  CloseHandle(program.hThread);
  CloseHandle(program.hProcess);
  DeleteFileW(picture.c_str());
  DeleteFileW(drawing.c_str());
  RemoveDirectoryW(folder.c_str());
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: own_console_window NC2CDL.exe|CDL2SVG.exe\n");
    return 2;
  }
  // The program by its full name; it runs in a folder of its own.
  char exe[MAX_PATH];
  if (GetFullPathNameA(argv[1], MAX_PATH, exe, nullptr) == 0) return 2;
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  const std::string folder = std::string(temp) + "nc2cdl-own-console-" + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(folder.c_str(), nullptr);
  const std::string name = argv[1];
  if (name.size() >= 11 && name.compare(name.size() - 11, 11, "cdl2svg.exe") == 0) {
    wchar_t wide_exe[MAX_PATH], wide_folder[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, exe, -1, wide_exe, MAX_PATH);
    MultiByteToWideChar(CP_ACP, 0, folder.c_str(), -1, wide_folder, MAX_PATH);
    return dropped_drawing(wide_exe, wide_folder);
  }
  const std::string nc = folder + "\\part.nc", drawing = folder + "\\part.cdl";
  std::ofstream(nc, std::ios::binary) << nc_program;

  // This process keeps no console of its own: the window is the program's alone.
  FreeConsole();
  STARTUPINFOA start{};
  start.cb = sizeof start;
  std::string command = std::string("\"") + exe + "\"";
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr, folder.c_str(),
                      &start, &program)) {
    std::printf("own_console_window: cannot start %s: error %lu\n", exe, GetLastError());
    return 1;
  }
  int status = 0;
  if (!wait_for("Input file name:", 30000)) {
    status = fail("no first prompt");
  } else {
    type(L"part.nc part.cdl\r");
    // The run decides at its end whether the console is its own: nothing
    // attaches meanwhile.
    Sleep(3000);
    if (!wait_for(closing, 30000)) {
      status = fail("the run ended without its closing word, or never ended");
    } else {
      const std::string shown = screen();
      Sleep(1000);
      if (!running()) {
        status = fail("the window closed before a key was pressed");
      } else if (shown.find("Processing.....\nThe drawing part.cdl was written.\n" + std::string(closing)) ==
                 std::string::npos) {
        status = fail("the closing word is not the expected one");
      } else {
        close_with_a_key();
        DWORD code = 1;
        GetExitCodeProcess(program.hProcess, &code);
        std::ifstream in(drawing, std::ios::binary);
        const std::string written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (running()) {
          status = fail("a key did not close the window");
        } else if (code != 0) {
          std::printf("own_console_window: status %lu, expected 0\n", code);
          status = 1;
        } else if (written != expected_drawing) {
          std::printf("own_console_window: the drawing is not the expected one\n");
          status = 1;
        } else {
          std::printf("own_console_window: the window said the drawing was written and stayed until a key\n");
        }
      }
    }
  }
  std::fflush(stdout);
  CloseHandle(program.hThread);
  CloseHandle(program.hProcess);
  DeleteFileA(drawing.c_str());
  DeleteFileA(nc.c_str());
  RemoveDirectoryA(folder.c_str());
  return status;
}
