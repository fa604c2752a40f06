// A main window created in the test process over a private store folder,
// with the desktop scripted.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <ole2.h>
#include <shlobj.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_files.h"
#include "ui/program/program.h"
#include "ui/view/main_window.h"
#include "ui/view/platform.h"
#include "win/file_change.h"
#include "win/handles.h"

namespace ui_test {

struct NotifyCall {
  DWORD message;
  UINT id;
  UINT flags;
  UINT callback;
  std::wstring tip;
  HWND window;
  std::wstring infoTitle;
  std::wstring info;
  HICON icon;
};

struct MessageCall {
  HWND owner;
  std::wstring caption;
  std::wstring text;
};

struct MenuCall {
  std::vector<std::wstring> items;
  UINT flags;
  POINT at;
  HWND owner;
  HWND foreground;  // the foreground window while the menu is open
};

struct AskCall {
  std::wstring caption;
  std::wstring prompt;
  text::WideText preset;
};

class ScriptedPlatform final : public ui::Platform {
 public:
  std::optional<text::WideText> ChooseFile(HWND owner, const text::WideText& path) override {
    fileDialogPresets.push_back(path);
    if (systemFileDialog) return system.ChooseFile(owner, path);
    return Next(chosenFiles);
  }
  text::WideText ChooseFolder() override {
    ++folderBrowsed;
    auto next = Next(chosenFolders);
    return next ? *next : text::WideText();
  }
  std::optional<text::WideText> AskText(HWND, std::wstring_view caption, std::wstring_view prompt,
                                        std::u16string_view preset) override {
    asked.push_back({std::wstring(caption), std::wstring(prompt), text::WideText(preset)});
    return Next(answers);
  }
  POINT CursorPos() override { return cursor; }
  UINT PopUpMenu(HMENU menu, UINT flags, POINT at, HWND owner) override;
  void StartProcess(const std::wstring& application, const std::wstring& commandLine) override {
    started.emplace_back(application, commandLine);
    if (systemProcesses) system.StartProcess(application, commandLine);
  }
  bool NotifyIcon(DWORD message, NOTIFYICONDATAW& data) override {
    notified.push_back({message, data.uID, data.uFlags, data.uCallbackMessage, data.szTip, data.hWnd,
                        data.szInfoTitle, data.szInfo, data.hIcon});
    return true;
  }
  void ShowMessage(HWND owner, std::wstring_view caption, std::wstring_view text) override {
    messages.push_back({owner, std::wstring(caption), std::wstring(text)});
  }
  void EndProgram(UINT exitCode) override { exitCodes.push_back(exitCode); }
  // Each look at the clock moves it on by `tick` milliseconds.
  std::uint64_t Milliseconds() override { return clock += tick; }

  template <typename T>
  static std::optional<T> Next(std::deque<std::optional<T>>& queue) {
    if (queue.empty()) return std::nullopt;
    auto next = queue.front();
    queue.pop_front();
    return next;
  }

  // The platform's own open-file dialog and process start in place of the
  // scripted ones, for the tests that drive the real thing.
  bool systemFileDialog = false;
  bool systemProcesses = false;
  ui::SystemPlatform system;
  std::deque<std::optional<text::WideText>> chosenFiles;
  std::vector<text::WideText> fileDialogPresets;
  std::deque<std::optional<text::WideText>> chosenFolders;
  int folderBrowsed = 0;
  std::deque<std::optional<text::WideText>> answers;
  std::vector<AskCall> asked;
  POINT cursor{300, 200};
  std::deque<std::optional<UINT>> menuChoices;
  std::vector<MenuCall> menus;
  std::vector<std::pair<std::wstring, std::wstring>> started;
  std::vector<NotifyCall> notified;
  std::vector<MessageCall> messages;
  std::vector<UINT> exitCodes;
  std::uint64_t clock = 0, tick = 0;
};

// Keys held while another is pressed.
enum Modifier : unsigned { kCtrl = 1, kShift = 2, kAlt = 4 };

struct LayoutPlace {
  ui::ControlId id;
  bool inFrame;
  int clientX, clientY, width, height;
  const wchar_t* caption;  // nullptr: not checked
};

// The layout table at 96 dots per inch, as places in the window's client area.
inline constexpr LayoutPlace kLayoutPlaces[] = {
    {ui::kFileListLabel, true, 12, 2, 48, 24, L"文件列表"},
    {ui::kFileList, true, 70, 5, 462, 203, nullptr},
    {ui::kAddFilesButton, true, 546, 10, 62, 24, L"添加文件"},
    {ui::kTickAllButton, true, 546, 50, 62, 24, L"全选列表"},
    {ui::kUpArrow, true, 530, 58, 14, 16, nullptr},
    {ui::kInvertTicksButton, true, 546, 90, 62, 24, L"反选列表"},
    {ui::kDownArrow, true, 533, 122, 16, 16, nullptr},
    {ui::kDeleteTickedButton, true, 546, 130, 62, 24, L"删除选中"},
    {ui::kClearListButton, true, 546, 170, 62, 24, L"清空列表"},
    {ui::kTypeLabel, true, 11, 210, 48, 24, L"文件格式"},
    {ui::kTypeBox, true, 69, 210, 467, 64, nullptr},
    {ui::kAddTypeButton, true, 546, 210, 62, 24, L"添加格式"},
    {ui::kAllTypesBox, true, 11, 245, 45, 17, L"*.*"},
    {ui::kDeleteTypesButton, true, 546, 252, 62, 24, L"删除格式"},
    {ui::kFindLabel, true, 14, 280, 48, 24, L"查找内容"},
    {ui::kFindBox, true, 69, 280, 467, 64, nullptr},
    {ui::kClearFindButton, true, 546, 305, 62, 24, L"清空内容"},
    {ui::kReplaceLabel, true, 13, 349, 48, 24, L"替换内容"},
    {ui::kReplaceBox, true, 68, 350, 467, 64, nullptr},
    {ui::kClearReplaceButton, false, 546, 373, 62, 24, L"清空内容"},
    {ui::kHeadLabel, true, 10, 424, 49, 11, L"首-添加"},
    {ui::kHeadBox, true, 69, 420, 467, 64, nullptr},
    {ui::kClearHeadButton, false, 546, 441, 62, 24, L"清空内容"},
    {ui::kTailLabel, true, 13, 487, 48, 24, L"尾-添加"},
    {ui::kTailBox, true, 68, 492, 467, 64, nullptr},
    {ui::kClearTailButton, true, 546, 510, 62, 24, L"清空内容"},
    {ui::kExactCaseBox, true, 139, 567, 80, 24, L"区分大小写"},
    {ui::kSubfoldersBox, true, 223, 567, 96, 24, L"包含子文件夹"},
    {ui::kReplaceButton, true, 320, 567, 62, 24, L" 开始替换"},
    {ui::kAddButton, true, 436, 567, 62, 24, L" 开始添加"},
    {ui::kExitButton, true, 546, 567, 62, 24, L"退出程序"},
    {ui::kCreditLabel, false, 211, 606, 384, 18, nullptr},
    {ui::kGroupFrame, false, 2, -14, 622, 614, nullptr},
};

// A length of the 96-dpi table at another scale, by the tests' own rounding
// (halves up), not the program's.
constexpr int At(int at96, int dpi) {
  const int raised = at96 * dpi + 48;  // then rounded down, below zero too
  return raised >= 0 ? raised / 96 : -((95 - raised) / 96);
}

// Checks that a control of `main` stands at its table place scaled to
// `dpi`, within `slack` pixels, inside the client area (the frame's top edge
// is meant to be above it).
void ExpectAtPlace(HWND main, HWND control, const LayoutPlace& place, int dpi, int slack = 0);

// Whether the control shows text in the window's font (the frame and the
// arrows show none).
constexpr bool ShowsText(ui::ControlId id) {
  return id != ui::kGroupFrame && id != ui::kUpArrow && id != ui::kDownArrow;
}

// Every control that a press of the mouse is meant for: the focusable ones
// and the two arrows.
inline constexpr ui::ControlId kClickable[] = {
    ui::kFileList,   ui::kAddFilesButton,  ui::kTickAllButton,      ui::kUpArrow,     ui::kInvertTicksButton,
    ui::kDownArrow,   ui::kDeleteTickedButton,      ui::kClearListButton,       ui::kTypeBox,      ui::kAddTypeButton,
    ui::kAllTypesBox, ui::kDeleteTypesButton,      ui::kFindBox,       ui::kClearFindButton,      ui::kReplaceBox,
    ui::kClearReplaceButton,    ui::kHeadBox,       ui::kClearHeadButton,       ui::kTailBox,      ui::kClearTailButton,
    ui::kExactCaseBox, ui::kSubfoldersBox, ui::kReplaceButton, ui::kAddButton,  ui::kExitButton};

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Creates the window over the folder as it stands now.
  void Start();
  std::string PathOf(std::string_view name) const;
  // The bytes of a file in the store folder ("<missing>" when there is none).
  void WriteBytes(std::string_view name, std::string_view bytes) const;
  std::string ReadBytes(std::string_view name) const;
  bool Exists(std::string_view name) const;
  // An ini file of sections, each with one key and value.
  void WriteIni(std::string_view name,
                const std::vector<std::pair<std::string, std::string>>& sections,
                std::string_view key) const;
  std::string IniValue(std::string_view name, std::string_view section, std::string_view key) const;
  std::vector<std::string> IniSections(std::string_view name) const;

  HWND Control(ui::ControlId id) const { return window->control(id); }
  void Click(ui::ControlId id) const { SendMessageW(Control(id), BM_CLICK, 0, 0); }

  // Input as a user makes it. A key goes to the control that holds the focus
  // as a posted key press and release, and through the program's own message
  // pump; the modifiers are held in the thread's key state meanwhile.
  void PressKey(WPARAM key, unsigned modifiers = 0);
  void TypeChar(wchar_t c);
  // Mouse input through the system (SendInput): the pointer moves to a screen
  // point and the button goes down and up there `clicks` times; the system
  // routes it to the window on top at that point. Answers the windows that
  // the presses reached, once the last release has been handled.
  enum class Button { kLeft, kRight };
  std::vector<HWND> MouseClick(POINT screen, Button button = Button::kLeft, int clicks = 1);
  // One notch of the mouse wheel over a screen point; answers whether it arrived.
  bool MouseWheel(POINT screen);
  // Handles waiting messages through the program's pump until `done` holds
  // or two seconds have passed.
  template <typename Done>
  bool PumpUntil(Done done) {
    const DWORD start = GetTickCount();
    for (;;) {
      window->PumpMessages();
      if (done()) return true;
      if (GetTickCount() - start > 2000) return false;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
  }
  // What the controls themselves show: the rows' paths, in the code page
  // (the tests' own names all fit it), a text box's text, the type box's
  // texts and the ticks drawn in it (none for an item scrolled out of view).
  std::vector<std::string> ShownPaths() const;
  text::WideText ShownText(ui::ControlId box) const;
  std::vector<text::WideText> ShownTypes() const;
  std::vector<std::optional<bool>> ShownTypeTicks() const;
  // The selection and the ticks as the controls show them.
  int ShownCurrentRow() const {
    return static_cast<int>(SendMessageW(Control(ui::kFileList), LVM_GETNEXTITEM,
                                         static_cast<WPARAM>(-1), LVNI_SELECTED));
  }
  int ShownCurrentType() const {
    return static_cast<int>(SendMessageW(Control(ui::kTypeBox), LB_GETCURSEL, 0, 0));
  }
  bool Ticked(ui::ControlId checkBox) const {
    return SendMessageW(Control(checkBox), BM_GETCHECK, 0, 0) == BST_CHECKED;
  }
  std::vector<bool> Ticks() const;

  std::unique_ptr<win::OleSession> ole;  // the drop target needs OLE
  std::unique_ptr<test_files::ScratchFolder> folder;
  text::WideText directory;  // the folder as the stores take it
  win::WriteSetup writeSetup;  // how the runs of the window started next put changes in
  ScriptedPlatform platform;
  std::unique_ptr<ui::Program> program;
  ui::MainWindow* window = nullptr;  // the program's
};

// The centre of a window on the screen.
POINT CentreOf(HWND window);
// The height of a font's characters on a window, without the space above them.
int EmHeight(HWND window, HFONT font);

// Records WM_SHOWWINDOW sent to one window while it lives.
class ShowRecorder {
 public:
  explicit ShowRecorder(HWND window);
  ~ShowRecorder();
  std::vector<bool> shows;  // true: shown, false: hidden

 private:
  static LRESULT CALLBACK Hook(int code, WPARAM w, LPARAM l);
  HWND window_;
  HHOOK hook_;
};

// A data object holding a CF_HDROP list as the shell hands it over: wide
// paths, each ended by a NUL, and one NUL more.
class FileListData final : public IDataObject {
 public:
  explicit FileListData(const std::vector<text::WideText>& paths);
  ~FileListData();
  FileListData(const FileListData&) = delete;
  FileListData& operator=(const FileListData&) = delete;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override;
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override;
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
    out->ptd = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }

 private:
  HGLOBAL block_;
};

// Drops `paths` on the drop target that OLE keeps for the file list, as the
// shell drops them; false where this OLE keeps no target to find.
bool DropOnFileList(HWND fileList, const std::vector<text::WideText>& paths);

}  // namespace ui_test
