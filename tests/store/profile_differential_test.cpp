// Random sequences of the program's own profile operations, run by the
// engine on one file and by the platform's functions on another: both files
// must answer every read alike and hold the same bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform_profile.h"
#include "profile_adapters.h"
#include "store/profile.h"
#include "test_files.h"

namespace {

// Pieces of names: letters in both cases, escaped brackets, path bytes, and
// double-byte characters whose second byte is "[", "]", "=" or a letter.
const std::vector<std::string> kNamePieces = {
    "a", "A", "b", "B", "z", "Z", "<", ">", "\\", ".", ":", "1", "_",
    "\xD7\xB4", "\xCC\xAC",   // 状 态
    "\x81\x41", "\x81\x61",   // second byte A / a
    "\xD7\x5B", "\xD7\x5D",   // second byte [ / ]
    "\xA3\xC1", "\xA3\xE1",   // full-width A / a
};
const std::vector<std::string> kKeys = {"ok", "OK", "Ok", "\xD7\xB4\xCC\xAC", "k", "K"};
const std::vector<std::string> kValues = {"", "y", "n", "Y", "yes", "C:\\a<1>.txt", "'y'"};

class Differential : public ::testing::TestWithParam<unsigned> {};

TEST_P(Differential, EngineAgreesWithThePlatform) {
  std::mt19937 random(GetParam());
  auto pick = [&](const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(random)];
  };
  // A small pool of names, so that sequences hit the same sections again.
  std::vector<std::string> names;
  for (int i = 0; i < 12; ++i) {
    std::string name;
    const int length = std::uniform_int_distribution<int>(1, 5)(random);
    for (int j = 0; j < length; ++j) name += pick(kNamePieces);
    names.push_back(name);
  }
  // Letter-case variants of pool names.
  for (int i = 0; i < 4; ++i) {
    std::string variant = names[i];
    for (size_t j = 0; j < variant.size(); ++j) {
      const auto c = static_cast<unsigned char>(variant[j]);
      if (c >= 0x80) {
        ++j;
      } else if (std::isalpha(c)) {
        variant[j] = static_cast<char>(std::isupper(c) ? std::tolower(c) : std::toupper(c));
      }
    }
    names.push_back(variant);
  }

  test_files::ScratchFolder dir;
  const std::string ours = dir.File("ours.ini");
  const std::string theirs = dir.File("theirs.ini");
  for (int step = 0; step < 150; ++step) {
    const int op = std::uniform_int_distribution<int>(0, 9)(random);
    const std::string section = pick(names);
    const std::string key = pick(kKeys);
    std::string trace = "step " + std::to_string(step) + " op " + std::to_string(op) + " [" +
                        section + "] " + key;
    SCOPED_TRACE(trace);
    if (op < 5) {
      const std::string value = pick(kValues);
      EXPECT_TRUE(store_test::ProfileWrite(ours, section, key, value));
      store_test::PlatformWrite(theirs, section, key, value);
    } else if (op < 7) {
      EXPECT_TRUE(store_test::ProfileDeleteSection(ours, section));
      store_test::PlatformDeleteSection(theirs, section);
    } else {
      EXPECT_EQ(store_test::ProfileRead(ours, section, key, "n"),
                store_test::PlatformRead(theirs, section, key, "n"));
    }
    ASSERT_EQ(store_test::ProfileSectionNames(ours), store_test::PlatformSectionNames(theirs));
    ASSERT_EQ(test_files::ReadBytes(ours), test_files::ReadBytes(theirs));
  }
  store::ProfileForgetCache();
  EXPECT_EQ(store_test::ProfileSectionNames(ours), store_test::PlatformSectionNames(theirs));
  for (const std::string& section : names) {
    for (const std::string& key : kKeys) {
      EXPECT_EQ(store_test::ProfileRead(ours, section, key, "n"),
                store_test::PlatformRead(theirs, section, key, "n"));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, Differential, ::testing::Range(1u, 41u));

}  // namespace
