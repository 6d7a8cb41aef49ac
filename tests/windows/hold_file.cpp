// Another program that opens a file and holds it open, as an indexer, a
// virus scanner or a sync client does: hold_file NAME all|no-delete opens
// NAME for reading, sharing reading, writing and (with "all") removal,
// writes "held" or "refused ERROR" to its standard output, and holds the
// file until its standard input ends.
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  if (std::wcscmp(argv[2], L"all") == 0) share |= FILE_SHARE_DELETE;
  HANDLE h = CreateFileW(argv[1], GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) std::printf("refused %lu\n", GetLastError());
  else std::printf("held\n");
  std::fflush(stdout);
  char c;
  DWORD got = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &c, 1, &got, nullptr) && got > 0) {
  }
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  return 0;
}
