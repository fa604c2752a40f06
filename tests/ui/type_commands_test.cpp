// Adding, deleting and ticking types; the option boxes; the four text boxes.
#include <windows.h>

#include "ui/view/platform.h"
#include "win/file_faults.h"
#include "ui_fixture.h"

namespace ui_test {
namespace {

using ui::TextBox;

// ---- "添加格式" -------------------------------------------------------------

struct AddTypeCase {
  // Used as the instance's suffix by the naming lambda of INSTANTIATE_TEST_SUITE_P.
  const char* name;
  // The text the input box returns; std::nullopt stands for the box being cancelled.
  std::optional<std::string> answer;
  // Every section type.ini should hold afterwards, in order; more than one means the answer was
  // stored.
  std::vector<std::string> expectedSections;
};

class AddTypeTest : public WindowTest, public ::testing::WithParamInterface<AddTypeCase> {};

// type.ini starts with *.txt ticked. The box must be asked for exactly once with the "*." preset.
// An answer is stored only if it is longer than two bytes, and it is stored unticked ("n") while
// *.txt keeps its tick. Any other answer leaves type.ini byte for byte as it was.
TEST_P(AddTypeTest, StoresWhatIsLongerThanTwoBytes) {
  WriteIni("type.ini", {{"*.txt", "y"}}, "ok");
  Start();
  // Item 0 is selected first, so a reload of the box would show up as a lost selection.
  SendMessageW(Control(ui::kTypeBox), LB_SETCURSEL, 0, 0);
  const auto before = ReadBytes("type.ini");
  // One answer is queued per ask; pushing nullopt makes the fake platform report a cancel.
  if (GetParam().answer) platform.answers.push_back(test_files::Wide(*GetParam().answer));
  else platform.answers.push_back(std::nullopt);
  Click(ui::kAddTypeButton);
  ASSERT_EQ(platform.asked.size(), 1u);
  EXPECT_EQ(platform.asked[0].caption, L"添加文件类型");
  EXPECT_EQ(platform.asked[0].prompt, L"添加文件类型");
  EXPECT_EQ(platform.asked[0].preset, u"*.");
  EXPECT_EQ(IniSections("type.ini"), GetParam().expectedSections);
  // For example, "txt" expects {"*.txt", "txt"}, whose size of 2 marks it as added; "ab" expects
  // only {"*.txt"}.
  const bool added = GetParam().expectedSections.size() > 1;
  if (added) {
    EXPECT_EQ(IniValue("type.ini", GetParam().expectedSections.back(), "ok"), "n");
    ASSERT_EQ(window->model().ItemCount(), 2);
    EXPECT_EQ(window->model().ItemText(1), test_files::Wide(*GetParam().answer));
    EXPECT_TRUE(window->model().ItemTicked(0));
  } else {
    EXPECT_EQ(ReadBytes("type.ini"), before);
    EXPECT_EQ(ShownCurrentType(), 0) << "the box is not reloaded";
  }
}

// The first four answers are two bytes or fewer (the preset, "ab", empty, cancelled) and store
// nothing. Two double-byte characters make four code-page bytes and are stored. "abc" shows the
// form is not checked. "[a]" is stored as section "<a>", so its brackets cannot end the section
// header.
INSTANTIATE_TEST_SUITE_P(
    Answers, AddTypeTest,
    ::testing::Values(
        AddTypeCase{"Cancelled", std::nullopt, {"*.txt"}},
        AddTypeCase{"PresetUnchanged", "*.", {"*.txt"}},
        AddTypeCase{"TwoBytes", "ab", {"*.txt"}},
        AddTypeCase{"Empty", "", {"*.txt"}},
        AddTypeCase{"TypedOverThePreset", "txt", {"*.txt", "txt"}},
        AddTypeCase{"TwoDoubleByteCharacters", "\xce\xc4\xb1\xbe", {"*.txt", "\xce\xc4\xb1\xbe"}},
        AddTypeCase{"FormNotChecked", "abc", {"*.txt", "abc"}},
        AddTypeCase{"Brackets", "[a]", {"*.txt", "<a>"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A type that is already listed is not added a second time; adding it only clears its tick, in
// both the model and type.ini.
TEST_F(WindowTest, AddingAListedTypeUnticksIt) {
  WriteIni("type.ini", {{"*.txt", "y"}}, "ok");
  Start();
  platform.answers.push_back(u"*.txt");
  Click(ui::kAddTypeButton);
  ASSERT_EQ(window->model().ItemCount(), 1);
  EXPECT_FALSE(window->model().ItemTicked(0));
  EXPECT_EQ(IniValue("type.ini", "*.txt", "ok"), "n");
}

// The input box itself, driven from a timer inside its modal loop: what it
// shows is read, then keys are posted to its field as a user types them, and
// its own loop handles them.
struct InputBoxDriver {
  // These are static because a timer procedure created without a window has no context pointer;
  // Tick fills them inside the modal loop and the test reads them after Run returns.
  static inline std::wstring shownPreset;
  static inline DWORD selection = 0;
  static inline std::wstring okCaption, cancelCaption, prompt;
  static inline const wchar_t* typed = nullptr;
  static inline WPARAM closingKey = VK_RETURN;

  // The timer fires every 50 ms until a dialog of class #32770 with this title exists. It is
  // killed at once, so the reading and typing happen only once.
  static void CALLBACK Tick(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND dialog = FindWindowW(L"#32770", L"添加文件类型");
    if (dialog == nullptr) return;
    KillTimer(nullptr, timer);
    HWND field = FindWindowExW(dialog, nullptr, L"Edit", nullptr);
    wchar_t text[64] = {};
    GetWindowTextW(field, text, 64);
    shownPreset = text;
    // EM_GETSEL packs the selection's start in the low word and its end in the high word.
    selection = static_cast<DWORD>(SendMessageW(field, EM_GETSEL, 0, 0));
    GetWindowTextW(GetDlgItem(dialog, IDOK), text, 64);
    okCaption = text;
    GetWindowTextW(GetDlgItem(dialog, IDCANCEL), text, 64);
    cancelCaption = text;
    GetWindowTextW(FindWindowExW(dialog, nullptr, L"Static", nullptr), text, 64);
    prompt = text;
    EXPECT_EQ(GetFocus(), field);
    // Keys are posted rather than sent so that the dialog's own message loop, with its dialog-key
    // handling, processes them in order after Tick returns.
    for (const wchar_t* c = typed; *c != 0; ++c) PostMessageW(field, WM_CHAR, *c, 1);
    const UINT scan = MapVirtualKeyW(static_cast<UINT>(closingKey), 0);
    // lParam is a repeat count of 1 with the scan code in bits 16–23. On the key-up, KF_REPEAT and
    // KF_UP set the previous-state and transition bits.
    PostMessageW(field, WM_KEYDOWN, closingKey, MAKELPARAM(1, scan));
    PostMessageW(field, WM_KEYUP, closingKey, MAKELPARAM(1, scan | KF_REPEAT | KF_UP));
  }

  // The statics are set before the timer starts so Tick reads this run's keys. RunInputBox blocks
  // in its modal loop, where the thread timer fires. The timer is killed again afterwards in case
  // the dialog never appeared.
  static std::optional<text::WideText> Run(const wchar_t* typing, WPARAM key) {
    typed = typing;
    closingKey = key;
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, Tick);
    auto answer = ui::RunInputBox(nullptr, L"添加文件类型", L"添加文件类型", u"*.");
    KillTimer(nullptr, timer);
    return answer;
  }
};

// The preset "*." shows selected from 0 to 2, so typing "txt" replaces it rather than appending;
// the answer is "txt", not "*.txt".
TEST(InputBox, PresetSelectedTypingReplacesItEnterConfirms) {
  const auto answer = InputBoxDriver::Run(L"txt", VK_RETURN);
  EXPECT_EQ(InputBoxDriver::shownPreset, L"*.");
  EXPECT_EQ(LOWORD(InputBoxDriver::selection), 0);
  EXPECT_EQ(HIWORD(InputBoxDriver::selection), 2);
  EXPECT_EQ(InputBoxDriver::okCaption, L"确认输入(&O)");
  EXPECT_EQ(InputBoxDriver::cancelCaption, L"取消(&C)");
  EXPECT_EQ(InputBoxDriver::prompt, L"添加文件类型");
  EXPECT_EQ(answer, std::optional<std::u16string>(u"txt"));
}

// Esc returns nullopt even though text was typed.
TEST(InputBox, EscCancelsAndDropsTheTypedText) {
  EXPECT_EQ(InputBoxDriver::Run(L"abc", VK_ESCAPE), std::nullopt);
}

// ---- "删除格式" -------------------------------------------------------------

TEST_F(WindowTest, DeleteTypesRemovesOnlyTheTickedOnes) {
  // *.a and <c> are ticked and go; only the unticked *.b remains, in the file and in the box.
  WriteIni("type.ini", {{"*.a", "y"}, {"*.b", "n"}, {"<c>", "y"}}, "ok");
  Start();
  Click(ui::kDeleteTypesButton);
  EXPECT_EQ(IniSections("type.ini"), std::vector<std::string>{"*.b"});
  ASSERT_EQ(window->model().ItemCount(), 1);
  EXPECT_EQ(window->model().ItemText(0), u"*.b");
}

// A write is detected through the last-write time: it is set into the past first, and any save
// would move it. The content is compared as well.
TEST_F(WindowTest, DeleteTypesWithNothingTickedWritesNothingAndKeepsTheSelection) {
  WriteIni("type.ini", {{"*.a", "n"}, {"*.b", "n"}}, "ok");
  Start();
  SendMessageW(Control(ui::kTypeBox), LB_SETCURSEL, 1, 0);
  // A time long past: any write would move it to now.
  const FILETIME old{0, 0x01C00000};
  {
    // FILE_WRITE_ATTRIBUTES is enough access for SetFileTime and does not touch the content.
    HANDLE ini = CreateFileA(PathOf("type.ini").c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(ini, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetFileTime(ini, nullptr, nullptr, &old));
    CloseHandle(ini);
  }
  const std::string content = ReadBytes("type.ini");
  Click(ui::kDeleteTypesButton);
  WIN32_FILE_ATTRIBUTE_DATA after{};
  GetFileAttributesExA(PathOf("type.ini").c_str(), GetFileExInfoStandard, &after);
  EXPECT_EQ(CompareFileTime(&old, &after.ftLastWriteTime), 0) << "type.ini was written";
  EXPECT_EQ(ReadBytes("type.ini"), content);
  EXPECT_EQ(ShownCurrentType(), 1);
  EXPECT_EQ(window->model().ItemCount(), 2);
}

// With no types there is nothing to delete, and type.ini is not even created.
TEST_F(WindowTest, DeleteTypesWithAnEmptyBoxDoesNothing) {
  Start();
  Click(ui::kDeleteTypesButton);
  EXPECT_FALSE(Exists("type.ini"));
}

// ---- Ticks in the type box -----------------------------------------------

class TypeTickTest : public WindowTest {
 protected:
  // The fixture starts with two unticked types and one ticked, escaped type. The window is shown
  // so real mouse input reaches the box.
  void SetUp() override {
    WindowTest::SetUp();
    WriteIni("type.ini", {{"*.a", "n"}, {"*.b", "n"}, {"<c>", "y"}}, "ok");
    Start();
    window->Show();
    box = Control(ui::kTypeBox);
  }
  // Presses and releases the left button at a point of an item, through the
  // system: in its tick box, or on its text.
  void ClickItem(int index, bool onTickBox) {
    // LB_GETITEMRECT gives the item's rectangle in client coordinates. The click lands 4 px in, on
    // the tick box, or 40 px in, on the text, at the vertical middle. The point is converted to
    // screen coordinates, and only the box must receive the press.
    RECT area;
    ASSERT_NE(SendMessageW(box, LB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&area)), LB_ERR);
    POINT at{onTickBox ? area.left + 4 : area.left + 40, (area.top + area.bottom) / 2};
    ClientToScreen(box, &at);
    EXPECT_EQ(MouseClick(at), std::vector<HWND>{box});
  }
  HWND box = nullptr;
};

// Ticking item 1 while item 0 is selected also moves the selection to it. Only *.b's section
// changes; *.a keeps "n".
TEST_F(TypeTickTest, ClickOnTheTickBoxOfAnotherItemStoresThatItem) {
  SendMessageW(box, LB_SETCURSEL, 0, 0);
  ClickItem(1, true);
  EXPECT_TRUE(window->model().ItemTicked(1));
  EXPECT_EQ(ShownCurrentType(), 1);
  EXPECT_EQ(IniValue("type.ini", "*.b", "ok"), "y");
  EXPECT_EQ(IniValue("type.ini", "*.a", "ok"), "n");
  ClickItem(2, true);
  EXPECT_FALSE(window->model().ItemTicked(2));
  EXPECT_EQ(IniValue("type.ini", "<c>", "ok"), "n") << "stored under the escaped name";
}

// A click on the text only moves the selection; the tick and type.ini stay as they were.
TEST_F(TypeTickTest, ClickOnTheTextSelectsWithoutTicking) {
  const auto before = ReadBytes("type.ini");
  ClickItem(1, false);
  EXPECT_EQ(ShownCurrentType(), 1);
  EXPECT_FALSE(window->model().ItemTicked(1));
  EXPECT_EQ(ReadBytes("type.ini"), before);
}

// LB_SETCURSEL also moves the caret, so space toggles item 1 and the selection stays on it.
TEST_F(TypeTickTest, SpaceTogglesTheFocusedItemAndKeepsTheSelection) {
  SendMessageW(box, LB_SETCURSEL, 1, 0);
  SetFocus(box);
  PressKey(VK_SPACE);
  EXPECT_TRUE(window->model().ItemTicked(1));
  EXPECT_EQ(ShownCurrentType(), 1);
  EXPECT_EQ(IniValue("type.ini", "*.b", "ok"), "y");
}

// With no selection (-1), space acts on the caret item, which is moved to 2 here. It toggles <c>
// from "y" to "n" and leaves *.a alone.
TEST_F(TypeTickTest, SpaceWithNoSelectionStoresTheToggledItem) {
  ASSERT_EQ(ShownCurrentType(), -1);
  SetFocus(box);
  SendMessageW(box, LB_SETCARETINDEX, 2, FALSE);
  PressKey(VK_SPACE);
  EXPECT_FALSE(window->model().ItemTicked(2));
  EXPECT_EQ(IniValue("type.ini", "<c>", "ok"), "n");
  EXPECT_EQ(IniValue("type.ini", "*.a", "ok"), "n");
}

// ---- Option boxes ----------------------------------------------------------

struct OptionCase {
  // The option's check box and its section in all.ini.
  ui::ControlId box;
  const char* section;
};

class OptionTest : public WindowTest, public ::testing::WithParamInterface<OptionCase> {};

// all.ini holds only that option's section; its value follows each click, "y" after the first and
// "n" after the second.
TEST_P(OptionTest, EachClickStoresTheTickAfterIt) {
  Start();
  Click(GetParam().box);
  EXPECT_EQ(IniSections("all.ini"), std::vector<std::string>{GetParam().section});
  EXPECT_EQ(IniValue("all.ini", GetParam().section, "ok"), "y");
  Click(GetParam().box);
  EXPECT_EQ(IniValue("all.ini", GetParam().section, "ok"), "n");
  EXPECT_FALSE(Ticked(GetParam().box));
}

INSTANTIATE_TEST_SUITE_P(Boxes, OptionTest,
                         ::testing::Values(OptionCase{ui::kAllTypesBox, "alltype"},
                                           OptionCase{ui::kSubfoldersBox, "alldir"},
                                           OptionCase{ui::kExactCaseBox, "daxiaoxie"}));

// ---- Text boxes -------------------------------------------------------------

struct TextBoxCase {
  TextBox box;
  ui::ControlId edit;
  ui::ControlId clearButton;
  const char* file;
};

class TextBoxTest : public WindowTest, public ::testing::WithParamInterface<TextBoxCase> {};

// After each key the whole box text is written again. Enter adds "\r\n", and 文 is stored as its
// code-page bytes, while the model holds it in UTF-16.
TEST_P(TextBoxTest, EachTypedCharacterRewritesTheWholeText) {
  Start();
  window->Show();
  SetFocus(Control(GetParam().edit));
  TypeChar(L'a');
  EXPECT_EQ(ReadBytes(GetParam().file), "a");
  PressKey(VK_RETURN);
  EXPECT_EQ(ReadBytes(GetParam().file), "a\r\n");
  TypeChar(L'文');
  EXPECT_EQ(ReadBytes(GetParam().file), "a\r\n\xce\xc4");
  EXPECT_EQ(window->model().Text(GetParam().box), u"a\r\n文");
}

// The second clear writes the empty file again even though the model is already empty. This
// overwrites the change made on disk in between.
TEST_P(TextBoxTest, ClearingTwiceRewritesAnEmptyFileEachTime) {
  WriteBytes(GetParam().file, "old");
  Start();
  Click(GetParam().clearButton);
  EXPECT_EQ(ReadBytes(GetParam().file), "");
  EXPECT_EQ(window->model().Text(GetParam().box), u"");
  WriteBytes(GetParam().file, "changed behind its back");
  Click(GetParam().clearButton);
  EXPECT_EQ(ReadBytes(GetParam().file), "");
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, TextBoxTest,
    ::testing::Values(TextBoxCase{TextBox::kFind, ui::kFindBox, ui::kClearFindButton, "tip1.txt"},
                      TextBoxCase{TextBox::kReplace, ui::kReplaceBox, ui::kClearReplaceButton, "tip2.txt"},
                      TextBoxCase{TextBox::kHead, ui::kHeadBox, ui::kClearHeadButton, "tip3.txt"},
                      TextBoxCase{TextBox::kTail, ui::kTailBox, ui::kClearTailButton, "tip4.txt"}));

// Setting a box from the code, then pumping the messages, saves its store exactly once.
TEST_F(WindowTest, SettingABoxFromTheProgramSavesItOnce) {
  Start();
  // Each save of a store ends in a swap onto it or a cut of it in place.
  int saves = 0;
  // A save is counted when a rename lands on a path ending in tip2.txt, or when such a file is cut
  // in place. The last 8 characters are compared case-insensitively.
  win::faults::SetRecorder([&](const win::faults::Event& e) {
    const std::wstring& onto = e.kind == win::faults::Event::Kind::kRename ? e.to : e.path;
    const bool tip = onto.size() >= 8 && lstrcmpiW(onto.c_str() + onto.size() - 8, L"tip2.txt") == 0;
    if (tip && (e.kind == win::faults::Event::Kind::kRename || e.kind == win::faults::Event::Kind::kCut)) ++saves;
  });
  // A unit that stands for a code page byte goes back as that byte.
  window->commands().texts.Set(TextBox::kReplace, u"x" + std::u16string(1, text::ByteUnit(0x81)));
  // Pumping lets any posted or deferred save run before the count is read.
  window->PumpMessages();
  // The recorder is cleared before the checks so it no longer refers to saves.
  win::faults::SetRecorder({});
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(ReadBytes("tip2.txt"), "x\x81");
  // Setting the replace box must leave the find box's file empty.
  EXPECT_EQ(ReadBytes("tip1.txt"), "") << "only its own file";
}

}  // namespace
}  // namespace ui_test
