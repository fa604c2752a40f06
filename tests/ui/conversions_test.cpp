// The byte-exact way of texts through the controls, and the choice of the
// drop effect.
#include <windows.h>
#include <ole2.h>

#include <string>

#include <gtest/gtest.h>

#include "ui/view/drop_target.h"
#include "ui/view/wide_text.h"

namespace {

struct Bytes {
  const char* name;
  std::string bytes;
};

class RoundTrip : public ::testing::TestWithParam<Bytes> {};

TEST_P(RoundTrip, ThroughUtf16AndBackUnchanged) {
  const std::string& bytes = GetParam().bytes;
  EXPECT_EQ(ui::ToAnsi(ui::ToWide(bytes)), bytes);
}

TEST_P(RoundTrip, ThroughAnEditControlUnchanged) {
  HWND edit = CreateWindowExW(0, L"EDIT", L"", WS_POPUP | ES_MULTILINE, 0, 0, 100, 100, nullptr,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(edit, nullptr);
  SetWindowTextW(edit, ui::ToWide(GetParam().bytes).c_str());
  std::wstring shown(static_cast<size_t>(GetWindowTextLengthW(edit)) + 1, L'\0');
  shown.resize(static_cast<size_t>(GetWindowTextW(edit, shown.data(), static_cast<int>(shown.size()))));
  DestroyWindow(edit);
  EXPECT_EQ(ui::ToAnsi(shown), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, RoundTrip,
    ::testing::Values(Bytes{"Empty", ""}, Bytes{"Ascii", "C:\\data\\a b,c.txt"},
                      Bytes{"LineBreaks", "one\r\ntwo\r\n"},
                      Bytes{"DoubleByte", "\xce\xc4\xb1\xbe"},  // 文本
                      Bytes{"LoneLeadByteAtEnd", "abc\x81"},
                      Bytes{"LeadByteBeforeInvalidTrail", "\x81\x30xyz"},
                      Bytes{"SingleByte80", "\x80"},
                      Bytes{"ByteFF", "a\xff" "b"},
                      Bytes{"MixedValidAndInvalid", "\xb0\xa1\x81\xb0\xa1\xa1"},
                      Bytes{"EveryHighByteAlone",
                            [] {
                              std::string s;
                              for (int b = 0x80; b <= 0xff; ++b) s += {static_cast<char>(b), ' '};
                              return s;
                            }()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WideText, ValidTextBecomesItsCharacters) {
  EXPECT_EQ(ui::ToWide("\xce\xc4\xb1\xbe" "a"), L"文本a");
  EXPECT_EQ(ui::ToAnsi(L"文本a"), "\xce\xc4\xb1\xbe" "a");
}

TEST(WideText, InvalidByteIsKeptAsItsEscape) {
  EXPECT_EQ(ui::ToWide("a\x81"), std::wstring(L"a") + wchar_t(0xDC81));
}

// A character beyond the 16-bit range comes as a pair of surrogates; its low
// half is no escaped byte even where it falls in the escapes' range. Only a
// lone low surrogate of that range is one.
TEST(WideText, SurrogatePairsAreCharactersLoneLowSurrogatesAreBytes) {
  const auto platform = [](const std::wstring& wide) {
    const int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(), n,
                        nullptr, nullptr);
    return bytes;
  };
  const std::wstring page = L"\U0001F4C4";  // D83D DCC4
  EXPECT_EQ(ui::ToAnsi(page + L" a"), "\x3F\x3F\x20\x61");
  for (const std::wstring& wide : {page + L" a", L"x" + page, page + page, L"\xD83D" + page})
    EXPECT_EQ(ui::ToAnsi(wide), platform(wide));
  EXPECT_EQ(ui::ToAnsi(page + wchar_t(0xDC81)), "??\x81");
  EXPECT_EQ(ui::ToAnsi(std::wstring(1, wchar_t(0xDCC4)) + L" a"), "\xC4 a");
}

struct EffectCase {
  DWORD keys;
  DWORD allowed;
  DWORD expected;
};

class DropEffect : public ::testing::TestWithParam<EffectCase> {};

TEST_P(DropEffect, FollowsKeysAndAllowed) {
  EXPECT_EQ(ui::ChooseDropEffect(GetParam().keys, GetParam().allowed), GetParam().expected);
}

constexpr DWORD kAll = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;

INSTANTIATE_TEST_SUITE_P(
    Cases, DropEffect,
    ::testing::Values(EffectCase{0, kAll, DROPEFFECT_COPY},
                      EffectCase{0, DROPEFFECT_MOVE | DROPEFFECT_LINK, DROPEFFECT_MOVE},
                      EffectCase{0, DROPEFFECT_LINK, DROPEFFECT_LINK},
                      EffectCase{0, DROPEFFECT_NONE, DROPEFFECT_NONE},
                      EffectCase{MK_CONTROL, kAll, DROPEFFECT_COPY},
                      EffectCase{MK_CONTROL, DROPEFFECT_MOVE, DROPEFFECT_NONE},
                      EffectCase{MK_SHIFT, kAll, DROPEFFECT_MOVE},
                      EffectCase{MK_SHIFT, DROPEFFECT_COPY, DROPEFFECT_NONE},
                      EffectCase{MK_CONTROL | MK_SHIFT, kAll, DROPEFFECT_NONE},
                      EffectCase{MK_LBUTTON, DROPEFFECT_COPY, DROPEFFECT_COPY}));

}  // namespace
