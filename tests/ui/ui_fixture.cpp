#include "ui_fixture.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace ui_test {

UINT ScriptedPlatform::PopUpMenu(HMENU menu, UINT flags, POINT at, HWND owner) {
  MenuCall call{{}, flags, at, owner, GetForegroundWindow()};
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    wchar_t caption[128] = {};
    GetMenuStringW(menu, static_cast<UINT>(i), caption, 128, MF_BYPOSITION);
    call.items.emplace_back(caption);
  }
  menus.push_back(call);
  auto next = Next(menuChoices);
  return next ? *next : 0;
}

namespace {
int folderCounter = 0;
}

void WindowTest::SetUp() {
  ole = std::make_unique<ui::OleSession>();
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  folder = std::filesystem::path(temp) /
           ("ostavel-ui-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(++folderCounter));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  directory = folder.string();
}

void WindowTest::TearDown() {
  window.reset();
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  ole.reset();
}

void WindowTest::Start() {
  window = std::make_unique<ui::MainWindow>(directory, platform);
  ASSERT_TRUE(window->Create());
}

std::string WindowTest::PathOf(std::string_view name) const {
  return directory + "\\" + std::string(name);
}

void WindowTest::WriteBytes(std::string_view name, std::string_view bytes) const {
  std::ofstream out(PathOf(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::optional<std::string> WindowTest::ReadBytes(std::string_view name) const {
  std::ifstream in(PathOf(name), std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool WindowTest::Exists(std::string_view name) const {
  return GetFileAttributesA(PathOf(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void WindowTest::WriteIni(std::string_view name,
                          const std::vector<std::pair<std::string, std::string>>& sections,
                          std::string_view key) const {
  std::string content;
  for (const auto& [section, value] : sections)
    content += "[" + section + "]\r\n" + std::string(key) + "=" + value + "\r\n";
  WriteBytes(name, content);
}

std::string WindowTest::IniValue(std::string_view name, std::string_view section,
                                 std::string_view key) const {
  char value[1024] = {};
  GetPrivateProfileStringA(std::string(section).c_str(), std::string(key).c_str(), "<missing>",
                           value, sizeof value, PathOf(name).c_str());
  return value;
}

std::vector<std::string> WindowTest::IniSections(std::string_view name) const {
  std::vector<char> names(65536, '\0');
  const DWORD length = GetPrivateProfileSectionNamesA(names.data(), static_cast<DWORD>(names.size()),
                                                      PathOf(name).c_str());
  std::vector<std::string> sections;
  for (DWORD at = 0; at < length;) {
    std::string section(names.data() + at);
    if (section.empty()) break;
    at += static_cast<DWORD>(section.size()) + 1;
    sections.push_back(section);
  }
  return sections;
}

std::vector<std::string> WindowTest::ShownPaths() const {
  std::vector<std::string> paths;
  for (int row = 0; row < window->RowCount(); ++row) paths.push_back(window->RowText(row, 1));
  return paths;
}

std::vector<bool> WindowTest::Ticks() const {
  std::vector<bool> ticks;
  for (int row = 0; row < window->RowCount(); ++row) ticks.push_back(window->RowTicked(row));
  return ticks;
}

namespace {
ShowRecorder* recorder = nullptr;
}

ShowRecorder::ShowRecorder(HWND window)
    : window_(window),
      hook_(SetWindowsHookExW(WH_CALLWNDPROC, Hook, nullptr, GetCurrentThreadId())) {
  recorder = this;
}

ShowRecorder::~ShowRecorder() {
  UnhookWindowsHookEx(hook_);
  recorder = nullptr;
}

LRESULT CALLBACK ShowRecorder::Hook(int code, WPARAM w, LPARAM l) {
  if (code == HC_ACTION && recorder != nullptr) {
    const auto* sent = reinterpret_cast<const CWPSTRUCT*>(l);
    if (sent->hwnd == recorder->window_ && sent->message == WM_SHOWWINDOW)
      recorder->shows.push_back(sent->wParam != 0);
  }
  return CallNextHookEx(nullptr, code, w, l);
}

}  // namespace ui_test
