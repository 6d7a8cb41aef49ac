// The console on Windows: a console or a pipe on the standard handles,
// UTF-16 on the console and bytes on a pipe, and one key read from the
// console's input records with its mode given back.
#include "os/terminal.h"

#include <windows.h>

#include <algorithm>
#include <string>

#include "os/windows/control_handler.h"
#include "os/windows/handle.h"
#include "os/windows/key_event.h"
#include "os/windows/wide_text.h"

namespace os {
namespace {

// Ctrl-Z at the start of a console line ends the input, as Ctrl-D does on
// a terminal.
constexpr wchar_t end_of_input_key = 0x1A;

bool is_console(handle h) {
  DWORD mode;
  return h.valid() && GetConsoleMode(handle_of(h), &mode) != 0;
}

// Key events until one is a key; not pressed when the console gives none.
key_press read_one_key(HANDLE console) {
  wchar_t high = 0;
  for (;;) {
    INPUT_RECORD record;
    DWORD got = 0;
    if (!ReadConsoleInputW(console, &record, 1, &got) || got == 0) return {};
    if (record.EventType != KEY_EVENT) continue;
    const decoded_key_event d = decode_key_event(record.Event.KeyEvent, high);
    if (d.use == key_event_use::key) return d.key;
    if (d.use == key_event_use::first_half) high = record.Event.KeyEvent.uChar.UnicodeChar;
  }
}

// Input that is no console: bytes as they come, unless it begins with a
// UTF-16 byte order mark, as a names file saved by Notepad ("Unicode") or
// PowerShell 5.1 does; such input is read as UTF-16 and handed on as
// UTF-8. One input is read at a time: a new handle starts anew.
class piped_input {
 public:
  read_result read(handle h, char* into, std::size_t n) {
    if (h.value != handle_.value) *this = piped_input{h};
    if (!looked_) {
      // The mark's two bytes may come in two reads.
      while (raw_.size() < 2) {
        char first[2];
        const read_result r = read_some(h, first, 2 - raw_.size());
        if (r.failed) return r;
        if (r.size == 0) break;
        raw_.append(first, r.size);
      }
      looked_ = true;
      if (raw_.starts_with("\xff\xfe")) big_endian_ = false, utf16_ = true;
      else if (raw_.starts_with("\xfe\xff")) big_endian_ = true, utf16_ = true;
      if (utf16_) raw_.clear();
    }
    if (!utf16_) {
      if (!raw_.empty()) {
        const std::size_t k = std::min(n, raw_.size());
        std::copy_n(raw_.begin(), k, into);
        raw_.erase(0, k);
        return {k, false};
      }
      return read_some(h, into, n);
    }
    while (text_.empty()) {
      char block[4096];
      const read_result r = read_some(h, block, sizeof block);
      if (r.failed) return r;
      if (r.size == 0) {
        // A last odd byte or half of a pair is no character.
        if (!raw_.empty() || high_ != 0) text_ = "\xef\xbf\xbd";
        raw_.clear();
        high_ = 0;
        if (text_.empty()) return {0, false};
        break;
      }
      raw_.append(block, r.size);
      std::wstring wide;
      if (high_ != 0) wide.push_back(high_);
      high_ = 0;
      std::size_t at = 0;
      for (; at + 1 < raw_.size(); at += 2) {
        const auto a = static_cast<unsigned char>(raw_[at]), b = static_cast<unsigned char>(raw_[at + 1]);
        wide.push_back(static_cast<wchar_t>(big_endian_ ? (a << 8 | b) : (b << 8 | a)));
      }
      raw_.erase(0, at);
      // The second half of a pair may be in the next read.
      if (!wide.empty() && IS_HIGH_SURROGATE(wide.back())) {
        high_ = wide.back();
        wide.pop_back();
      }
      text_ = utf8_of(wide);
    }
    const std::size_t k = std::min(n, text_.size());
    std::copy_n(text_.begin(), k, into);
    text_.erase(0, k);
    return {k, false};
  }

  explicit piped_input(handle h = {}) : handle_(h) {}

 private:
  handle handle_;
  bool looked_ = false;
  bool utf16_ = false;
  bool big_endian_ = false;
  std::string raw_;   // bytes read and not yet handed on
  std::string text_;  // UTF-8 not yet handed on
  wchar_t high_ = 0;  // the first half of a pair, waiting for its second
};
piped_input piped;

}  // namespace

bool is_terminal(handle h) { return is_console(h); }

void write_console(handle h, std::string_view text) {
  if (!is_console(h)) {
    write_all(h, text.data(), text.size());
    return;
  }
  const std::wstring wide = wide_text(text);
  std::size_t done = 0;
  while (done < wide.size()) {
    DWORD put = 0;
    const auto n = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 1 << 14));
    if (!WriteConsoleW(handle_of(h), wide.data() + done, n, &put, nullptr) || put == 0) return;
    done += put;
  }
}

read_result read_console(handle h, char* into, std::size_t n) {
  if (!is_console(h)) return piped.read(h, into, n);
  // One UTF-16 unit becomes at most three bytes, a pair of them four.
  wchar_t wide[1024];
  const std::size_t room = std::min<std::size_t>(n / 3, std::size(wide));
  if (room < 2) return {0, true};
  DWORD got = 0;
  if (!ReadConsoleW(handle_of(h), wide, static_cast<DWORD>(room - 1), &got, nullptr)) return {0, true};
  // A character beyond U+FFFF is not split between two reads.
  if (got > 0 && wide[got - 1] >= 0xD800 && wide[got - 1] < 0xDC00) {
    DWORD more = 0;
    if (ReadConsoleW(handle_of(h), wide + got, 1, &more, nullptr)) got += more;
  }
  if (got == 0 || wide[0] == end_of_input_key) return {0, false};
  const std::string bytes = utf8_of(std::wstring_view(wide, got));
  std::copy(bytes.begin(), bytes.end(), into);
  return {bytes.size(), false};
}

std::string name_from_console(std::string bytes) {
  if (is_utf8(bytes)) return bytes;
  // The code page the console's own programs write in: `echo` and `type`
  // in a Command Prompt, and files saved there.
  UINT code_page = GetConsoleCP();
  if (code_page == 0) code_page = GetOEMCP();
  // A program with UTF-8 as its code page (the manifest says so) is told
  // UTF-8 as the OEM code page too, and the bytes are none: the code page
  // of the system's own language is the one they were written in.
  if (code_page == CP_UTF8) {
    DWORD system = 0;
    if (GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTCODEPAGE | LOCALE_RETURN_NUMBER,
                       reinterpret_cast<LPWSTR>(&system), sizeof system / sizeof(wchar_t)) == 0)
      return bytes;
    code_page = system;
  }
  if (code_page == CP_UTF8) return bytes;
  const std::optional<std::wstring> wide = wide_of(bytes, code_page);
  return wide ? utf8_of(*wide) : bytes;
}

key_press read_raw_key(handle terminal) {
  HANDLE console = handle_of(terminal);
  DWORD saved = 0;
  if (!terminal.valid() || !GetConsoleMode(console, &saved)) return {};
  // Registered first: a Ctrl-Break or a closed window from here on finds
  // the mode to give back.
  restore_on_exit(console, saved);
  // Only a key pressed now answers; a key-up left from the line before,
  // or a key typed ahead, does not.
  FlushConsoleInputBuffer(console);
  // No line input, no echo (the program shows the key itself), and Ctrl-C
  // an ordinary key instead of the signal that ends the program.
  const DWORD raw = saved & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT);
  key_press key;
  if (SetConsoleMode(console, raw)) key = read_one_key(console);
  // What was typed after the key is no input for what runs next.
  FlushConsoleInputBuffer(console);
  SetConsoleMode(console, saved);
  forget_console();
  return key;
}

}  // namespace os
