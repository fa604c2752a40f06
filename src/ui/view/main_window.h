// The program's one window, as a view: it creates the controls from the
// layout table (window_layout.cpp), turns their messages into the commands of
// ui/commands/, and draws the model as its observer (window_view.cpp). Its
// life from creation to the message loop is in window_life.cpp.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <memory>

#include "text/ansi_text.h"
#include "ui/commands/commands.h"
#include "ui/model/window_model.h"
#include "ui/view/desktop.h"
#include "ui/view/display_scale.h"
#include "ui/view/drop_target.h"
#include "ui/view/platform.h"

namespace ui {

// Control identifiers; the comment gives the control's design name and its
// caption (the layout table names them too).
enum ControlId : int {
  kFileListLabel = 1001,  // 标签1 "文件列表"
  kFileList,              // 超级列表框1
  kAddFilesButton,        // 按钮_浏览 "添加文件"
  kTickAllButton,         // 按钮10 "全选列表"
  kUpArrow,               // 图片框1
  kInvertTicksButton,     // 按钮13 "反选列表"
  kDownArrow,             // 图片框2
  kDeleteTickedButton,    // 按钮12 "删除选中"
  kClearListButton,       // 按钮2 "清空列表"
  kTypeLabel,             // 标签4 "文件格式"
  kTypeBox,               // 选择列表框1
  kAddTypeButton,         // 按钮7 "添加格式"
  kAllTypesBox,           // 选择框所有类型 "*.*"
  kDeleteTypesButton,     // 按钮8 "删除格式"
  kFindLabel,             // 标签2 "查找内容"
  kFindBox,               // 编辑框_查找
  kClearFindButton,       // 按钮1 "清空内容"
  kReplaceLabel,          // 标签3 "替换内容"
  kReplaceBox,            // 编辑框_替换
  kClearReplaceButton,    // 按钮4 "清空内容"
  kHeadLabel,             // 标签5 "首-添加"
  kHeadBox,               // 编辑框_首
  kClearHeadButton,       // 按钮5 "清空内容"
  kTailLabel,             // 标签6 "尾-添加"
  kTailBox,               // 编辑框_尾
  kClearTailButton,       // 按钮3 "清空内容"
  kExactCaseBox,          // 选择框_区分 "区分大小写"
  kSubfoldersBox,         // 选择框_子目录 "包含子文件夹"
  kReplaceButton,         // 按钮_执行替换 " 开始替换"
  kAddButton,             // 按钮_执行添加 " 开始添加"
  kExitButton,            // 按钮6 "退出程序"
  kCreditLabel,           // 标签7, the credit line
  kGroupFrame,            // 分组框2
};

// Each text box with its edit control and its "清空内容" button.
struct TextBoxControls {
  TextBox box;
  ControlId edit;
  ControlId clear;
};
inline constexpr TextBoxControls kTextBoxControls[] = {
    {TextBox::kFind, kFindBox, kClearFindButton},
    {TextBox::kReplace, kReplaceBox, kClearReplaceButton},
    {TextBox::kHead, kHeadBox, kClearHeadButton},
    {TextBox::kTail, kTailBox, kClearTailButton},
};

// Each option with its check box.
struct OptionControl {
  Option option;
  ControlId check;
};
inline constexpr OptionControl kOptionControls[] = {
    {Option::kAllTypes, kAllTypesBox},
    {Option::kSubfolders, kSubfoldersBox},
    {Option::kExactCase, kExactCaseBox},
};

inline constexpr int kWindowWidth = 638;
inline constexpr int kWindowHeight = 679;  // both at 96 dots per inch

class MainWindow final : private ModelObserver {
 public:
  // Shows `model` and hands the user's input to `commands`; `desktop` is the
  // one the commands use, attached to this window when it is made.
  MainWindow(WindowModel& model, Commands& commands, WindowDesktop& desktop);
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Creates the window and its controls and starts the program's life; the
  // window is not shown yet.
  bool Create();
  void Show();
  int RunMessageLoop();
  // Handles every waiting message, up to an empty queue or a quit.
  void PumpMessages();
  HWND handle() const { return window_; }
  HWND control(ControlId id) const;
  WindowModel& model() { return model_; }
  Commands& commands() { return commands_; }

 private:
  static LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM w, LPARAM l);
  static LRESULT CALLBACK FrameProc(HWND frame, UINT message, WPARAM w, LPARAM l);
  static LRESULT CALLBACK PictureProc(HWND picture, UINT message, WPARAM w, LPARAM l);
  template <bool (MainWindow::*Handler)(HWND, UINT, WPARAM, LPARAM, LRESULT&)>
  static LRESULT CALLBACK Subclassed(HWND control, UINT message, WPARAM w, LPARAM l,
                                     UINT_PTR id, DWORD_PTR self);
  static bool RegisterClasses();

  // Life (window_life.cpp).
  LRESULT HandleMessage(UINT message, WPARAM w, LPARAM l);
  // Hands one queued message on: Tab moves the focus, the dialog keys work
  // as in a dialog box, the rest goes to its window.
  void Dispatch(MSG& message);
  bool TabPressed(const MSG& message);
  void OnActivate(bool active);
  void OnTrayEvent(LPARAM mouseMessage);

  // Controls and their messages (window_layout.cpp).
  void CreateControls();
  // Places, sizes, fonts and images at the window's scale (dpi_).
  void ApplyScale();
  // The window's outer size at a scale: its client area scaled, in the
  // frame the system draws at that scale.
  SIZE OuterSizeAt(int dpi) const;
  void Command(int id, int notification);
  LRESULT Notify(NMHDR& header);
  // The user's choice of row and type, as the controls hold it, for the
  // commands to read.
  void NoteSelections();
  // A subclassed control's messages: true when answered with `result`.
  bool TypeBoxMessage(HWND box, UINT message, WPARAM w, LPARAM l, LRESULT& result);
  bool FileListMessage(HWND list, UINT message, WPARAM w, LPARAM l, LRESULT& result);
  void TypeBoxMouseDown(LPARAM at);
  void TypeBoxSpace();
  void FileListMouseDown(LPARAM at);
  void FileListSpace();
  bool OnTickBox(POINT at) const;

  // Drawing the model (window_view.cpp).
  void RowsCleared() override;
  void RowCountChanged() override;
  void RowChanged(int row) override;
  void CurrentRowSet(int row) override;
  void TypesCleared() override;
  void TypeInserted(int index) override;
  void TypeChanged(int index) override;
  void OptionChanged(Option option) override;
  void TextChanged(TextBox box) override;
  void UnchangedChanged() override;
  void RecoveredChanged() override;
  void UndoOfferChanged() override;
  void DrawTypeItem(const DRAWITEMSTRUCT& item);
  void FileListDisplayInfo(NMLVDISPINFOW& info) const;
  int FindFileListRow(const NMLVFINDITEMW& find) const;

  WindowModel& model_;
  Commands& commands_;
  WindowDesktop& desktop_;

  HWND window_ = nullptr;
  HWND frame_ = nullptr;
  int dpi_ = kLayoutDpi;
  std::unique_ptr<ScaledFont> font_;
  win::UniqueIcon upArrow_;
  win::UniqueIcon downArrow_;
  UINT taskbarCreatedMessage_ = 0;
  std::unique_ptr<DropRegistration> dropRegistration_;
  int typeItemHeight_ = 0;
  // A text box's own edit is in the model already; one the program makes is
  // drawn into the box without being reported back.
  bool readingEdit_ = false;
  bool settingText_ = false;
  HWND lastFocus_ = nullptr;  // the control to get the focus back on activation
};

}  // namespace ui
