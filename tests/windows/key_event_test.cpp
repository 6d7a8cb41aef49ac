// The overwrite key from console input records, for the keys a console
// under test cannot be made to send: Ctrl-C, Escape as real Windows gives
// it, cursor keys, modifiers pressed alone, key releases, accented letters.
#include "os/windows/key_event.h"

#include <gtest/gtest.h>

#include <string>

namespace {

KEY_EVENT_RECORD key(WORD vk, wchar_t ch, DWORD state = 0, bool down = true) {
  KEY_EVENT_RECORD r{};
  r.bKeyDown = down;
  r.wRepeatCount = 1;
  r.wVirtualKeyCode = vk;
  r.uChar.UnicodeChar = ch;
  r.dwControlKeyState = state;
  return r;
}

struct key_case {
  KEY_EVENT_RECORD event;
  std::uint32_t code;
  std::string text;
  const char* why;
};

TEST(KeyEvent, EachKeyGivesTheFirstByteOfItsCharacter) {
  const key_case keys[] = {
      {key('Y', L'y'), 'y', "y", "y confirms"},
      {key('Y', L'Y', SHIFT_PRESSED), 'Y', "Y", "so does Y"},
      {key('N', L'n'), 'n', "n", "n refuses"},
      {key(VK_RETURN, L'\r'), '\r', "\r", "Enter is CR, as a raw terminal gives it"},
      {key('C', 0x03, LEFT_CTRL_PRESSED), 3, "\x03", "Ctrl-C with processed input off is a key, code 3"},
      {key(VK_ESCAPE, 0x1B), 0x1B, "\x1b", "Escape as Windows gives it"},
      {key(VK_ESCAPE, 0), 0x1B, "\x1b", "Escape without its character, as wine gives it"},
      {key(0, 0xE9), 0xC3, "\xc3\xa9", "\u00e9: the first byte of its UTF-8, as a terminal gives it"},
      {key('E', 0xE9), 0xC3, "\xc3\xa9", "\u00e9 from a key of its own"},
      {key('Q', L'@', LEFT_CTRL_PRESSED | RIGHT_ALT_PRESSED), '@', "@", "AltGr types characters"},
      {key(VK_SPACE, L' '), ' ', " ", "space is an ordinary key"},
  };
  for (const auto& c : keys) {
    SCOPED_TRACE(c.why);
    const os::decoded_key_event d = os::decode_key_event(c.event, 0);
    ASSERT_EQ(d.use, os::key_event_use::key);
    EXPECT_TRUE(d.key.pressed);
    EXPECT_EQ(d.key.code, c.code);
    EXPECT_EQ(d.key.text, c.text);
  }
}

// A terminal sends these as sequences beginning with an escape: code 0,
// and the escape is what the program shows of them.
TEST(KeyEvent, KeysWithoutACharacterGiveCode0) {
  const key_case keys[] = {
      {key(VK_UP, 0), 0, "\x1b", "a cursor key"},
      {key(VK_LEFT, 0, ENHANCED_KEY), 0, "\x1b", "another, from the cursor block"},
      {key(VK_F1, 0), 0, "\x1b", "a function key"},
      {key(VK_DELETE, 0, ENHANCED_KEY), 0, "\x1b", "Delete"},
      {key('Y', L'y', LEFT_ALT_PRESSED), 0, "\x1by", "Alt-y: escape and y, as a terminal sends it; no y"},
  };
  for (const auto& c : keys) {
    SCOPED_TRACE(c.why);
    const os::decoded_key_event d = os::decode_key_event(c.event, 0);
    ASSERT_EQ(d.use, os::key_event_use::key);
    EXPECT_TRUE(d.key.pressed);
    EXPECT_EQ(d.key.code, c.code);
    EXPECT_EQ(d.key.text, c.text);
  }
}

TEST(KeyEvent, ReleasesAndModifiersAloneAreNoKey) {
  const KEY_EVENT_RECORD skipped[] = {
      key('Y', L'y', 0, false),                     // the release of a key pressed before
      key(VK_RETURN, L'\r', 0, false),              // the release of the Enter that ended the name
      key(VK_SHIFT, 0, SHIFT_PRESSED),              // Shift before a capital
      key(VK_CONTROL, 0, LEFT_CTRL_PRESSED),        // Ctrl before Ctrl-C
      key(VK_MENU, 0, LEFT_ALT_PRESSED),            // Alt before Alt-y
      key(VK_CAPITAL, 0, CAPSLOCK_ON),              // Caps Lock
      key(VK_LWIN, 0),                              // a Windows key
  };
  for (const auto& event : skipped) {
    SCOPED_TRACE(event.wVirtualKeyCode);
    EXPECT_EQ(os::decode_key_event(event, 0).use, os::key_event_use::skipped);
  }
}

// Ctrl-C is read as the console gives it: Ctrl down, then C with the
// control character.
TEST(KeyEvent, CtrlCAfterItsModifierIsCode3) {
  EXPECT_EQ(os::decode_key_event(key(VK_CONTROL, 0, LEFT_CTRL_PRESSED), 0).use, os::key_event_use::skipped);
  const os::decoded_key_event d = os::decode_key_event(key('C', 0x03, LEFT_CTRL_PRESSED), 0);
  EXPECT_EQ(d.use, os::key_event_use::key);
  EXPECT_EQ(d.key.code, 3u);
}

// A character beyond U+FFFF comes as two events, one for each half.
TEST(KeyEvent, CharacterBeyondTheBasicPlaneTakesTwoEvents) {
  const wchar_t high = 0xD83D, low = 0xDE00;  // U+1F600
  const os::decoded_key_event first = os::decode_key_event(key(0, high), 0);
  EXPECT_EQ(first.use, os::key_event_use::first_half);
  const os::decoded_key_event second = os::decode_key_event(key(0, low), high);
  ASSERT_EQ(second.use, os::key_event_use::key);
  EXPECT_EQ(second.key.text, "\xf0\x9f\x98\x80");
  EXPECT_EQ(second.key.code, 0xF0u);
  // A second half on its own is no character.
  const os::decoded_key_event lone = os::decode_key_event(key(0, low), 0);
  ASSERT_EQ(lone.use, os::key_event_use::key);
  EXPECT_EQ(lone.key.code, 0u);
}

}  // namespace
