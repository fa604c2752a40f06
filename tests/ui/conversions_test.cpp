// Code page texts through the controls and back byte for byte, the exact
// code page form of a text or none, and the choice of the drop effect.
#include <windows.h>
#include <ole2.h>

#include <string>

#include <gtest/gtest.h>

#include "ui/view/drop_target.h"
#include "win/code_page.h"

namespace {

struct Bytes {
  const char* name;
  std::string bytes;
};

class RoundTrip : public ::testing::TestWithParam<Bytes> {};

TEST_P(RoundTrip, ThroughUtf16AndBackUnchanged) {
  const std::string& bytes = GetParam().bytes;
  EXPECT_EQ(win::ToCodePage(win::FromCodePage(bytes)), bytes);
}

TEST_P(RoundTrip, ThroughAnEditControlUnchanged) {
  HWND edit = CreateWindowExW(0, L"EDIT", L"", WS_POPUP | ES_MULTILINE, 0, 0, 100, 100, nullptr,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(edit, nullptr);
  SetWindowTextW(edit, win::Wide(win::FromCodePage(GetParam().bytes)).c_str());
  std::wstring shown(static_cast<size_t>(GetWindowTextLengthW(edit)) + 1, L'\0');
  shown.resize(static_cast<size_t>(GetWindowTextW(edit, shown.data(), static_cast<int>(shown.size()))));
  DestroyWindow(edit);
  EXPECT_EQ(win::ToCodePage(win::Units(shown)), GetParam().bytes);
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

TEST(CodePage, ValidTextBecomesItsCharacters) {
  EXPECT_EQ(win::FromCodePage("\xce\xc4\xb1\xbe" "a"), u"文本a");
  EXPECT_EQ(win::ToCodePage(u"文本a"), "\xce\xc4\xb1\xbe" "a");
}

TEST(CodePage, InvalidByteIsKeptAsItsUnit) {
  EXPECT_EQ(win::FromCodePage("a\x81"), u"a" + std::u16string(1, text::ByteUnit(0x81)));
}

// A text fits the code page only where every character has its exact form:
// no best-fit look-alike (the full-width ￥ for ¥) and no question mark. A
// lone unit of the bytes' range is that byte; the same unit after a high
// surrogate is the second half of a character, which has no form.
TEST(CodePage, ExactFormsOnly) {
  EXPECT_EQ(win::ToCodePage(u"\uFFE5"), "\xA3\xA4");
  for (const std::u16string& none : {std::u16string(u"price¥.txt"), std::u16string(u"한국어"),
                                     std::u16string(u"ä"), std::u16string(u"e\U0001F600"),
                                     std::u16string(u"\U0001F4C4")})  // D83D DCC4
    EXPECT_FALSE(win::ToCodePage(none)) << testing::PrintToString(none);
  EXPECT_EQ(win::ToCodePage(std::u16string(1, char16_t(0xDCC4)) + u" a"), "\xC4 a");
  EXPECT_EQ(win::ToCodePage(u"?"), "?");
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
