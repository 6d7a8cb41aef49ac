// One console key event as the key the overwrite question takes: which
// events are keys at all, and what each key's character is. Kept apart
// from the reading so that every case can be tested on made-up records.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "os/terminal.h"

namespace os {

enum class key_event_use {
  skipped,     // a key released, or a modifier pressed on its own
  key,         // a key: the answer
  first_half,  // the first half of a character beyond U+FFFF; its second follows
};

struct decoded_key_event {
  key_event_use use = key_event_use::skipped;
  key_press key;
};

// The escape byte that begins every key a terminal sends without a
// character of its own; such keys show as it.
inline constexpr char escape_byte = '\x1B';

inline void append_utf8(std::string& out, std::uint32_t c) {
  auto byte = [&out](std::uint32_t b) { out.push_back(static_cast<char>(b)); };
  if (c < 0x80) {
    byte(c);
  } else if (c < 0x800) {
    byte(0xC0 | (c >> 6));
    byte(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    byte(0xE0 | (c >> 12));
    byte(0x80 | ((c >> 6) & 0x3F));
    byte(0x80 | (c & 0x3F));
  } else {
    byte(0xF0 | (c >> 18));
    byte(0x80 | ((c >> 12) & 0x3F));
    byte(0x80 | ((c >> 6) & 0x3F));
    byte(0x80 | (c & 0x3F));
  }
}

// Shift, Ctrl, Alt, the Windows keys and the lock keys type nothing on
// their own: a terminal sends nothing for them either.
inline bool is_modifier_key(WORD vk) {
  switch (vk) {
    case VK_SHIFT: case VK_CONTROL: case VK_MENU:
    case VK_LSHIFT: case VK_RSHIFT: case VK_LCONTROL: case VK_RCONTROL: case VK_LMENU: case VK_RMENU:
    case VK_LWIN: case VK_RWIN: case VK_CAPITAL: case VK_NUMLOCK: case VK_SCROLL:
      return true;
    default:
      return false;
  }
}

// `high` is the first half of a character that an earlier event began, 0
// if none. The key's code is the first byte of its character in UTF-8, as
// a terminal gives it; a key without a character has code 0.
inline decoded_key_event decode_key_event(const KEY_EVENT_RECORD& event, wchar_t high) {
  decoded_key_event d;
  if (!event.bKeyDown || is_modifier_key(event.wVirtualKeyCode)) return d;
  std::uint32_t c = static_cast<std::uint16_t>(event.uChar.UnicodeChar);
  if (c >= 0xD800 && c < 0xDC00) {
    d.use = key_event_use::first_half;
    return d;
  }
  d.use = key_event_use::key;
  d.key.pressed = true;
  if (c >= 0xDC00 && c < 0xE000) {
    const auto h = static_cast<std::uint16_t>(high);
    // A second half without its first is no character.
    c = h >= 0xD800 && h < 0xDC00 ? 0x10000 + ((std::uint32_t{h} - 0xD800) << 10) + (c - 0xDC00) : 0;
  }
  // Some consoles give Escape without its character.
  if (c == 0 && event.wVirtualKeyCode == VK_ESCAPE) c = 0x1B;
  const DWORD state = event.dwControlKeyState;
  const bool alt = (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
  const bool ctrl = (state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
  if (c == 0 || (alt && !ctrl)) {
    // Cursor and function keys, and Alt with a key (AltGr, which is Ctrl
    // and Alt, types characters): a terminal sends these as sequences that
    // begin with an escape, and so they show here.
    d.key.text.push_back(escape_byte);
    if (c != 0) append_utf8(d.key.text, c);
    d.key.code = 0;
    return d;
  }
  append_utf8(d.key.text, c);
  d.key.code = static_cast<unsigned char>(d.key.text[0]);
  return d;
}

}  // namespace os
