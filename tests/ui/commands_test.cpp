// The window's commands over its model, with the stores, the runs and the
// desktop faked: no window and no platform needed.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "text/encoding.h"
#include "ui/commands/commands.h"

namespace {

using ui::MenuItem;
using ui::Option;
using ui::TextBox;
// The fakes keep names, paths and texts in UTF-8, so that the expectations
// read plainly.
using Texts = std::vector<std::string>;

// Texts pass through the kept UTF-8 form, so byte units and lone surrogates survive the trip
// between the model's text and the fakes' strings.
std::string N(std::u16string_view s) { return text::ToUtf8Kept(s); }
text::WideText W(std::string_view s) { return text::FromUtf8Kept(s); }
Texts N(const std::vector<text::WideText>& all) {
  Texts out;
  for (const auto& s : all) out.push_back(N(s));
  return out;
}
// A cancelled answer stays nullopt, while an empty string becomes an empty text.
std::optional<text::WideText> MaybeW(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return W(*s);
}

// The stores as lists in memory, each call logged. Files accepted are those
// whose name ends with ".txt"; folders are the paths ending with "\".
class FakeStores final : public ui::Stores {
 public:
  // Rows are numbered from 1 in list order and get their path in column 1; the Refill object lives
  // for the whole refill.
  void ReloadFiles(ui::WindowModel& model) override {
    log.push_back("reload files");
    ui::WindowModel::Refill refill(model);
    model.DeleteAllRows();
    for (size_t i = 0; i < files.size(); ++i) {
      const int row = model.AppendRow(W(std::to_string(i + 1)));
      model.SetRowText(row, 1, W(files[i]));
    }
  }
  void AddFile(const text::WideText& wide) override {
    const std::string path = N(wide);
    log.push_back("add " + path);
    // A path already listed is logged but not added twice.
    if (std::find(files.begin(), files.end(), path) == files.end()) files.push_back(path);
  }
  void DeleteFiles(const std::vector<text::WideText>& paths) override {
    log.push_back("delete files");
    // Every listed entry equal to a given path is removed.
    for (const auto& p : paths) files.erase(std::remove(files.begin(), files.end(), N(p)), files.end());
  }
  void ClearFiles(ui::WindowModel& model) override {
    log.push_back("clear files");
    files.clear();
    model.DeleteAllRows();
  }
  // Only logged, so tests can see that a command took the type filter before adding any file.
  void TakeTypeFilter() override { log.push_back("take filter"); }
  bool AcceptsFile(const text::WideText& path) override {
    // The match is exact and case-sensitive on the last four characters; the size check keeps
    // substr in range.
    return path.size() >= 4 && path.substr(path.size() - 4) == u".txt";
  }
  void AddFolder(const text::WideText& folder) override {
    log.push_back("scan " + N(folder));
    // Each scanned folder yields one file named in.txt, with a backslash added only when the
    // folder lacks one, so "D:\\notes.txt" yields "D:\\notes.txt\\in.txt".
    AddFile(folder + (folder.back() == u'\\' ? u"" : u"\\") + u"in.txt");
  }
  // A path with a closing backslash, or one of `folders` (which may look
  // like a file's name).
  bool IsFolder(const text::WideText& path) override {
    return (!path.empty() && path.back() == u'\\') ||
           std::find(folders.begin(), folders.end(), N(path)) != folders.end();
  }
  // Paths, in UTF-8, that count as folders without a closing backslash.
  Texts folders;
  void ReloadTypes(ui::WindowModel& model) override {
    log.push_back("reload types");
    model.DeleteAllItems();
    for (size_t i = 0; i < types.size(); ++i) {
      // Items go in store order and only the ticked ones are ticked.
      model.InsertItem(static_cast<int>(i), W(types[i].first));
      if (types[i].second) model.SetItemTicked(static_cast<int>(i), true);
    }
  }
  void AddType(const text::WideText& type) override {
    log.push_back("add type " + N(type));
    // A new type is stored unticked.
    types.emplace_back(N(type), false);
  }
  void DeleteTypes(const std::vector<text::WideText>& wide) override {
    log.push_back("delete types");
    const Texts gone = N(wide);
    std::erase_if(types, [&](const auto& t) {
      return std::find(gone.begin(), gone.end(), t.first) != gone.end();
    });
  }
  void SaveTypeTick(const text::WideText& type, bool ticked) override {
    // Only logged; the types list keeps its ticks.
    log.push_back("tick " + N(type) + (ticked ? "=y" : "=n"));
  }
  void LoadOptions(ui::WindowModel& model) override {
    log.push_back("load options");
    // Options missing from the map are left as the model has them.
    for (const auto& [option, ticked] : options) model.SetOption(option, ticked);
  }
  void SaveOption(Option option, bool ticked) override {
    // The section is ui::OptionSection's name for the option, for example "alltype" for kAllTypes.
    log.push_back(std::string("option ") + std::string(ui::OptionSection(option)) +
                  (ticked ? "=y" : "=n"));
  }
  // operator[] inserts an empty text for a box never saved, so such a box loads empty.
  text::WideText LoadText(TextBox box) override { return texts[box]; }
  void SaveText(TextBox box, std::u16string_view text) override {
    // The log names the tip file ui::TipFile gives for the box, followed by the text in UTF-8.
    log.push_back("save " + std::string(ui::TipFile(box)) + " " + text::ToUtf8Kept(text));
    texts[box] = text;
  }

  // files is the list in row order; log records every store call, and FakeRuns writes its
  // recoveries into the same log.
  Texts files;
  std::vector<std::pair<std::string, bool>> types;
  std::map<Option, bool> options;
  std::map<TextBox, text::WideText> texts;
  Texts log;
};

// One run as the commands asked for it: Replace gives first and second as find and replacement
// together with its case option, Add gives head and tail with exactCase false.
struct RunCall {
  bool replace;
  Texts paths;
  text::WideText first, second;
  bool exactCase;
};

class FakeRuns final : public ui::Runs {
 public:
  // Recoveries are told in `log`, in order with what the stores do.
  explicit FakeRuns(Texts& log) : log_(log) {}
  std::vector<ui::RecoveredFile> Recover() override {
    log_.push_back("recover");
    // Each queued recovery list is handed out once; an empty queue gives an empty list.
    return Next(recoveries);
  }
  ui::RunResult Replace(const std::vector<text::WideText>& paths, const text::WideText& find,
                        const text::WideText& replacement, bool exactCase,
                        const ui::ProgressSink& progress) override {
    // The call is recorded before progress is told, and the next queued result is returned, or a
    // default one once the queue is empty.
    calls.push_back({true, N(paths), find, replacement, exactCase});
    TellProgress(progress);
    return Next(results);
  }
  ui::RunResult Add(const std::vector<text::WideText>& paths, const text::WideText& head,
                    const text::WideText& tail, const ui::ProgressSink& progress) override {
    calls.push_back({false, N(paths), head, tail, false});
    TellProgress(progress);
    return Next(results);
  }
  ui::UndoOffer Undoable() override { return undoable; }
  // Counts the undo and clears the offer, so Undoable then reports nothing left.
  ui::UndoResult Undo() override {
    ++undone;
    undoable = {};
    return undoResult;
  }
  // Tells each step of `steps` once the clock has reached its time.
  void TellProgress(const ui::ProgressSink& progress) {
    // Moves the desktop's clock to each step's time before telling the step, so the commands see
    // time pass while a run works; clock must point at a clock, which SetUp ensures.
    for (const auto& [at, step] : steps) {
      *clock = at;
      progress(step);
    }
  }
  template <typename T>
  static T Next(std::deque<T>& queue) {
    // A default-constructed value when nothing is queued.
    if (queue.empty()) return {};
    T next = queue.front();
    queue.pop_front();
    return next;
  }
  std::deque<ui::RunResult> results;
  std::deque<std::vector<ui::RecoveredFile>> recoveries;
  std::vector<RunCall> calls;
  // Pairs of clock time and progress, told by both Replace and Add.
  std::vector<std::pair<std::uint64_t, ui::RunProgress>> steps;  // what a run tells, and when
  ui::UndoOffer undoable;   // what the stores keep to undo
  ui::UndoResult undoResult;
  int undone = 0;
  std::uint64_t* clock = nullptr;

 private:
  Texts& log_;
};

class FakeDesktop final : public ui::Desktop {
 public:
  std::optional<text::WideText> ChooseFile(const text::WideText& preset) override {
    filePresets.push_back(N(preset));
    // The preset is recorded first; a queued nullopt answers as a cancel and "" as an empty path.
    return MaybeW(Next(chosenFiles));
  }
  // A cancel and an empty queue both come back as empty text.
  text::WideText ChooseFolder() override { return W(Next(chosenFolders).value_or("")); }
  std::optional<text::WideText> AskText(ui::Question) override {
    ++asked;
    return MaybeW(Next(answers));
  }
  MenuItem ShowMenu(ui::Menu menu) override {
    menus.push_back(menu);
    // Each menu shown is recorded, and kNone is returned when no choice is queued.
    if (menuChoices.empty()) return MenuItem::kNone;
    const MenuItem next = menuChoices.front();
    menuChoices.pop_front();
    return next;
  }
  void ShowInFileManager(const text::WideText& path) override { shownInFileManager.push_back(N(path)); }
  bool WindowShown() override { return shown; }
  void ShowWindow(bool show) override {
    // shown starts true and every call is logged, so a call that changes nothing would still
    // appear in the log.
    shown = show;
    log.push_back(show ? "show" : "hide");
  }
  void AddTrayIcon() override { log.push_back("tray icon"); }
  void RemoveTrayIcon() override { log.push_back("no tray icon"); }
  // Tell calls record counts and Show calls record list sizes, so tests can tell a notification
  // apart from the list it opens.
  void TellUnchanged(std::size_t count) override { told.push_back(count); }
  void ShowUnchanged(const std::vector<ui::UnchangedFile>& files) override {
    listed.push_back(files.size());
  }
  void TellRecovered(std::size_t count) override { toldRecovered.push_back(count); }
  void ShowRecovered(const std::vector<ui::RecoveredFile>& files) override {
    listedRecovered.push_back(files.size());
  }
  void TellUndone(std::size_t restored, std::size_t notRestored) override {
    toldUndone.push_back({restored, notRestored});
  }
  void ShowNotUndone(const std::vector<ui::NotUndoneFile>& files) override { listedNotUndone.push_back(files.size()); }
  void KeepResponsive() override { ++kept; }
  void ShowProgress(ui::RunKind kind, const ui::RunProgress& p) override {
    // The line names the run kind, the files done over the total, and the clock at the moment it
    // was shown.
    log.push_back(std::string(kind == ui::RunKind::kReplace ? "replacing " : "adding ") +
                  std::to_string(p.filesDone) + "/" + std::to_string(p.filesTotal) + " at " +
                  std::to_string(clock));
  }
  void EndProgress() override { log.push_back("tip back"); }
  std::uint64_t Milliseconds() override { return clock; }
  void EndProgram() override { log.push_back("end"); }

  template <typename T>
  static std::optional<T> Next(std::deque<std::optional<T>>& queue) {
    // An empty queue answers nullopt, the same as a queued cancel.
    if (queue.empty()) return std::nullopt;
    auto next = queue.front();
    queue.pop_front();
    return next;
  }

  std::deque<std::optional<std::string>> chosenFiles, chosenFolders, answers;
  Texts filePresets;
  int asked = 0;
  std::deque<MenuItem> menuChoices;
  std::vector<ui::Menu> menus;
  Texts shownInFileManager;
  bool shown = true;
  std::vector<std::size_t> told, listed, toldRecovered, listedRecovered, listedNotUndone;
  std::vector<std::pair<std::size_t, std::size_t>> toldUndone;
  int kept = 0;
  std::uint64_t clock = 0;
  Texts log;
};

class CommandsTest : public ::testing::Test {
 protected:
  // Starts over stores holding `files` and the types *.txt (ticked), *.htm.
  void Start(Texts listed = {"C:\\a.txt", "C:\\b.txt", "C:\\c.txt"}) {
    // Runs the real startup over the given files, then clears both logs so each test sees only its
    // own calls.
    stores.files = std::move(listed);
    stores.types = {{"*.txt", true}, {"*.htm", false}};
    commands.life.Start();
    stores.log.clear();
    desktop.log.clear();
  }
  Texts Paths() const { return N(model.Paths()); }
  std::vector<bool> Ticks() const {
    std::vector<bool> ticks;
    for (const auto& row : model.rows()) ticks.push_back(row.ticked);
    return ticks;
  }
  Texts Numbers() const {
    Texts numbers;
    for (const auto& row : model.rows()) numbers.push_back(N(row.number));
    return numbers;
  }

  ui::WindowModel model;
  FakeStores stores;
  FakeRuns runs{stores.log};
  FakeDesktop desktop;
  // Built last, over the model, stores, runs and desktop declared before it.
  ui::Commands commands{model, stores, runs, desktop};
  // Each test points the runs' clock at the desktop's, so progress steps move the time that
  // Milliseconds reports.
  void SetUp() override { runs.clock = &desktop.clock; }
};

// ---- Start ------------------------------------------------------------------

TEST_F(CommandsTest, StartShowsTheIconThenFillsTheModelFromTheStores) {
  stores.files = {"C:\\x.txt"};
  stores.types = {{"*.txt", true}};
  stores.options = {{Option::kSubfolders, true}};
  stores.texts = {{TextBox::kFind, u"f"}, {TextBox::kTail, u"t"}};
  // Startup only adds the tray icon on the desktop; boxes missing from the texts map still load
  // empty and are saved back, kFind as tip1.txt through kTail as tip4.txt.
  commands.life.Start();
  EXPECT_EQ(desktop.log, Texts{"tray icon"});
  // Each text goes back to its file as loaded, before the next is read.
  // What interrupted changes left is put right before any store is read.
  EXPECT_EQ(stores.log, (Texts{"recover", "save tip1.txt f", "save tip2.txt ", "save tip3.txt ",
                               "save tip4.txt t", "reload files", "reload types",
                               "load options"}));
  EXPECT_EQ(Paths(), Texts{"C:\\x.txt"});
  EXPECT_EQ(Numbers(), Texts{"1"});
  ASSERT_EQ(model.ItemCount(), 1);
  EXPECT_TRUE(model.ItemTicked(0));
  EXPECT_TRUE(model.OptionTicked(Option::kSubfolders));
  // kExactCase is not in the options map, so it stays unticked.
  EXPECT_FALSE(model.OptionTicked(Option::kExactCase));
  EXPECT_EQ(model.Text(TextBox::kFind), u"f");
  EXPECT_EQ(model.Text(TextBox::kTail), u"t");
}

// ---- The file list ----------------------------------------------------------

TEST_F(CommandsTest, AddFileRemembersTheChoiceAndAddsOnlyAcceptedFiles) {
  Start({});
  // Each answer shows one rule: the cancel stops before the filter is taken; C:\d.htm takes the
  // filter but is not accepted, so nothing is added or reloaded; C:\d.txt is added and the list
  // reloaded; the empty answer does nothing, not even take the filter.
  desktop.chosenFiles = {std::nullopt, "C:\\d.htm", "C:\\d.txt", ""};
  commands.files.AddFile();  // cancelled
  EXPECT_TRUE(stores.log.empty());
  commands.files.AddFile();  // not accepted: the list stays as it is
  EXPECT_EQ(stores.log, Texts{"take filter"});
  commands.files.AddFile();
  EXPECT_EQ(Paths(), Texts{"C:\\d.txt"});
  commands.files.AddFile();  // an empty answer adds nothing
  // Each dialog opens on the last chosen path, accepted or not, and a cancel leaves the preset
  // alone.
  EXPECT_EQ(desktop.filePresets, (Texts{"", "", "C:\\d.htm", "C:\\d.txt"}));
  EXPECT_EQ(stores.log, (Texts{"take filter", "take filter", "add C:\\d.txt", "reload files"}));
}

TEST_F(CommandsTest, TheAddMenuLeadsToTheChosenDialog) {
  Start({});
  // The first Browse picks the folder item from the add menu; the second gets kNone and does
  // nothing.
  desktop.menuChoices = {MenuItem::kAddFolder, MenuItem::kNone};
  desktop.chosenFolders = {"D:\\tree\\"};
  commands.files.Browse();
  commands.files.Browse();
  EXPECT_EQ(desktop.menus, (std::vector<ui::Menu>{ui::Menu::kAdd, ui::Menu::kAdd}));
  // The filter is taken once, then the folder is scanned and the list reloaded.
  EXPECT_EQ(stores.log, (Texts{"take filter", "scan D:\\tree\\", "add D:\\tree\\in.txt",
                               "reload files"}));
  EXPECT_EQ(Paths(), Texts{"D:\\tree\\in.txt"});
}

TEST_F(CommandsTest, CancelledFolderBrowserChangesNothing) {
  Start();
  // No folder is queued, so ChooseFolder gives empty text and nothing reaches the stores.
  commands.files.AddFolder();
  EXPECT_TRUE(stores.log.empty());
}

TEST_F(CommandsTest, DropsScanFoldersAndFilterFilesUnderOneFilter) {
  Start({});
  // A folder whose name ends as a listed type's file would is a folder still.
  stores.folders = {"D:\\notes.txt"};
  // The dropped paths arrive as one CRLF-separated text; one filter covers them all, the .htm file
  // is skipped without a log line, folders are scanned, and the list reloads once at the end.
  commands.files.FilesDropped(u"C:\\x.txt\r\nC:\\y.htm\r\nD:\\dir\\\r\nD:\\notes.txt\r\n");
  EXPECT_EQ(stores.log, (Texts{"take filter", "add C:\\x.txt", "scan D:\\dir\\", "add D:\\dir\\in.txt",
                               "scan D:\\notes.txt", "add D:\\notes.txt\\in.txt", "reload files"}));
  EXPECT_EQ(Paths(), (Texts{"C:\\x.txt", "D:\\dir\\in.txt", "D:\\notes.txt\\in.txt"}));
}

TEST_F(CommandsTest, TickAllAndInvertKeepTheDesktopResponsivePerRow) {
  Start();
  model.SetRowTicked(1, true);
  commands.files.InvertTicks();
  // Row 1 was ticked, so inverting gives true, false, true.
  EXPECT_EQ(Ticks(), (std::vector<bool>{true, false, true}));
  commands.files.TickAll();
  EXPECT_EQ(Ticks(), (std::vector<bool>{true, true, true}));
  // Three rows for each of the two commands give 6 calls to KeepResponsive.
  EXPECT_EQ(desktop.kept, 6);
  EXPECT_TRUE(stores.log.empty()) << "ticks are not stored";
}

TEST_F(CommandsTest, DeleteTickedRemovesThemOrLeavesAllAsItWas) {
  Start();
  model.SetCurrentRow(2);
  // With nothing ticked no store is called and the current row stays 2.
  commands.files.DeleteTicked();
  EXPECT_TRUE(stores.log.empty());
  EXPECT_EQ(model.CurrentRow(), 2);
  model.SetRowTicked(0, true);
  model.SetRowTicked(2, true);
  commands.files.DeleteTicked();
  // Only b.txt is left; it is renumbered from 1, unticked, and the current row is cleared to -1.
  EXPECT_EQ(Paths(), Texts{"C:\\b.txt"});
  EXPECT_EQ(Numbers(), Texts{"1"});
  EXPECT_EQ(Ticks(), std::vector<bool>{false});
  EXPECT_EQ(model.CurrentRow(), -1);
}

TEST_F(CommandsTest, ClearEmptiesStoreAndList) {
  Start();
  model.SetCurrentRow(0);
  // Empties the stored list and the rows and leaves no current row.
  commands.files.Clear();
  EXPECT_TRUE(stores.files.empty());
  EXPECT_EQ(model.RowCount(), 0);
  EXPECT_EQ(model.CurrentRow(), -1);
}

TEST_F(CommandsTest, ArrowsSwapPathsOnlyAndFollowTheMovedRow) {
  Start();
  model.SetRowTicked(0, true);
  model.SetCurrentRow(1);
  // Starting from a, b, c with row 1 current: up gives b, a, c at row 0; the two downs below give
  // a, b, c at row 1, then a, c, b at row 2.
  commands.files.MoveUp();
  EXPECT_EQ(Paths(), (Texts{"C:\\b.txt", "C:\\a.txt", "C:\\c.txt"}));
  EXPECT_EQ(Numbers(), (Texts{"1", "2", "3"}));
  // Ticks and numbers stay with the row positions; only the paths move.
  EXPECT_EQ(Ticks(), (std::vector<bool>{true, false, false}));
  EXPECT_EQ(model.CurrentRow(), 0);
  commands.files.MoveUp();  // at the top
  EXPECT_EQ(model.CurrentRow(), 0);
  commands.files.MoveDown();
  commands.files.MoveDown();
  EXPECT_EQ(Paths(), (Texts{"C:\\a.txt", "C:\\c.txt", "C:\\b.txt"}));
  EXPECT_EQ(model.CurrentRow(), 2);
  commands.files.MoveDown();  // at the bottom
  EXPECT_EQ(model.CurrentRow(), 2);
  // With no current row neither arrow changes anything.
  model.NoteCurrentRow(-1);
  commands.files.MoveDown();
  commands.files.MoveUp();
  EXPECT_EQ(Paths(), (Texts{"C:\\a.txt", "C:\\c.txt", "C:\\b.txt"}));
  EXPECT_TRUE(stores.log.empty()) << "set.ini keeps its order";
}

TEST_F(CommandsTest, ClicksToggleTheCurrentRowUnlessOnATickBox) {
  Start();
  // Clicked(false) toggles the current row's tick; Clicked(true), a click on the tick box itself,
  // leaves it alone.
  commands.files.Clicked(false);  // no current row
  EXPECT_EQ(Ticks(), (std::vector<bool>{false, false, false}));
  model.NoteCurrentRow(1);
  commands.files.Clicked(false);
  EXPECT_EQ(Ticks(), (std::vector<bool>{false, true, false}));
  commands.files.Clicked(true);
  EXPECT_EQ(Ticks(), (std::vector<bool>{false, true, false}));
  // Row -1 sets the tick of every row.
  commands.files.SetTick(-1, true);
  EXPECT_EQ(Ticks(), (std::vector<bool>{true, true, true}));
  commands.files.SetTick(0, false);
  commands.files.ToggleTick(2);
  EXPECT_EQ(Ticks(), (std::vector<bool>{false, true, false}));
}

TEST_F(CommandsTest, DoubleClickShowsTheCurrentFileUnlessItsPathHoldsAQuote) {
  // A path holding a comma or a space is shown; the one holding a double quote is not.
  Start({"C:\\a,b c.txt", "C:\\x\"y.txt"});
  commands.files.DoubleClicked();  // no current row
  model.NoteCurrentRow(1);
  commands.files.DoubleClicked();
  model.NoteCurrentRow(0);
  commands.files.DoubleClicked();
  EXPECT_EQ(desktop.shownInFileManager, Texts{"C:\\a,b c.txt"});
}

// ---- Types and options --------------------------------------------------------

struct AddTypeCase {
  // Names the test instance.
  const char* name;
  std::optional<std::string> answer;
  bool added;
};

class AddTypeTest : public CommandsTest, public ::testing::WithParamInterface<AddTypeCase> {};

TEST_P(AddTypeTest, AddsWhatIsLongerThanTwoBytes) {
  Start();
  // Noting type 0 as current lets the rejected answers check it is still current afterwards.
  model.NoteCurrentType(0);
  desktop.answers = {GetParam().answer};
  commands.types.AddType();
  EXPECT_EQ(desktop.asked, 1);
  if (GetParam().added) {
    EXPECT_EQ(stores.log, (Texts{"add type " + *GetParam().answer, "reload types"}));
    ASSERT_EQ(model.ItemCount(), 3);
    // The new type goes last and unticked, and *.txt keeps its tick.
    EXPECT_EQ(N(model.ItemText(2)), *GetParam().answer);
    EXPECT_FALSE(model.ItemTicked(2));
    EXPECT_TRUE(model.ItemTicked(0));
  } else {
    EXPECT_TRUE(stores.log.empty());
    EXPECT_EQ(model.CurrentType(), 0) << "the list is not reloaded";
  }
}

// Through CodePageLength, "ab" and "文" come to 2 and are rejected, "txt" to 3, and "文本" and "*.한"
// to 4; "*." is the preset returned unchanged.
INSTANTIATE_TEST_SUITE_P(
    Answers, AddTypeTest,
    ::testing::Values(AddTypeCase{"Cancelled", std::nullopt, false},
                      AddTypeCase{"PresetUnchanged", "*.", false},
                      AddTypeCase{"TwoBytes", "ab", false}, AddTypeCase{"Empty", "", false},
                      AddTypeCase{"ThreeBytes", "txt", true},
                      // Counted as the code page counts: two for a Chinese character.
                      AddTypeCase{"TwoDoubleByteCharacters", "文本", true},
                      AddTypeCase{"OneDoubleByteCharacter", "文", false},
                      AddTypeCase{"OutsideTheCodePage", "*.한", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandsTest, DeleteTypesRemovesOnlyTheTickedOnes) {
  Start();
  // Start ticks only *.txt, so *.htm is what remains.
  commands.types.DeleteTicked();
  ASSERT_EQ(model.ItemCount(), 1);
  EXPECT_EQ(model.ItemText(0), u"*.htm");
  stores.log.clear();
  model.NoteCurrentType(0);
  // Nothing is ticked now, so no store is called and the current type holds.
  commands.types.DeleteTicked();  // nothing ticked
  EXPECT_TRUE(stores.log.empty());
  EXPECT_EQ(model.CurrentType(), 0);
}

TEST_F(CommandsTest, ATypeTickStoresTheSelectedItemOrElseTheToggledOne) {
  // ToggleTick(1) with no selection ticks *.htm and stores it; with item 1 selected, ToggleTick(0)
  // turns item 0 off but stores item 1's tick, again *.htm=y; index 7 does nothing.
  Start();
  commands.types.ToggleTick(1);  // nothing selected: the toggled item
  model.NoteCurrentType(1);
  commands.types.ToggleTick(0);  // the selected item's tick, as the list shows it
  commands.types.ToggleTick(7);  // no such item
  EXPECT_EQ(stores.log, (Texts{"tick *.htm=y", "tick *.htm=y"}));
  EXPECT_FALSE(model.ItemTicked(0));
  EXPECT_TRUE(model.ItemTicked(1));
}

TEST_F(CommandsTest, EachOptionIsStoredUnderItsOwnSection) {
  Start();
  // Each click is stored at once, unticking included, under the sections alltype, alldir and
  // daxiaoxie.
  commands.types.OptionClicked(Option::kAllTypes, true);
  commands.types.OptionClicked(Option::kSubfolders, true);
  commands.types.OptionClicked(Option::kExactCase, true);
  commands.types.OptionClicked(Option::kExactCase, false);
  EXPECT_EQ(stores.log, (Texts{"option alltype=y", "option alldir=y", "option daxiaoxie=y",
                               "option daxiaoxie=n"}));
  EXPECT_TRUE(model.OptionTicked(Option::kAllTypes));
  EXPECT_FALSE(model.OptionTicked(Option::kExactCase));
}

// ---- Texts --------------------------------------------------------------------

TEST_F(CommandsTest, EachTextGoesToItsOwnFileOncePerChange) {
  Start();
  // Characters, whether the code page holds them or not.
  commands.texts.Set(TextBox::kReplace, u"x\U0001F600");
  commands.texts.Set(TextBox::kHead, u"h");
  // Clearing a box that is already empty still saves it, once per call.
  commands.texts.Clear(TextBox::kTail);
  commands.texts.Clear(TextBox::kTail);
  EXPECT_EQ(stores.log, (Texts{"save tip2.txt x\xF0\x9F\x98\x80", "save tip3.txt h",
                               "save tip4.txt ", "save tip4.txt "}));
  EXPECT_EQ(model.Text(TextBox::kReplace), u"x\U0001F600");
  EXPECT_EQ(model.Text(TextBox::kHead), u"h");
}

// ---- Runs -------------------------------------------------------------------

TEST_F(CommandsTest, RunsTakeTheListTextsAndOptionWithTheWindowHidden) {
  Start();
  commands.texts.Set(TextBox::kFind, u"f");
  commands.texts.Set(TextBox::kReplace, u"r");
  commands.texts.Set(TextBox::kHead, u"h");
  commands.texts.Set(TextBox::kTail, u"t");
  commands.types.OptionClicked(Option::kExactCase, true);
  // No rows are ticked, yet both runs get all three paths.
  commands.runs.Replace();
  commands.runs.Add();
  ASSERT_EQ(runs.calls.size(), 2u);
  const Texts all{"C:\\a.txt", "C:\\b.txt", "C:\\c.txt"};
  EXPECT_TRUE(runs.calls[0].replace);
  EXPECT_EQ(runs.calls[0].paths, all);
  EXPECT_EQ(runs.calls[0].first, u"f");
  EXPECT_EQ(runs.calls[0].second, u"r");
  EXPECT_TRUE(runs.calls[0].exactCase);
  EXPECT_FALSE(runs.calls[1].replace);
  EXPECT_EQ(runs.calls[1].paths, all);
  EXPECT_EQ(runs.calls[1].first, u"h");
  EXPECT_EQ(runs.calls[1].second, u"t");
  // The window hides for each run and shows again after it.
  EXPECT_EQ(desktop.log, (Texts{"hide", "show", "hide", "show"}));
  EXPECT_TRUE(desktop.told.empty()) << "a run that changed every file stays quiet";
}

// The tip follows a run at most every 250 ms from its start, and is given
// back when it ends, before the window shows; a short run leaves it alone.
TEST_F(CommandsTest, ARunsProgressIsShownAFewTimesASecondAndTheTipComesBack) {
  // From 1000, the long case passes over 1100 and 1200, shows 1260 as the first step at least 250
  // ms in, skips 1400, shows 1520, skips 1600 and shows 1800, then gives the tip back; in the
  // short case 1249 is still under 250 ms, so nothing is shown and the tip is not given back.
  Start();
  const auto step = [](std::uint64_t at, std::size_t done) {
    return std::pair{at, ui::RunProgress{done, 10, 0, 0}};
  };
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint64_t, ui::RunProgress>> steps;
    Texts shown;  // between "hide" and "show"
  };
  const Case cases[] = {
      {"long",
       {step(1100, 1), step(1200, 2), step(1260, 3), step(1400, 4), step(1520, 5), step(1600, 6),
        step(1800, 10)},
       {"@ 3/10 at 1260", "@ 5/10 at 1520", "@ 10/10 at 1800", "tip back"}},
      {"short", {step(1100, 1), step(1249, 10)}, {}},
  };
  for (const Case& c : cases) {
    for (const bool replace : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.name << (replace ? " replace" : " add"));
      desktop.clock = 1000;
      // Each case runs for both kinds; no results are queued, so every run returns a default
      // result.
      runs.steps = c.steps;
      desktop.log.clear();
      if (replace) commands.runs.Replace();
      else commands.runs.Add();
      Texts expected{"hide"};
      for (std::string line : c.shown) {
        // The "@" becomes the kind's own word as the desktop logs it.
        if (line[0] == '@') line.replace(0, 1, replace ? "replacing" : "adding");
        expected.push_back(line);
      }
      expected.push_back("show");
      EXPECT_EQ(desktop.log, expected);
    }
  }
}

// The undo is offered from the start where the stores keep one, after every
// run that changed files, and no more once done; it hides the window while
// it works, tells once what it did, and the balloon lists what it could not.
TEST_F(CommandsTest, TheLastRunIsOfferedForUndoUntilItIsUndone) {
  // Set before Start, so the offer of 3 undoable out of 5 changed comes from startup.
  runs.undoable = {3, 5};
  Start();
  EXPECT_EQ(model.undoOffer().undoable, 3u);
  EXPECT_EQ(model.undoOffer().changed, 5u);
  // A default result carries no offer, and the old one stays.
  runs.results.push_back({});  // a run that changed nothing keeps the offer
  commands.runs.Replace();
  EXPECT_EQ(model.undoOffer().undoable, 3u);
  ui::RunResult changed;
  changed.undo = ui::UndoOffer{2, 2};
  runs.results.push_back(changed);
  commands.runs.Add();
  EXPECT_EQ(model.undoOffer().undoable, 2u);
  EXPECT_EQ(model.undoOffer().changed, 2u);

  // One file restored and one not, because it changed since the run.
  runs.undoResult = {1, {{u"C:\\b.txt", ui::NotUndoneFile::Why::kChangedSinceRun, 0}}};
  desktop.log.clear();
  desktop.menuChoices = {MenuItem::kUndo};
  commands.life.TrayClicked();
  EXPECT_EQ(runs.undone, 1);
  // The undo hides the window while it works and tells once: 1 restored, 1 not.
  EXPECT_EQ(desktop.log, (Texts{"hide", "show"}));
  EXPECT_EQ(desktop.toldUndone, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 1}}));
  EXPECT_EQ(model.undoOffer().undoable, 0u) << "an undo is not offered twice";
  commands.life.BalloonClicked();
  EXPECT_EQ(desktop.listedNotUndone, std::vector<std::size_t>{1});
  desktop.menuChoices = {MenuItem::kUndo};
  // With the offer at 0 the undo item no longer reaches Undo.
  commands.life.TrayClicked();
  EXPECT_EQ(runs.undone, 1) << "nothing left to undo";
}

TEST_F(CommandsTest, RunsOnAnEmptyListDoNothing) {
  Start({});
  // With an empty list neither run is called and the window is not hidden.
  commands.runs.Replace();
  commands.runs.Add();
  EXPECT_TRUE(runs.calls.empty());
  EXPECT_TRUE(desktop.log.empty());
}

TEST_F(CommandsTest, FilesLeftUnchangedAreToldOnceAndListedUntilTheNextRun) {
  Start();
  commands.runs.ShowUnchanged();  // nothing to list yet
  // The first result holds two unchanged files and no recoveries; the second, taken by Add, is
  // default and so changes every file.
  runs.results = {{{{u"C:\\a.txt", ui::Reason::kSystemError, 5},
                    {u"C:\\b.txt", ui::Reason::kTextNotHeld, 0}},
                   {}},
                  {}};
  commands.runs.Replace();
  EXPECT_EQ(desktop.told, std::vector<std::size_t>{2});
  ASSERT_EQ(model.unchanged().size(), 2u);
  EXPECT_EQ(model.unchanged()[1].reason, ui::Reason::kTextNotHeld);
  commands.life.BalloonClicked();
  desktop.menuChoices = {MenuItem::kUnchanged};
  commands.life.TrayClicked();
  // The balloon and the tray item each list the same two files.
  EXPECT_EQ(desktop.listed, (std::vector<std::size_t>{2, 2}));
  commands.runs.Add();  // changes every file
  EXPECT_TRUE(model.unchanged().empty());
  commands.life.BalloonClicked();
  // After the run that changed every file the balloon has nothing to list, and nothing more is
  // told.
  EXPECT_EQ(desktop.listed.size(), 2u);
  EXPECT_EQ(desktop.told.size(), 1u);
}

// A start or a run that put right what an interrupted change left says so
// once; the notification opens the list it told of, and the tray menu
// offers each list while it has something in it.
TEST_F(CommandsTest, RecoveryIsToldOnceAndEachNotificationOpensItsOwnList) {
  using Outcome = ui::RecoveredFile::Outcome;
  // Three recoveries are queued for the startup.
  runs.recoveries = {{{u"C:\\a.txt", Outcome::kPutBack, u"", 0},
                      {u"C:\\b.txt", Outcome::kKeptAside, u"C:\\journal\\20261213-101500", 0},
                      {u"E:\\c.txt", Outcome::kVolumeMissing, u"", 0}}};
  Start();
  EXPECT_EQ(desktop.toldRecovered, std::vector<std::size_t>{3});
  EXPECT_TRUE(desktop.told.empty());
  // The startup's notification opens the recovered list, not the unchanged one.
  commands.life.BalloonClicked();
  EXPECT_EQ(desktop.listedRecovered, std::vector<std::size_t>{3});
  EXPECT_TRUE(desktop.listed.empty());

  // A run that leaves a file unchanged and puts another right: its own
  // notification is about the file left unchanged.
  runs.results = {{{{u"C:\\a.txt", ui::Reason::kWaiting, 0}}, {{u"D:\\d.txt", Outcome::kPutBack, u"", 0}}},
                  {}};
  commands.runs.Replace();
  // Both lists are told, one file each, but the balloon now opens the unchanged list; the tray's
  // recovered item lists only the new recovery.
  EXPECT_EQ(desktop.told, std::vector<std::size_t>{1});
  EXPECT_EQ(desktop.toldRecovered, (std::vector<std::size_t>{3, 1}));
  commands.life.BalloonClicked();
  EXPECT_EQ(desktop.listed, std::vector<std::size_t>{1});
  desktop.menuChoices = {MenuItem::kRecovered};
  commands.life.TrayClicked();
  EXPECT_EQ(desktop.listedRecovered, (std::vector<std::size_t>{3, 1}));

  // A run with nothing to tell keeps the last recovery's list.
  commands.runs.Add();
  // A default result keeps the one-file recovery list and tells nothing new.
  EXPECT_EQ(model.recovered().size(), 1u);
  EXPECT_EQ(desktop.toldRecovered.size(), 2u);
}

TEST_F(CommandsTest, AStartWithNothingToRecoverStaysQuiet) {
  Start();
  commands.life.BalloonClicked();
  // No recovery is queued, so startup tells nothing and the balloon has no list to open.
  EXPECT_TRUE(desktop.toldRecovered.empty());
  EXPECT_TRUE(desktop.listedRecovered.empty());
  EXPECT_TRUE(desktop.listed.empty());
}

// ---- Life -------------------------------------------------------------------

TEST_F(CommandsTest, TrayMenuItemsHideShowAndExit) {
  Start();
  desktop.menuChoices = {MenuItem::kTrayTitle, MenuItem::kHide, MenuItem::kHide,
                         MenuItem::kShow,      MenuItem::kShow, MenuItem::kExit};
  // The title item does nothing; the second hide and the second show find the window already in
  // that state and log nothing; exit removes the tray icon before ending.
  for (int i = 0; i < 6; ++i) commands.life.TrayClicked();
  EXPECT_EQ(desktop.menus, std::vector<ui::Menu>(6, ui::Menu::kTray));
  EXPECT_EQ(desktop.log, (Texts{"hide", "show", "no tray icon", "end"}));
}

TEST_F(CommandsTest, TheTrayMenuAddsFilesAndFolders) {
  Start({});
  desktop.menuChoices = {MenuItem::kAddFile, MenuItem::kAddFolder};
  desktop.chosenFiles = {"C:\\n.txt"};
  desktop.chosenFolders = {"E:\\"};
  commands.life.TrayClicked();
  commands.life.TrayClicked();
  EXPECT_EQ(Paths(), (Texts{"C:\\n.txt", "E:\\in.txt"}));
}

TEST_F(CommandsTest, CloseHidesTheWindowAndKeepsTheProgram) {
  Start();
  // Closing only hides: the tray icon stays and the program does not end.
  commands.life.Close();
  EXPECT_EQ(desktop.log, Texts{"hide"});
}

}  // namespace
