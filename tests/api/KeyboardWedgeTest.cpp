// The keyboard-wedge output: key reports and combinations, the typing run
// against a recording link, a pseudo-terminal adapter and the software
// adapter, whose key events are read back through xkbcommon with the "us"
// and "ru" layouts; the settings, placeholders, dates and required fields of
// the whole run over stored lexical results.
#include "api/KeyboardWedge.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <map>
#include <string>
#include <vector>

#include <iconv.h>
#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon.h>

#include <json/json.h>

#include "api/ApiTestSupport.h"
#include "common/LogCapture.h"
#include "modularity/StartupGlobals.h"
#include "results/record_memory.h"
#include "results/records/candidate_records.h"
#include "results/records/verified_field_records.h"
#include "support/AdapterEmulator.h"

namespace {

using com_to_hid::Frame;

// A key report has ten bytes: 0x05, the count 8, then the modifier bits, a zero, one key usage and
// five zeros. The modifier bits are 1 Ctrl, 2 Shift, 4 Alt and 8 GUI, so Key(0x06, 0x62) is Shift
// and Alt with keypad 0.
Frame Key(uint8_t m, uint8_t usage) { return Frame{0x05, 0x08, m, 0, usage, 0, 0, 0, 0, 0}; }

// The wedge takes one code page 1251 byte per character, while the tests write their texts in
// UTF-8.
std::string Cp1251(const std::string& utf8) { return com_to_hid::ToCodePage1251(utf8); }

// ---- Key reports ----

struct CharCase {
  const char* name;
  std::string utf8;  // one character
  bool latin;        // the layout state before it
  Frame frame;
  // True when the character belongs to the other layout, so that a layout hot key has to go out
  // before the frame.
  bool switchNeeded;
};

// The frame depends on the character alone and the layout state decides about the switch: "A" is
// Shift with usage 0x04 in either state, but in the Cyrillic state it also asks for a switch.
// Characters without a key give usage 0 and ask for none.
TEST(KeyboardWedgeKeys, ReportsOfSingleCharacters) {
  const std::vector<CharCase> cases = {
      {"capital Z", "Z", true, Key(0x02, 0x1D), false},
      {"small a", "a", true, Key(0x00, 0x04), false},
      {"digit 5 on the keypad", "5", true, Key(0x00, 0x5D), false},
      {"digit 0 on the keypad", "0", true, Key(0x00, 0x62), false},
      {"digit 1 on the keypad", "1", true, Key(0x00, 0x59), false},
      {"line feed is Enter", "\n", true, Key(0x00, 0x28), false},
      {"space", " ", true, Key(0x00, 0x2C), false},
      {"less-than is shifted comma", "<", true, Key(0x02, 0x36), false},
      {"at sign is shifted 2", "@", true, Key(0x02, 0x1F), false},
      {"a control byte has no key", "\x01", true, Key(0x00, 0x00), false},
      {"Latin in the Cyrillic state", "A", false, Key(0x02, 0x04), true},
      {"small yo on the grave key", "ё", false, Key(0x00, 0x35), false},
      {"capital yo with Shift", "Ё", false, Key(0x02, 0x35), false},
      {"small i on the b key", "и", false, Key(0x00, 0x05), false},
      {"capital I on the b key", "И", false, Key(0x02, 0x05), false},
      {"small be on the comma key", "б", false, Key(0x00, 0x36), false},
      {"capital ya on the z key", "Я", false, Key(0x02, 0x1D), false},
      {"Cyrillic in the Latin state", "ж", true, Key(0x00, 0x33), true},
      {"a 1251 byte that is no letter", "№", false, Key(0x00, 0x00), false},
  };
  for (const CharCase& c : cases) {
    const std::string encoded = Cp1251(c.utf8);
    // Guards the table: an entry of several bytes would otherwise be judged by its first byte.
    ASSERT_EQ(encoded.size(), 1u) << c.name;
    // Starts with the opposite of the expected value, so a function that left the flag untouched
    // would fail in every row.
    bool switchNeeded = !c.switchNeeded;
    EXPECT_EQ(com_to_hid::KeyReportForChar(static_cast<uint8_t>(encoded[0]), c.latin, switchNeeded), c.frame)
        << c.name;
    EXPECT_EQ(switchNeeded, c.switchNeeded) << c.name;
  }
}

TEST(KeyboardWedgeKeys, CombinationsAndLayoutHotKeys) {
  // Modifier names add up, and the quoted character supplies the key, with digits on the keypad. A
  // capital brings its own Shift, so GUI+'Z' has 8 + 2 = 0x0A. A named key wins over a quoted one,
  // as ALT+CAPS+'x' shows. An unclosed quote leaves the modifiers alone, and empty text gives an
  // empty frame rather than a frame of zeros.
  const std::vector<std::pair<std::string, Frame>> cases = {
      {"CTRL+SHIFT+'2'", Key(0x03, 0x5A)},
      {"CAPS", Key(0x00, 0x39)},
      {"ALT+CAPS+'x'", Key(0x04, 0x39)},
      {"ALT+SHIFT+'1'", Key(0x06, 0x59)},
      {"win+'l'", Key(0x08, 0x0F)},
      {"GUI+'Z'", Key(0x0A, 0x1D)},
      {"SHIFT+ALT", Key(0x06, 0x00)},
      {"CTRL+'", Key(0x01, 0x00)},
      {"", Frame{}},
  };
  for (const auto& [text, frame] : cases) EXPECT_EQ(com_to_hid::KeyCombinationReport(text), frame) << text;

  // The settings are global to the process and this test has no fixture to reset them, so it does
  // so before reading the defaults and again after changing them.
  com_to_hid::ResetSettings();
  EXPECT_EQ(com_to_hid::ToLatinReport(), Key(0x06, 0x62));
  EXPECT_EQ(com_to_hid::ToCyrillicReport(), Key(0x06, 0x59));
  com_to_hid::Settings().toLatin = "CTRL+SHIFT+'2'";
  com_to_hid::Settings().toCyrillic = "CAPS";
  EXPECT_EQ(com_to_hid::ToLatinReport(), Key(0x03, 0x5A));
  EXPECT_EQ(com_to_hid::ToCyrillicReport(), Key(0x00, 0x39));
  com_to_hid::ResetSettings();
  EXPECT_EQ(com_to_hid::Settings().altCodeCombination, "ALT");
}

TEST(KeyboardWedgeKeys, AltCodeDigitsAreThreeKeypadKeys) {
  // The code is padded to three digits: 65 becomes 0, 6, 5. On the keypad 1 to 9 are the usages
  // 0x59 to 0x61 and 0 is 0x62, hence 0x62, 0x5E, 0x5D.
  EXPECT_EQ(com_to_hid::AltCodeDigits(65), (std::vector<uint8_t>{0x62, 0x5E, 0x5D}));
  EXPECT_EQ(com_to_hid::AltCodeDigits(0), (std::vector<uint8_t>{0x62, 0x62, 0x62}));
  EXPECT_EQ(com_to_hid::AltCodeDigits(255), (std::vector<uint8_t>{0x5A, 0x5D, 0x5D}));
}

// The keyboard page of the USB HID usage tables (section 10) against the
// kernel's key codes.
TEST(KeyboardWedgeKeys, UsagesBecomeTheKeysOfTheKeyboardPage) {
  // Usages without a mapping, among them 0, give key code 0. The modifier usage 0xE0 is one of
  // them, because modifiers travel as bits and are mapped separately below.
  const std::vector<std::pair<uint8_t, uint16_t>> cases = {
      {0x04, KEY_A},         {0x1D, KEY_Z},     {0x1E, KEY_1},      {0x27, KEY_0},    {0x28, KEY_ENTER},
      {0x2A, KEY_BACKSPACE}, {0x2C, KEY_SPACE}, {0x35, KEY_GRAVE},  {0x39, KEY_CAPSLOCK},
      {0x4C, KEY_DELETE},    {0x59, KEY_KP1},   {0x5D, KEY_KP5},    {0x62, KEY_KP0},  {0x00, 0},
      {0x66, 0},             {0xE0, 0},
  };
  for (const auto& [usage, key] : cases) EXPECT_EQ(com_to_hid::KeyCodeForUsage(usage), key) << int(usage);
  EXPECT_EQ(com_to_hid::KeyCodeForModifierBit(0), KEY_LEFTCTRL);
  EXPECT_EQ(com_to_hid::KeyCodeForModifierBit(1), KEY_LEFTSHIFT);
  EXPECT_EQ(com_to_hid::KeyCodeForModifierBit(2), KEY_LEFTALT);
  EXPECT_EQ(com_to_hid::KeyCodeForModifierBit(3), KEY_LEFTMETA);
}

// The software adapter: modifiers held from report to report, each key
// tapped, everything let go by the release report.
TEST(KeyboardWedgeKeys, TheSoftwareAdapterTurnsReportsIntoKeyEvents) {
  com_to_hid::KeyEventRecorder recorder;
  {
    com_to_hid::SoftwareAdapterLink link(recorder);
    // Two reports of Shift with Z keep Shift down and tap Z twice. The third holds Alt alone, so
    // Shift goes up before Alt goes down; the fourth taps keypad 1 under Alt, and the last lets
    // Alt go. Five reports make ten events.
    for (const Frame& f : {Key(0x02, 0x1D), Key(0x02, 0x1D), Key(0x04, 0x00), Key(0x04, 0x59), Key(0x00, 0x00)}) {
      ASSERT_TRUE(link.Write(f.data(), f.size()));
      uint8_t reply = 0;
      ASSERT_TRUE(link.ReadReply(reply, 10));
      // A frame is confirmed by its own first byte, here 0x05.
      EXPECT_EQ(reply, 0x05);
    }
    uint8_t reply = 0;
    EXPECT_FALSE(link.ReadReply(reply, 10));  // one reply a frame
  }
  const std::vector<std::pair<uint16_t, bool>> expected = {
      {KEY_LEFTSHIFT, true}, {KEY_Z, true},   {KEY_Z, false},      {KEY_Z, true},    {KEY_Z, false},
      {KEY_LEFTSHIFT, false}, {KEY_LEFTALT, true}, {KEY_KP1, true}, {KEY_KP1, false}, {KEY_LEFTALT, false},
  };
  // Asserted before the loop, which reads both lists by the same index.
  ASSERT_EQ(recorder.events.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(recorder.events[i].keyCode, expected[i].first) << i;
    EXPECT_EQ(recorder.events[i].down, expected[i].second) << i;
  }
}

// Every mapping of Debian's CP1251 charmap, and '?' for what it lacks.
TEST(KeyboardWedgeKeys, CodePage1251AgreesWithTheSystemCharmap) {
  FILE* pipe = popen("gzip -dc /usr/share/i18n/charmaps/CP1251.gz", "r");
  ASSERT_NE(pipe, nullptr);
  char line[256];
  size_t checked = 0;
  while (fgets(line, sizeof line, pipe)) {
    unsigned code = 0, byte = 0;
    // A usable line looks like "<U20AC> /x88". Lines that do not give both numbers are skipped, as
    // are the ASCII codes.
    if (std::sscanf(line, "<U%x> /x%x", &code, &byte) != 2 || code < 0x80) continue;
    std::u16string wide(1, static_cast<char16_t>(code));
    std::string utf8;
    // Builds the UTF-8 form by hand: two bytes below 0x800, so U+0416 becomes D0 96, and three
    // from there on, so U+20AC becomes E2 82 AC.
    if (code < 0x800) {
      utf8 = {static_cast<char>(0xC0 | (code >> 6)), static_cast<char>(0x80 | (code & 0x3F))};
    } else {
      utf8 = {static_cast<char>(0xE0 | (code >> 12)), static_cast<char>(0x80 | ((code >> 6) & 0x3F)),
              static_cast<char>(0x80 | (code & 0x3F))};
    }
    EXPECT_EQ(Cp1251(utf8), std::string(1, static_cast<char>(byte))) << std::hex << code;
    ++checked;
  }
  pclose(pipe);
  // Without a lower limit an empty pipe, from a missing charmap or gzip, would pass with nothing
  // compared.
  EXPECT_GT(checked, 120u);
  EXPECT_EQ(Cp1251("A€Ж漢ł"), std::string("A\x88\xC6??"));
}

// ---- Typing runs ----

// A link that records the frames and answers each with its first byte, or
// a wrong byte for the frames chosen.
class RecordingLink : public com_to_hid::AdapterLink {
 public:
  bool Write(const uint8_t* bytes, size_t size) override {
    frames.emplace_back(bytes, bytes + size);
    return true;
  }
  bool ReadReply(uint8_t& byte, uint32_t) override {
    // The frame just written has the index size - 1, so wrongFrom = 2 makes the reply to the third
    // frame and all later ones one too high. A frame must have been written before, since the
    // reply is taken from the last one.
    byte = static_cast<uint8_t>(frames.back()[0] + (wrongFrom >= 0 && frames.size() > size_t(wrongFrom) ? 1 : 0));
    return true;
  }
  std::vector<Frame> frames;
  // Negative means that all frames are confirmed.
  int wrongFrom = -1;
};

// The wedge settings outlive a test, so they are put back to their defaults on both sides of each
// run.
class KeyboardWedgeRun : public ::testing::Test {
 protected:
  void SetUp() override { com_to_hid::ResetSettings(); }
  void TearDown() override { com_to_hid::ResetSettings(); }
};

TEST_F(KeyboardWedgeRun, TheLayoutSwitchesBeforeACyrillicByteAndBackAtTheEnd) {
  RecordingLink link;
  EXPECT_TRUE(com_to_hid::TypeText(link, Cp1251("Aж"), false));
  // The switch to Latin comes first because the host's layout is not known at the start. Later
  // switches go out just where the alphabet changes, and the last one is there because the text
  // ended in Cyrillic.
  const std::vector<Frame> expected = {
      {0x0A, 0x01, 0x00},  // sticky off
      Key(0x06, 0x62),     // to Latin
      Key(0x02, 0x04),     // A
      Key(0x06, 0x59),     // to Cyrillic
      Key(0x00, 0x33),     // ж
      Key(0x06, 0x62),     // back to Latin
  };
  EXPECT_EQ(link.frames, expected);
}

TEST_F(KeyboardWedgeRun, ClearFieldSelectsAllAndDeletesFirst) {
  RecordingLink link;
  EXPECT_TRUE(com_to_hid::TypeText(link, "x", true));
  // Two frames of preparation, then Ctrl with A, Delete, and the x itself.
  ASSERT_EQ(link.frames.size(), 5u);
  EXPECT_EQ(link.frames[2], Key(0x01, 0x04));
  EXPECT_EQ(link.frames[3], Key(0x00, 0x4C));
  EXPECT_EQ(link.frames[4], Key(0x00, 0x1B));
}

TEST_F(KeyboardWedgeRun, AWrongReplyFailsTheRunWhileTypingGoesOn) {
  RecordingLink link;
  // The sticky frame and the layout switch are confirmed, and the three letters are not. All three
  // are sent nevertheless, which makes 2 + 3 = 5 frames, and the false answer is what tells the
  // caller.
  link.wrongFrom = 2;  // from the first key on
  EXPECT_FALSE(com_to_hid::TypeText(link, "abc", false));
  EXPECT_EQ(link.frames.size(), 5u);
}

TEST_F(KeyboardWedgeRun, AltCodesHoldTheCombinationOverThreeDigits) {
  com_to_hid::Settings().enableAltCodes = true;
  RecordingLink link;
  EXPECT_TRUE(com_to_hid::TypeText(link, "A", false));
  // A is 65, typed as 0, 6, 5. A report with Alt alone stands before each digit and after the
  // last, so each digit key is let go while Alt stays down; the host takes the code when the final
  // report releases Alt. No layout switch is sent in this mode.
  const std::vector<Frame> expected = {
      {0x0A, 0x01, 0x0A},  // sticky on
      Key(0x04, 0x00), Key(0x04, 0x62), Key(0x04, 0x00), Key(0x04, 0x5E), Key(0x04, 0x00), Key(0x04, 0x5D),
      Key(0x04, 0x00), Key(0x00, 0x00),
  };
  EXPECT_EQ(link.frames, expected);
}

TEST_F(KeyboardWedgeRun, AltCodesWithAnEmptyCombinationTypeNothing) {
  com_to_hid::Settings().enableAltCodes = true;
  com_to_hid::Settings().altCodeCombination = "";
  RecordingLink link;
  // Without a combination to hold, the digits would be typed as plain numbers, so the run stops
  // before the first character.
  EXPECT_FALSE(com_to_hid::TypeText(link, "AB", false));
  ASSERT_EQ(link.frames.size(), 1u);  // only sticky on
}

TEST_F(KeyboardWedgeRun, ThePseudoTerminalAdapterConfirmsOrRefusesFrames) {
  // The first pass has each frame confirmed, the second has each refused, and the answer of
  // WriteComPort follows that.
  for (bool wrong : {false, true}) {
    tavrin_test::AdapterEmulator adapter(wrong);
    ASSERT_FALSE(adapter.PortName().empty());
    EXPECT_EQ(com_to_hid::WriteComPort("P<", adapter.PortName(), "", "", false), !wrong) << wrong;
    const auto frames = adapter.Frames();
    // Typing goes on after a refused frame: sticky off, to Latin, P, <; as
    // the switch to Latin was refused, it is sent once more before the P.
    const size_t p = wrong ? 3 : 2;
    // Checked before the frames are read by index: four when confirmed, five when refused.
    ASSERT_EQ(frames.size(), p + 2) << wrong;
    if (wrong) EXPECT_EQ(frames[2], Key(0x06, 0x62));
    EXPECT_EQ(frames[p], Key(0x02, 0x13));
    EXPECT_EQ(frames[p + 1], Key(0x02, 0x36));
  }
}

TEST_F(KeyboardWedgeRun, TheSoftwareAdapterNeedsTheInputDeviceOrASink) {
  com_to_hid::SetSoftwareAdapterSink(nullptr);
  // Where the device exists, the run below could type into the machine's real session, so the test
  // is skipped.
  if (access("/dev/uinput", F_OK) == 0) GTEST_SKIP() << "this machine has an input device";
  int error = 0;
  EXPECT_EQ(com_to_hid::OpenAdapter("uinput", error), nullptr);
  EXPECT_NE(error, 0);
  EXPECT_FALSE(com_to_hid::WriteComPort("A", "uinput", "", "", false));
}

TEST_F(KeyboardWedgeRun, APortThatIsNoTerminalIsRefused) {
  // An ordinary file opens without trouble but has no terminal settings, which tells this case
  // apart from the path that does not exist.
  char path[] = "/tmp/wedge-file-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_FALSE(com_to_hid::WriteComPort("A", path, "", "", false));
  EXPECT_FALSE(com_to_hid::WriteComPort("A", "/dev/no-such-adapter", "", "", false));
  unlink(path);
}

// ---- Read-back through xkbcommon ----

// The host computer: an evdev keyboard with the "us" and "ru" layouts whose
// layout hot keys are the default ones (Shift+Alt with keypad 0 for Latin,
// keypad 1 for Cyrillic), Num Lock on, and Alt codes of code page 1251.
class HostKeyboard {
 public:
  // Each step is tried only if the one before succeeded, and Ready reports the outcome. The unref
  // functions of xkbcommon accept null, so a half-built keyboard can be destroyed.
  HostKeyboard() {
    context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_rule_names names{"evdev", "pc105", "us,ru", nullptr, nullptr};
    keymap_ = context_ ? xkb_keymap_new_from_names(context_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
    state_ = keymap_ ? xkb_state_new(keymap_) : nullptr;
    // Besides choosing Latin this turns on Num Lock, without which the keypad keys would move the
    // cursor instead of giving digits.
    if (state_) SetGroup(0);
  }
  ~HostKeyboard() {
    xkb_state_unref(state_);
    xkb_keymap_unref(keymap_);
    xkb_context_unref(context_);
  }
  bool Ready() const { return state_ != nullptr; }

  // Plays the events through the keymap and collects the text a focused application would receive.
  // Layout, modifiers and pending Alt digits stay in the object between calls, so one keyboard can
  // read several runs in succession.
  std::string Read(const std::vector<com_to_hid::RecordedKey>& events) {
    std::string text;
    for (const auto& e : events) {
      if (e.keyCode == KEY_LEFTALT) {
        alt_ = e.down;
        // The character appears when Alt is released, and only for exactly three digits; any other
        // number of digits is dropped.
        if (!e.down && altDigits_.size() == 3) text += FromCp1251(std::stoi(altDigits_));
        if (!e.down) altDigits_.clear();
      }
      if (e.keyCode == KEY_LEFTSHIFT) shift_ = e.down;
      if (e.keyCode == KEY_LEFTCTRL) ctrl_ = e.down;
      // The hot key changes the layout and produces no text. It is tested before the Alt digits
      // because keypad 0 and 1 serve both purposes, told apart by Shift.
      if (e.down && shift_ && alt_ && (e.keyCode == KEY_KP0 || e.keyCode == KEY_KP1)) {
        SetGroup(e.keyCode == KEY_KP1 ? 1 : 0);
        continue;
      }
      if (e.down && alt_ && !shift_ && Digit(e.keyCode) >= 0) {
        altDigits_ += static_cast<char>('0' + Digit(e.keyCode));
        continue;
      }
      if (e.down && !alt_ && !ctrl_ && e.keyCode != KEY_LEFTSHIFT) {
        char utf8[16] = {};
        // xkb key codes are the kernel's codes plus 8. The text is asked for before the state is
        // updated with the press, the order xkbcommon expects.
        xkb_state_key_get_utf8(state_, e.keyCode + 8, utf8, sizeof utf8);
        text += utf8;
      }
      xkb_state_update_key(state_, e.keyCode + 8, e.down ? XKB_KEY_DOWN : XKB_KEY_UP);
    }
    return text;
  }

 private:
  static int Digit(uint16_t key) {
    static const std::map<uint16_t, int> digits = {{KEY_KP0, 0}, {KEY_KP1, 1}, {KEY_KP2, 2}, {KEY_KP3, 3},
                                                   {KEY_KP4, 4}, {KEY_KP5, 5}, {KEY_KP6, 6}, {KEY_KP7, 7},
                                                   {KEY_KP8, 8}, {KEY_KP9, 9}};
    auto it = digits.find(key);
    return it == digits.end() ? -1 : it->second;
  }
  static std::string FromCp1251(int byte) {
    iconv_t cd = iconv_open("UTF-8", "CP1251");
    char in[1] = {static_cast<char>(byte)};
    char out[8] = {};
    char* ip = in;
    char* op = out;
    size_t il = 1, ol = sizeof out;
    iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    // iconv moves op behind the last byte written, so the range is the converted character without
    // the zeros after it.
    return std::string(out, op);
  }
  void SetGroup(uint32_t group) {
    // xkb_state_update_mask replaces the complete modifier state, not just the group. The current
    // masks are read first and passed back, otherwise the Shift and Alt held for the hot key would
    // be lost.
    const xkb_mod_mask_t depressed = xkb_state_serialize_mods(state_, XKB_STATE_MODS_DEPRESSED);
    const xkb_mod_mask_t latched = xkb_state_serialize_mods(state_, XKB_STATE_MODS_LATCHED);
    xkb_mod_mask_t locked = xkb_state_serialize_mods(state_, XKB_STATE_MODS_LOCKED);
    locked |= 1u << xkb_keymap_mod_get_index(keymap_, XKB_MOD_NAME_NUM);
    xkb_state_update_mask(state_, depressed, latched, locked, 0, 0, group);
  }

  xkb_context* context_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* state_ = nullptr;
  bool alt_ = false, shift_ = false, ctrl_ = false;
  std::string altDigits_;
};

class KeyboardWedgeReadBack : public KeyboardWedgeRun {
 protected:
  void SetUp() override {
    KeyboardWedgeRun::SetUp();
    com_to_hid::SetSoftwareAdapterSink(&recorder);
  }
  void TearDown() override {
    // The sink is a bare pointer to the fixture's recorder, so it has to be taken out before the
    // recorder is destroyed.
    com_to_hid::SetSoftwareAdapterSink(nullptr);
    KeyboardWedgeRun::TearDown();
  }
  com_to_hid::KeyEventRecorder recorder;
};

TEST_F(KeyboardWedgeReadBack, TypedTextsComeBackThroughTheUsAndRuLayouts) {
  // Tells a machine without the layouts apart from a wrong typing result.
  HostKeyboard probe;
  ASSERT_TRUE(probe.Ready());
  const std::vector<std::pair<std::string, bool>> texts = {
      {"ERIKSSON ANNA MARIA", false},
      {"ИВАНОВ Пётр Ёлкин", false},
      {"1974-08-12 0123456789", false},
      {"P<UTO L898902C3 Иванов, ЖЁЛТЫЙ-щит", false},
      {"Alt codes: Щука 42", true},
  };
  for (const auto& [text, altCodes] : texts) {
    recorder.events.clear();
    com_to_hid::Settings().enableAltCodes = altCodes;
    EXPECT_TRUE(com_to_hid::WriteComPort(Cp1251(text), "uinput", "", "", false)) << text;
    // A new keyboard in Latin for each text, so no layout or held key carries over from the
    // previous one.
    HostKeyboard host;
    EXPECT_EQ(host.Read(recorder.events), text) << text;
    // Every key and modifier that went down came up again.
    std::map<uint16_t, int> held;
    // Presses count up and releases down, so anything but 0 at the end is a key left held or
    // released twice.
    for (const auto& e : recorder.events) held[e.keyCode] += e.down ? 1 : -1;
    for (const auto& [key, n] : held) EXPECT_EQ(n, 0) << text << " key " << key;
  }
}

// ---- The whole run ----

// A stored lexical result of (type, lcid, mrz, visual) fields.
struct LexField {
  uint16_t type;
  uint16_t lcid;
  const char* mrz;
  const char* visual;
};
// The list and its texts are allocated here, and the caller gives them back with apitest::Release.
TResultContainer LexResult(const std::vector<LexField>& fields, uint32_t page) {
  auto* list = new TListVerifiedFields{};
  VerifiedFieldsReserve(*list, fields.size());
  list->Count = static_cast<uint32_t>(fields.size());
  for (size_t i = 0; i < fields.size(); ++i) {
    list->pFieldMaps[i].wFieldType = fields[i].type;
    list->pFieldMaps[i].wLCID = fields[i].lcid;
    if (fields[i].mrz) list->pFieldMaps[i].Field_MRZ = results::NewText(fields[i].mrz);
    if (fields[i].visual) list->pFieldMaps[i].Field_Visual = results::NewText(fields[i].visual);
  }
  TResultContainer c{};
  c.result_type = 15;
  c.buf_length = sizeof(TListVerifiedFields);
  c.buffer = reinterpret_cast<uint8_t*>(list);
  c.page_idx = page;
  return c;
}

class KeyboardWedgeSettings : public apitest::ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    com_to_hid::ResetSettings();
    com_to_hid::SetSoftwareAdapterSink(&recorder);
    object->SetCurrentPage(0);
    // Chosen to make the lookup decide: type 8 has both an MRZ and a visual text, and the tests
    // expect the MRZ one; type 9 exists without a language and with 1049, so the lcid in the
    // settings picks between them.
    TResultContainer lex = LexResult({{0, 0, "P", nullptr},
                                      {1, 0, "UTO", nullptr},
                                      {8, 0, "ERIKSSON", "Эрикссон"},
                                      {9, 0, nullptr, "anna maria"},
                                      {5, 0, "12.08.1974", nullptr},
                                      {9, 1049, nullptr, "Анна"}},
                                     0);
    object->AddResult(&lex, false);
    apitest::Release(lex);
  }
  void TearDown() override {
    com_to_hid::SetSoftwareAdapterSink(nullptr);
    com_to_hid::ResetSettings();
    // The external settings are global as well; a null value keeps this test's port and fields
    // from reaching the next.
    common::modularity::SetExternalJson(Json::Value());
    ApiTest::TearDown();
  }
  // Stores the chosen candidate (a passport of that document number).
  void AddChosenCandidate(int32_t id) {
    char name[] = "Passport";
    TOneCandidate candidate{};
    candidate.DocumentName = name;
    candidate.ID = id;
    TResultContainer chosen{};
    chosen.result_type = 9;
    chosen.buf_length = sizeof candidate;
    chosen.buffer = reinterpret_cast<uint8_t*>(&candidate);
    object->AddResult(&chosen, false);
  }
  // Runs the wedge with these settings and answers the typed text.
  bool Type(const std::string& settingsJson, std::string& typed) {
    Json::Value root;
    EXPECT_TRUE(Json::Reader().parse("{\"com_to_hid\":" + settingsJson + "}", root));
    common::modularity::SetExternalJson(root);
    recorder.events.clear();
    const bool result = com_to_hid::SendDataToComPort();
    typed = host.Read(recorder.events);
    return result;
  }
  com_to_hid::KeyEventRecorder recorder;
  // Kept for all runs of a test. That works because a run starts by switching to Latin.
  HostKeyboard host;
};

TEST_F(KeyboardWedgeSettings, PlaceholdersResolveFromTheLexicalResult) {
  struct Case {
    const char* name;
    std::string settings;
    bool result;
    std::string typed;
  };
  // KIND matches its second choice, as the stored document type is P and the state UTO, while
  // "visa" asks for V. BYID falls back to "-" because no candidate is stored in this test. NODATE
  // applies a date format to a surname, which cannot be read as a date and is left as it is.
  const std::string fields = R"("fields": [
      {"name": "SURNAME", "textField": [{"type": 8}]},
      {"name": "GIVEN", "textField": [{"type": 9}], "onlyFirstCapital": true},
      {"name": "GIVEN_RU", "textField": [{"type": 9, "lcid": 1049}]},
      {"name": "BIRTH", "textField": [{"type": 5}], "localeFormat": "%d.%m.%Y", "format": "%Y-%m-%d"},
      {"name": "NODATE", "textField": [{"type": 8}], "localeFormat": "%d.%m.%Y", "format": "%Y-%m-%d"},
      {"name": "KIND", "default": "other", "selection": [{"value": "visa", "documentType": "V"},
                                                          {"value": "passport", "documentType": "P",
                                                           "issuingState": "UTO"}]},
      {"name": "BYID", "default": "-", "selection": [{"value": "known", "documentId": 4711}]},
      {"name": "MISSING", "default": "none", "textField": [{"type": 77}]}
    ])";
  // GIVEN holds "anna maria" and comes out as "A", because onlyFirstCapital keeps the first letter
  // as a capital. The null in the replacement list is passed over, and the percent sign of "100%"
  // opens no placeholder and is typed.
  const std::vector<Case> cases = {
      {"two fields and a space", R"({"port": "uinput", "format": "%SURNAME% %GIVEN%", )" + fields + "}", true,
       "ERIKSSON A"},
      {"date read and rewritten", R"({"port": "uinput", "format": "%BIRTH%", )" + fields + "}", true,
       "1974-08-12"},
      {"a value that is no date stays", R"({"port": "uinput", "format": "%NODATE%", )" + fields + "}", true,
       "ERIKSSON"},
      {"selection by document", R"({"port": "uinput", "format": "%KIND%/%BYID%", )" + fields + "}", true,
       "passport/-"},
      {"Cyrillic field and replacement",
       R"({"port": "uinput", "format": "%GIVEN_RU%!", "replace": [{"from": "нн", "to": "н"}, null], )" + fields +
           "}",
       true, "Ана!"},
      {"default of a missing field and a lone percent",
       R"({"port": "uinput", "format": "%MISSING% 100%", )" + fields + "}", true, "none 100%"},
      {"required fields all present",
       R"({"port": "uinput", "format": "%SURNAME%%GIVEN%", "requiredFields": "%GIVEN%%SURNAME%", )" + fields +
           "}",
       true, "ERIKSSONA"},
      {"a required field missing",
       R"({"port": "uinput", "format": "%SURNAME%", "requiredFields": "%SURNAME%%MISSING%", )" + fields + "}",
       false, ""},
      {"no port", R"({"format": "%SURNAME%", )" + fields + "}", false, ""},
      {"not an object", R"("uinput")", false, ""},
  };
  for (const Case& c : cases) {
    std::string typed;
    // Cases that fail have to type nothing as well, so the answer and the text are both compared.
    EXPECT_EQ(Type(c.settings, typed), c.result) << c.name;
    EXPECT_EQ(typed, c.typed) << c.name;
  }
}

// Document text with control characters (a barcode's CR LF, a chip text's
// tab, backspaces and a delete) types as its letters only: no key of the
// document's choosing reaches the focused application. The separators of
// the configured format are still typed (Enter reads back as CR).
TEST_F(KeyboardWedgeSettings, ControlCharactersOfDocumentTextTypeNoKeys) {
  // The types 25 to 28 do not occur in the fixture's result, so the fields below can resolve only
  // from this one.
  TResultContainer lex = LexResult({{25, 0, "ERIK\r\nSSON", nullptr},
                                    {26, 0, nullptr, "AN\tNA\b\b\x7F\x1B[2J"},
                                    {27, 0, "\r\n\t", nullptr},
                                    {28, 0, nullptr, "\xD0\x96\x01\xD0\xB6"}},
                                   0);
  object->AddResult(&lex, false);
  apitest::Release(lex);
  const std::string fields = R"("fields": [
      {"name": "SURNAME", "textField": [{"type": 25}]},
      {"name": "GIVEN", "textField": [{"type": 26}]},
      {"name": "ONLYCONTROLS", "default": "unused", "textField": [{"type": 27}]},
      {"name": "CYRILLIC", "textField": [{"type": 28}]}
    ])";
  struct Case {
    const char* name;
    std::string format;
    std::string typed;
  };
  // The doubled backslash leaves a JSON escape in the settings, so the format holds a real tab and
  // line feed after parsing. Of the escape sequence just the control byte goes; the printable
  // "[2J" stays. ONLYCONTROLS becomes empty and does not turn to its default, since the field
  // itself is present.
  const std::vector<Case> cases = {
      {"CR LF inside a surname", "%SURNAME%", "ERIKSSON"},
      {"tab, backspaces, delete and an escape sequence", "%GIVEN%", "ANNA[2J"},
      {"the format's tab and line end", "%SURNAME%\\t%GIVEN%\\n", "ERIKSSON\tANNA[2J\r"},
      {"a value of control characters only", "[%ONLYCONTROLS%]", "[]"},
      {"between Cyrillic letters", "%CYRILLIC%", "Жж"},
  };
  for (const Case& c : cases) {
    std::string typed;
    EXPECT_TRUE(Type(R"({"port": "uinput", "format": ")" + c.format + "\", " + fields + "}", typed)) << c.name;
    EXPECT_EQ(typed, c.typed) << c.name;
  }
}

TEST_F(KeyboardWedgeSettings, MissingRequiredFieldsLightTheRedLed) {
  apitest::FakeReader* reader = AddReader(1);
  std::string typed;
  // A has no entry in the settings, so the required field cannot be filled and the run ends before
  // the first key.
  EXPECT_FALSE(Type(R"({"port": "uinput", "format": "%A%", "requiredFields": "%A%"})", typed));
  EXPECT_TRUE(recorder.events.empty());
  // Checked before back, which needs an element.
  ASSERT_FALSE(reader->leds.empty());
  EXPECT_EQ(reader->leds.back(), 1u);
}

TEST_F(KeyboardWedgeSettings, TheDocumentIdSelectsFromTheChosenCandidate) {
  // Without this candidate a selection by document number finds no match, as BYID shows above.
  AddChosenCandidate(4711);
  std::string typed;
  EXPECT_TRUE(Type(R"({"port": "uinput", "format": "%ID%",
                       "fields": [{"name": "ID", "selection": [{"value": "known", "documentId": 4711}]}]})",
                   typed));
  EXPECT_EQ(typed, "known");
}

// A document number above the signed range: the candidate carries it signed,
// the settings may name it as the database writes it (unsigned) or signed.
TEST_F(KeyboardWedgeSettings, TheDocumentIdSelectsByItsThirtyTwoBits) {
  // 3069557249 - 4294967296 = -1225410047, so U and S name the same 32 bits. O is one higher and
  // must fall back to its default.
  AddChosenCandidate(static_cast<int32_t>(3069557249u));
  std::string typed;
  EXPECT_TRUE(Type(R"({"port": "uinput", "format": "%U%/%S%/%O%", "fields": [
      {"name": "U", "default": "-", "selection": [{"value": "unsigned", "documentId": 3069557249}]},
      {"name": "S", "default": "-", "selection": [{"value": "signed", "documentId": -1225410047}]},
      {"name": "O", "default": "-", "selection": [{"value": "other", "documentId": 3069557250}]}]})",
                   typed));
  EXPECT_EQ(typed, "unsigned/signed/-");
}

TEST_F(KeyboardWedgeSettings, AltCodeSettingsStayInForceAcrossRuns) {
  std::string typed;
  EXPECT_TRUE(Type(R"({"port": "uinput", "format": "Ж1", "enableAltCodes": true})", typed));
  EXPECT_EQ(typed, "Ж1");
  // The next run does not mention enableAltCodes. That its empty combination types nothing shows
  // that Alt codes are still on, because a run through the layouts would have typed the text.
  EXPECT_TRUE(com_to_hid::Settings().enableAltCodes);
  // An explicit empty combination: nothing typed, false.
  EXPECT_FALSE(Type(R"({"port": "uinput", "format": "Ж1", "altCodeCombination": ""})", typed));
  EXPECT_EQ(typed, "");
}

// An adapter that never answers: every frame waits for its reply in vain,
// and a second run meanwhile types nothing.
TEST_F(KeyboardWedgeSettings, OneRunAtATime) {
  // The second argument makes the adapter silent, which keeps the first run waiting long enough to
  // overlap with the second.
  tavrin_test::AdapterEmulator adapter(false, true);
  ASSERT_FALSE(adapter.PortName().empty());
  Json::Value root;
  ASSERT_TRUE(Json::Reader().parse(R"({"com_to_hid": {"port": ")" + adapter.PortName() + R"(", "format": "A"}})", root));
  common::modularity::SetExternalJson(root);
  // Starts as true, so the false checked after the join must come from the run itself.
  bool first = true;
  std::thread run([&first] { first = com_to_hid::SendDataToComPort(); });
  while (adapter.Frames().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Created once the first frame has arrived, so the first run is certain to be under way when the
  // second one starts.
  tavrin_test::LogCapture log;
  EXPECT_FALSE(com_to_hid::SendDataToComPort());
  EXPECT_EQ(log.count("Keyboard output is busy: nothing typed."), 1u);
  // The flag is written by the thread, so it is read only after the join, as is the final frame
  // count.
  run.join();
  EXPECT_FALSE(first);
  EXPECT_EQ(adapter.Frames().size(), 4u);  // sticky off, to Latin twice, A
}

TEST_F(KeyboardWedgeSettings, TheTypedTextIsNeverLogged) {
  tavrin_test::LogCapture log;
  std::string typed;
  EXPECT_TRUE(Type(R"({"port": "uinput", "format": "%SURNAME%",
                       "fields": [{"name": "SURNAME", "textField": [{"type": 8}]}]})",
                   typed));
  EXPECT_EQ(typed, "ERIKSSON");
  size_t sending = 0;
  // Looks for the text itself and for "05 08", the first two bytes of a key report, since logged
  // frames would give the text away too. The number of characters may appear, 8 for ERIKSSON, and
  // exactly one line has to report it, which also shows that the capture was working.
  for (const auto& line : log.take()) {
    EXPECT_EQ(line.message.find("ERIKSSON"), std::string::npos) << line.message;
    EXPECT_EQ(line.message.find("05 08"), std::string::npos) << line.message;
    if (line.message.find("COM sending 8 characters") != std::string::npos) ++sending;
  }
  EXPECT_EQ(sending, 1u);
}

}  // namespace
