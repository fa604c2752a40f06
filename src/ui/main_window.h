// The program's one window: its controls, its commands and its life from the
// creation handler to the exit. The window procedure dispatches each event to
// a member named for what it does; the members are spread over
// window_layout.cpp (frame, controls, their faces and accessors),
// window_life.cpp (creation, closing, tray, exit, batch buttons),
// file_commands.cpp (the file list) and type_commands.cpp (types, options,
// texts).
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/batch_run.h"
#include "batch/collect.h"
#include "store/stores.h"
#include "store/views.h"
#include "text/ansi_text.h"
#include "ui/drop_target.h"
#include "ui/platform.h"
#include "win/file_change.h"
#include "win/handles.h"

namespace ui {

// Control identifiers. Each is the system's name of the control,
// transliterated; the comment gives the name and the caption.
enum ControlId : int {
  kLabel1 = 1001,   // 标签1 "文件列表"
  kFileList,        // 超级列表框1, the file list
  kBrowseButton,    // 按钮_浏览 "添加文件"
  kButton10,        // 按钮10 "全选列表"
  kPicture1,        // 图片框1, up arrow
  kButton13,        // 按钮13 "反选列表"
  kPicture2,        // 图片框2, down arrow
  kButton12,        // 按钮12 "删除选中"
  kButton2,         // 按钮2 "清空列表"
  kLabel4,          // 标签4 "文件格式"
  kTypeBox,         // 选择列表框1, the type box
  kButton7,         // 按钮7 "添加格式"
  kAllTypesBox,     // 选择框所有类型 "*.*"
  kButton8,         // 按钮8 "删除格式"
  kLabel2,          // 标签2 "查找内容"
  kFindBox,         // 编辑框_查找
  kButton1,         // 按钮1 "清空内容" (empties 编辑框_查找)
  kLabel3,          // 标签3 "替换内容"
  kReplaceBox,      // 编辑框_替换
  kButton4,         // 按钮4 "清空内容" (empties 编辑框_替换)
  kLabel5,          // 标签5 "首-添加"
  kHeadBox,         // 编辑框_首
  kButton5,         // 按钮5 "清空内容" (empties 编辑框_首)
  kLabel6,          // 标签6 "尾-添加"
  kTailBox,         // 编辑框_尾
  kButton3,         // 按钮3 "清空内容" (empties 编辑框_尾)
  kExactCaseBox,    // 选择框_区分 "区分大小写"
  kSubfoldersBox,   // 选择框_子目录 "包含子文件夹"
  kReplaceButton,   // 按钮_执行替换 " 开始替换"
  kAddButton,       // 按钮_执行添加 " 开始添加"
  kButton6,         // 按钮6 "退出程序"
  kLabel7,          // 标签7, the credit line
  kGroupFrame2,     // 分组框2
};

// Items of the pop-up menus "添加" and "托盘".
enum MenuCommand : UINT {
  kMenuAddFile = 2001,  // "添加文件"
  kMenuAddFolder,       // "添加文件夹"
  kMenuTrayTitle,       // "文本替换器Ostavel版"
  kMenuHide,            // "隐藏"
  kMenuShow,            // "显示"
  kMenuExit,            // "退出"
  kMenuUnchanged,       // "查看未修改的文件", while a run has left files unchanged
};

inline constexpr UINT kTrayCallbackMessage = 0x8064;
inline constexpr UINT kTrayIconId = 100;
inline constexpr int kWindowWidth = 638;
inline constexpr int kWindowHeight = 679;

// The four text boxes, in the order of their remembered-text files.
enum class TextBox { kFind, kReplace, kHead, kTail };

class MainWindow final : public store::FileListView,
                         public store::TypeBox,
                         public store::OptionBoxes,
                         public batch::CollectionControls,
                         public batch::FileSink {
 public:
  // `runDirectory` holds the stores; the real program passes
  // store::RunDirectory().
  // `writeSetup` says how the batch runs put their changes in.
  MainWindow(text::AnsiText runDirectory, Platform& platform, win::WriteSetup writeSetup = {});
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Creates the window and its controls and runs the creation handler; the
  // window is not shown yet.
  bool Create();
  void Show();
  int RunMessageLoop();
  HWND handle() const { return window_; }
  HWND control(ControlId id) const;

  // store::FileListView
  void DeleteAllRows() override;
  int AppendRow(std::string_view column0) override;
  int RowCount() const override;
  void SetRowText(int row, int column, std::string_view text) override;
  text::AnsiText RowText(int row, int column) const override;
  // store::TypeBox
  void DeleteAllItems() override;
  void InsertItem(int index, std::string_view text) override;
  int ItemCount() const override;
  text::AnsiText ItemText(int index) const override;
  bool ItemTicked(int index) const override;
  void SetItemTicked(int index, bool ticked) override;
  // store::OptionBoxes
  void SetOptionTicked(std::string_view section, bool ticked) override;
  // batch::CollectionControls
  int TypeCount() const override { return ItemCount(); }
  text::AnsiText TypeText(int index) const override { return ItemText(index); }
  bool TypeTicked(int index) const override { return ItemTicked(index); }
  bool AllTypesTicked() const override { return BoxTicked(kAllTypesBox); }
  bool SubfoldersTicked() const override { return BoxTicked(kSubfoldersBox); }
  void PumpMessages() override;
  // batch::FileSink
  // Gathers a scan's files and stores them in one write at each flush.
  void AddFile(std::string_view escapedPath) override;
  void Flush() override;

  // The state of the controls as the commands read and set it.
  bool BoxTicked(ControlId checkBox) const;
  text::AnsiText BoxText(TextBox box) const;
  // Sets a box's text and reports the change, as a user's edit does.
  void SetBoxText(TextBox box, std::string_view text);
  int CurrentRow() const;
  void SetCurrentRow(int row);
  bool RowTicked(int row) const;
  void SetRowTicked(int row, bool ticked);
  int CurrentTypeItem() const;

  // Handed the dropped paths: one path alone, or each followed by CR LF.
  void FilesDropped(const text::AnsiText& paths);
  // The file manager's command line that shows `path` selected.
  static std::string ExplorerCommandLine(std::string_view path);

 private:
  static LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM w, LPARAM l);
  static LRESULT CALLBACK FrameProc(HWND frame, UINT message, WPARAM w, LPARAM l);
  static LRESULT CALLBACK PictureProc(HWND picture, UINT message, WPARAM w, LPARAM l);
  static LRESULT CALLBACK TypeBoxProc(HWND box, UINT message, WPARAM w, LPARAM l,
                                      UINT_PTR id, DWORD_PTR self);
  static LRESULT CALLBACK FileListProc(HWND list, UINT message, WPARAM w, LPARAM l,
                                       UINT_PTR id, DWORD_PTR self);
  LRESULT HandleMessage(UINT message, WPARAM w, LPARAM l);
  // Hands one queued message on: Tab moves the focus, the dialog keys work
  // as in a dialog box, the rest goes to its window.
  void Dispatch(MSG& message);
  bool TabPressed(const MSG& message);
  static bool RegisterClasses();

  // Layout (window_layout.cpp).
  void CreateControls();
  void CreateMenus();
  void DrawTypeItem(const DRAWITEMSTRUCT& item);
  bool TypeBoxMouseDown(LPARAM at);
  void TypeBoxSpace();
  void ToggleTypeItem(int index);
  void FileListMouseDown(LPARAM at);
  void FileListSpace();
  void FileListStateImageSet(int row, UINT stateImage);
  void FileListDisplayInfo(NMLVDISPINFOW& info) const;
  int FindFileListRow(const NMLVFINDITEMW& find) const;
  void RedrawRow(int row) const;
  void Command(int id, int notification);
  LRESULT Notify(NMHDR& header);

  // Life and tray (window_life.cpp).
  void OnCreate();
  void OnClose();
  void OnActivate(bool active);
  void OnTrayEvent(LPARAM mouseMessage);
  void OnMenuCommand(UINT item);
  void AddTrayIcon();
  void RemoveTrayIcon();
  void Exit();
  void HideClicked();
  void ShowClicked();
  void ReplaceClicked();
  void AddClicked();
  std::vector<text::AnsiText> ListedPaths() const;
  // After a run: tells the user once about the files it left unchanged.
  void RunEnded(std::vector<batch::Unchanged> unchanged);
  void ShowUnchangedFiles();

  // File list (file_commands.cpp).
  void BrowseClicked();
  void AddFileChosen();
  void AddFolderChosen();
  void TickAllClicked();
  void InvertTicksClicked();
  void DeleteTickedClicked();
  void ClearListClicked();
  void UpArrowReleased();
  void DownArrowReleased();
  void FileListClicked(POINT at);
  void FileListDoubleClicked();
  void ReloadFileList();

  // Types, options, texts (type_commands.cpp).
  void AddTypeClicked();
  void DeleteTypesClicked();
  void TypeTickChanged(int toggled);
  void OptionClicked(ControlId box);
  void ClearTextClicked(TextBox box);
  void TextChanged(TextBox box);
  void ReloadTypeList();

  Platform& platform_;
  const win::WriteSetup writeSetup_;
  store::FileListStore fileStore_;
  store::TypeListStore typeStore_;
  store::OptionStore optionStore_;
  batch::Collector collector_;
  text::AnsiText lastChosenFile_;
  std::vector<text::AnsiText> pendingFiles_;  // escaped, not yet in set.ini

  // The rows of the file list. The view is virtual: it keeps only the row
  // count, the selection and the focus, and asks for texts and ticks when it
  // paints. Texts are the exact bytes that the stores and commands handle.
  struct FileRow {
    text::AnsiText number;  // column 0
    text::AnsiText path;    // column 1
    bool ticked = false;
  };
  std::vector<FileRow> rows_;
  // While a reload appends rows the view learns the new count once, at its end.
  bool reloadingRows_ = false;

  HWND window_ = nullptr;
  HWND frame_ = nullptr;
  win::UniqueMenu addMenu_;   // "添加"
  win::UniqueMenu trayMenu_;  // "托盘"
  win::UniqueIcon upArrow_;
  win::UniqueIcon downArrow_;
  win::UniqueIcon trayIconImage_;
  bool trayIconShown_ = false;
  std::vector<batch::Unchanged> unchanged_;  // by the last run
  UINT taskbarCreatedMessage_ = 0;
  std::unique_ptr<DropRegistration> dropRegistration_;
  int typeItemHeight_ = 0;
  bool settingText_ = false;
  HWND lastFocus_ = nullptr;  // the control to get the focus back on activation
};

}  // namespace ui
