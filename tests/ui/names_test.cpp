// Files whose names the code page cannot hold, through every way a file
// enters the list: the rows show the real name, set.ini keeps it (in UTF-8
// where the code page cannot), and the runs change that file and no other.
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "text/encoding.h"
#include "text/names.h"
#include "ui_fixture.h"
#include "win/code_page.h"

namespace ui_test {
namespace {

using ui::TextBox;


// set.ini's bytes for these paths, listed in this order: the code page's
// bytes where every path fits it, else UTF-8 after a byte-order mark.
std::string ExpectedSetIni(const std::vector<text::WideText>& paths) {
  text::WideText content;
  for (const text::WideText& path : paths)
    content += u"[" + text::EscapeSectionName(path) + u"]\r\n" + win::FromCodePage(test_files::kStateKey) + u"=\r\n";
  if (auto bytes = win::ToCodePage(content)) return *bytes;
  return "\xEF\xBB\xBF" + *text::ToUtf8(content);
}

struct Name {
  const char* what;
  std::u16string name;
  std::u16string twin;  // a file beside it that the run must not touch, or none
};

const std::vector<Name>& Names() {
  static const std::vector<Name> names = {
      {"Korean", u"한국어.txt", u""},
      {"an emoji", u"e\U0001F600.txt", u""},
      {"the yen sign", u"price¥.txt", u"price￥.txt"},  // ￥ is ¥'s look-alike in the code page
      {"an ideographic space at the end", u"tail.txt\u3000", u"tail.txt"},
      {"Chinese", u"中文.txt", u""},
  };
  return names;
}

// The ways a file enters the list.
enum class Way { kAddFile, kAddFolder, kScanWithSubfolders, kDropFile, kDropFolder };
constexpr Way kWays[] = {Way::kAddFile, Way::kAddFolder, Way::kScanWithSubfolders, Way::kDropFile,
                         Way::kDropFolder};
const char* WayName(Way way) {
  constexpr const char* names[] = {"添加文件", "添加文件夹", "添加文件夹 with subfolders",
                                   "a dropped file", "a dropped folder"};
  return names[static_cast<int>(way)];
}

class NamesTest : public WindowTest {
 protected:
  void ClickButton(ui::ControlId id) {
    MouseClick(CentreOf(Control(id)));
    PumpUntil([&] { return IsWindowVisible(window->handle()) != FALSE; });
  }
  std::wstring ShownRow(int row, int column) {
    wchar_t shown[MAX_PATH * 2] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = shown;
    item.cchTextMax = MAX_PATH * 2;
    SendMessageW(Control(ui::kFileList), LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
    return shown;
  }
  // Adds the file at `path`, alone in `folder` below `parent`, as the way
  // does.
  void AddThrough(Way way, const text::WideText& parent, const text::WideText& folder,
                  const text::WideText& path) {
    switch (way) {
      case Way::kAddFile:
        platform.chosenFiles.push_back(path);
        platform.menuChoices.push_back(ui::kMenuAddFile);
        break;
      case Way::kAddFolder:
        platform.chosenFolders.push_back(folder);
        platform.menuChoices.push_back(ui::kMenuAddFolder);
        break;
      case Way::kScanWithSubfolders:
        window->commands().types.OptionClicked(ui::Option::kSubfolders, true);
        platform.chosenFolders.push_back(parent);
        platform.menuChoices.push_back(ui::kMenuAddFolder);
        break;
      case Way::kDropFile:
        ASSERT_TRUE(DropOnFileList(Control(ui::kFileList), {path}));
        return;
      case Way::kDropFolder:
        ASSERT_TRUE(DropOnFileList(Control(ui::kFileList), {folder}));
        return;
    }
    window->commands().files.Browse();
  }
  void ExpectListedAlone(const text::WideText& path) {
    ASSERT_EQ(window->model().RowCount(), 1);
    EXPECT_EQ(window->model().RowPath(0), path);
    EXPECT_EQ(ShownRow(0, 1), win::Wide(path));
    EXPECT_EQ(ReadBytes("set.ini"), ExpectedSetIni({path}));
  }
};

// Each name through each way in, then a restart, a replace and an add: the
// row, set.ini and the file hold the real name, and the twin stays as it was.
TEST_F(NamesTest, EveryWayInKeepsTheRealName) {
  for (const Name& name : Names()) {
    for (const Way way : kWays) {
      SCOPED_TRACE(std::string(name.what) + " through " + WayName(way));
      test_files::ScratchFolder files;
      const text::WideText parent = files.File(u"parent");
      const text::WideText folder = parent + u"\\one";
      const text::WideText path = folder + u"\\" + name.name;
      ASSERT_TRUE(CreateDirectoryW(win::Wide(parent).c_str(), nullptr));
      ASSERT_TRUE(CreateDirectoryW(win::Wide(folder).c_str(), nullptr));
      test_files::WriteBytes(path, "foo");
      const text::WideText twin = name.twin.empty() ? text::WideText() : folder + u"\\" + name.twin;

      program.reset();
      WriteBytes("set.ini", "");
      WriteIni("type.ini", {{"*.txt", "y"}}, "ok");
      Start();
      window->Show();
      AddThrough(way, parent, folder, path);
      ExpectListedAlone(path);
      // The twin comes only now, so that no folder scan lists it.
      if (!twin.empty()) test_files::WriteBytes(twin, "foo");

      // Kept through a restart, and run on as listed.
      program.reset();
      Start();
      window->Show();
      ExpectListedAlone(path);
      window->commands().texts.Set(TextBox::kFind, u"foo");
      window->commands().texts.Set(TextBox::kReplace, u"bar");
      window->commands().texts.Set(TextBox::kHead, u"H");
      window->commands().texts.Set(TextBox::kTail, u"T");
      ClickButton(ui::kReplaceButton);
      EXPECT_EQ(test_files::ReadBytes(path), "bar");
      ClickButton(ui::kAddButton);
      EXPECT_EQ(test_files::ReadBytes(path), "HbarT");
      EXPECT_TRUE(window->model().unchanged().empty());
      if (!twin.empty()) EXPECT_EQ(test_files::ReadBytes(twin), "foo") << "another file changed";
    }
  }
}

// Two names that the file system takes for one file are one row, so that
// no file gets its head twice.
TEST_F(NamesTest, NamesOfOneFileAreOneRow) {
  test_files::ScratchFolder files;
  WriteIni("type.ini", {{"*.txt", "y"}}, "ok");
  Start();
  window->Show();
  for (const auto& [first, second] : {std::pair{u"ä.txt", u"Ä.txt"}, std::pair{u"한A.txt", u"한a.txt"},
                                      std::pair{u"Ａ.txt", u"ａ.txt"}}) {
    SCOPED_TRACE(win::ToCodePage(first).value_or("(outside the code page)"));
    test_files::WriteBytes(files.File(first), "x");
    window->commands().files.Clear();
    for (const char16_t* each : {first, second}) {
      platform.chosenFiles.push_back(files.File(each));
      platform.menuChoices.push_back(ui::kMenuAddFile);
      window->commands().files.Browse();
    }
    ASSERT_EQ(window->model().RowCount(), 1);
    EXPECT_EQ(window->model().RowPath(0), files.File(first));
    window->commands().texts.Set(TextBox::kHead, u"H");
    ClickButton(ui::kAddButton);
    EXPECT_EQ(test_files::ReadBytes(files.File(first)), "Hx");
  }
}

// An old set.ini in the code page is read in the code page, even where its
// bytes are valid UTF-8: 浣犲ソ.txt stays that file, and 你好.txt beside it,
// whose UTF-8 name has those bytes, is another.
TEST_F(NamesTest, AnOldListInTheCodePageNamesTheSameFiles) {
  test_files::ScratchFolder files;
  const text::WideText listed = files.File(u"浣犲ソ.txt"), other = files.File(u"你好.txt");
  test_files::WriteBytes(listed, "foo");
  test_files::WriteBytes(other, "foo");
  const std::string bytes = *win::ToCodePage(u"[" + listed + u"]\r\n状态=\r\n");
  WriteBytes("set.ini", bytes);
  Start();
  window->Show();
  ASSERT_EQ(window->model().RowCount(), 1);
  EXPECT_EQ(window->model().RowPath(0), listed);
  window->commands().texts.Set(TextBox::kFind, u"foo");
  window->commands().texts.Set(TextBox::kReplace, u"bar");
  ClickButton(ui::kReplaceButton);
  EXPECT_EQ(test_files::ReadBytes(listed), "bar");
  EXPECT_EQ(test_files::ReadBytes(other), "foo");
  EXPECT_EQ(ReadBytes("set.ini"), bytes) << "the list is not rewritten by a run";
}

// set.ini and type.ini take the UTF-8 form exactly while they hold a name the
// code page cannot, and the code page's bytes again when they no longer do.
TEST_F(NamesTest, TheListsChangeFormWithWhatTheyHold) {
  test_files::ScratchFolder files;
  const text::WideText korean = files.File(u"한국어.txt"), chinese = files.File(u"中文.txt");
  for (const auto& path : {korean, chinese}) test_files::WriteBytes(path, "x");
  WriteIni("type.ini", {{"*.txt", "y"}}, "ok");
  Start();
  window->Show();
  const auto add = [&](const text::WideText& path) {
    platform.chosenFiles.push_back(path);
    platform.menuChoices.push_back(ui::kMenuAddFile);
    window->commands().files.Browse();
  };
  add(korean);
  EXPECT_EQ(ReadBytes("set.ini").rfind("\xEF\xBB\xBF", 0), 0u);
  add(chinese);
  EXPECT_EQ(ReadBytes("set.ini"), ExpectedSetIni({korean, chinese}));
  window->model().SetRowTicked(0, true);
  ClickButton(ui::kDeleteTickedButton);
  EXPECT_EQ(ReadBytes("set.ini"), *win::ToCodePage(u"[" + chinese + u"]\r\n状态=\r\n"));
  ClickButton(ui::kClearListButton);
  EXPECT_EQ(ReadBytes("set.ini"), "");

  // A type of the same kind, and its tick, through a reload.
  platform.answers.push_back(u"*.한");
  ClickButton(ui::kAddTypeButton);
  ASSERT_EQ(window->model().ItemCount(), 2);
  EXPECT_EQ(window->model().ItemText(1), u"*.한");
  window->commands().types.ToggleTick(1);
  EXPECT_EQ(ReadBytes("type.ini"), "\xEF\xBB\xBF[*.txt]\r\nok=y\r\n[*.\xED\x95\x9C]\r\nok=y\r\n");
  program.reset();
  Start();
  ASSERT_EQ(window->model().ItemCount(), 2);
  EXPECT_EQ(window->model().ItemText(1), u"*.한");
  EXPECT_TRUE(window->model().ItemTicked(1));
}

// Paths past 260 characters, holding a name outside the code page, come in
// through a folder scan and a drop, and the run changes them.
TEST_F(NamesTest, PathsPastTheOldLimitComeInAndAreChanged) {
  test_files::ScratchFolder files;
  text::WideText deep = files.File(u"d");
  ASSERT_TRUE(CreateDirectoryW(win::Wide(deep).c_str(), nullptr));
  while (deep.size() < 300) {
    deep += u"\\" + text::WideText(60, u'd');
    ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + win::Wide(deep)).c_str(), nullptr));
  }
  const text::WideText path = deep + u"\\한국어.txt";
  test_files::WriteBytes(path, "foo");
  ASSERT_GT(path.size(), 260u);
  // Where the platform does not tell the final name of so long a path (this
  // compatibility layer), the change goes in place, through the journal.
  test_files::ScratchFolder journal;
  writeSetup.journalFolder = win::Wide(journal.File(u"journal"));
  WriteIni("type.ini", {{"*.txt", "y"}}, "ok");
  Start();
  window->Show();
  window->commands().texts.Set(TextBox::kFind, u"foo");
  window->commands().texts.Set(TextBox::kReplace, u"bar");
  platform.chosenFolders.push_back(deep);
  platform.menuChoices.push_back(ui::kMenuAddFolder);
  window->commands().files.Browse();
  ExpectListedAlone(path);
  window->commands().files.Clear();
  ASSERT_TRUE(DropOnFileList(Control(ui::kFileList), {path}));
  ExpectListedAlone(path);
  ClickButton(ui::kReplaceButton);
  EXPECT_EQ(test_files::ReadBytes(path), "bar");
  EXPECT_TRUE(window->model().unchanged().empty())
      << "error " << (window->model().unchanged().empty() ? 0 : window->model().unchanged()[0].error);
}

// The platform's own open-file dialog, driven from a timer inside its modal
// loop as a user fills it: what its name box and folder box show is read,
// then a path is typed into the name box and the dialog confirmed.
struct FileDialogDriver {
  static inline std::wstring typed;
  static inline std::wstring shownName, shownFolder;

  static void CALLBACK Tick(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND dialog = FindWindowW(L"#32770", L"打开");
    if (dialog == nullptr) return;
    KillTimer(nullptr, timer);
    HWND name = GetDlgItem(dialog, 0x47C);   // the file name box
    HWND folder = GetDlgItem(dialog, 0x471);  // the folder it looks in
    wchar_t text[MAX_PATH] = {};
    GetWindowTextW(name, text, MAX_PATH);
    shownName = text;
    GetWindowTextW(folder, text, MAX_PATH);
    shownFolder = text;
    SetWindowTextW(name, typed.c_str());
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  }
  static void Choose(ui::Commands& commands, const text::WideText& path) {
    typed = win::Wide(path);
    shownName.clear();
    shownFolder.clear();
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, Tick);
    commands.files.AddFile();
    KillTimer(nullptr, timer);
  }
};

// The top-level window of the file manager that shows `folder`, if any.
HWND FileManagerShowing(const std::wstring& folder) {
  struct Search {
    const std::wstring* folder;
    HWND found;
  } search{&folder, nullptr};
  EnumWindows(
      [](HWND window, LPARAM l) -> BOOL {
        auto* s = reinterpret_cast<Search*>(l);
        wchar_t title[MAX_PATH] = {}, kind[64] = {};
        GetWindowTextW(window, title, MAX_PATH);
        GetClassNameW(window, kind, 64);
        if (IsWindowVisible(window) && std::wstring(kind) == L"ExplorerWClass" && title == *s->folder)
          s->found = window;
        return s->found == nullptr;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// With the platform's own dialog and process start: a Korean name chosen in
// the open-file dialog is listed, the dialog opens again in its folder with
// its name, and a double-click on its row opens the file manager on the
// folder of that very name.
TEST_F(NamesTest, TheRealDialogAndFileManagerTakeTheRealNames) {
  test_files::ScratchFolder files;
  const text::WideText folder = files.File(u"한국 폴더");
  ASSERT_TRUE(CreateDirectoryW(win::Wide(folder).c_str(), nullptr));
  const text::WideText first = folder + u"\\보고서.txt", second = folder + u"\\두번째 e😀.txt";
  for (const auto& path : {first, second}) test_files::WriteBytes(path, "x");
  WriteIni("type.ini", {{"*.txt", "y"}}, "ok");
  platform.systemFileDialog = true;
  platform.systemProcesses = true;
  Start();
  window->Show();

  FileDialogDriver::Choose(window->commands(), first);
  ASSERT_EQ(window->model().RowCount(), 1);
  EXPECT_EQ(window->model().RowPath(0), first);
  FileDialogDriver::Choose(window->commands(), second);
  EXPECT_EQ(FileDialogDriver::shownName, L"보고서.txt") << "the last file chosen";
  EXPECT_EQ(FileDialogDriver::shownFolder, L"한국 폴더");
  ASSERT_EQ(window->model().RowCount(), 2);
  EXPECT_EQ(window->model().RowPath(1), second);

  window->model().SetCurrentRow(1);
  window->commands().files.DoubleClicked();
  ASSERT_EQ(platform.started.size(), 1u);
  HWND shown = nullptr;
  PumpUntil([&] { return (shown = FileManagerShowing(L"한국 폴더")) != nullptr; });
  ASSERT_NE(shown, nullptr) << "no file manager on the folder";
  DWORD process = 0;
  GetWindowThreadProcessId(shown, &process);
  if (HANDLE manager = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, process)) {
    TerminateProcess(manager, 0);
    WaitForSingleObject(manager, 5000);
    CloseHandle(manager);
  }
}

}  // namespace
}  // namespace ui_test
