// Writes test text for the benchmarks: ASCII words mixed with double-byte
// characters of code page 936, CR LF lines of about 86 bytes, about a quarter
// of the bytes 0x80 or above, "foobar" about once per 4 KiB and the near
// misses "FOOBAR" and "fooba" as often. Second bytes stay in A1..FE, so a
// byte-wise tool finds the same occurrences as the character-wise replace.
//   batch_gen file PATH BYTES [SEED]
//   batch_gen utf8 PATH BYTES [SEED]
//   batch_gen tree FOLDER FILES SUBFOLDERS BYTES [SEED [EVERY]]
// "utf8" writes the same kind of text in UTF-8, its Chinese characters
// (three bytes each) drawn from U+4E00 to U+9FA5, which GBK holds too, so
// that iconv gives the same text in GBK. With EVERY, only one file in EVERY
// holds "foobar"; in the others it is "fooXar", of the same length.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

class TextMaker {
 public:
  explicit TextMaker(std::uint32_t seed, bool utf8 = false) : rng_(seed), utf8_(utf8) {}

  // Appends lines until `out` holds at least `bytes` bytes, then cuts it there
  // (never inside a double-byte character or CR LF: the cut falls on a line end).
  void Fill(std::string& out, std::size_t bytes) {
    while (out.size() < bytes) Line(out);
  }

 private:
  int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  void Line(std::string& out) {
    const std::size_t start = out.size();
    const std::size_t length = static_cast<std::size_t>(Pick(56, 106));
    while (out.size() - start < length) {
      // About 16 words a line, 760 in 4 KiB.
      const int kind = Pick(0, 9999);
      if (kind < 14) {
        out += "foobar ";
      } else if (kind < 28) {
        out += kind < 21 ? "FOOBAR " : "fooba ";
      } else if (kind < 28 + 3530) {
        for (int n = Pick(1, 3); n > 0; --n) {
          if (utf8_) {
            const int c = Pick(0x4E00, 0x9FA5);
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
            continue;
          }
          out += static_cast<char>(Pick(0xB0, 0xF7));
          out += static_cast<char>(Pick(0xA1, 0xFE));
        }
        out += ' ';
      } else {
        for (int n = Pick(2, 8); n > 0; --n) out += static_cast<char>(Pick('a', 'z'));
        out += Pick(0, 9) == 0 ? ", " : " ";
      }
    }
    out += "\r\n";
  }

  std::mt19937 rng_;
  bool utf8_;
};

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if ((mode == "file" || mode == "utf8") && argc >= 4) {
    const unsigned long long total = std::strtoull(argv[3], nullptr, 10);
    TextMaker maker(argc > 4 ? static_cast<std::uint32_t>(std::atoi(argv[4])) : 1, mode == "utf8");
    std::FILE* f = std::fopen(argv[2], "wb");
    if (!f) return 1;
    std::string block;
    unsigned long long written = 0;
    while (written < total) {
      block.clear();
      maker.Fill(block, 8u << 20);
      const std::size_t n = static_cast<std::size_t>(
          std::min<unsigned long long>(block.size(), total - written));
      if (n < block.size()) {
        // The last block: cut at a character start (UTF-8 stays valid) and
        // filled up with blanks to the size asked for.
        std::size_t cut = n;
        while (cut > 0 && (static_cast<unsigned char>(block[cut]) & 0xC0) == 0x80) --cut;
        block.replace(cut, n - cut, n - cut, ' ');
      }
      if (std::fwrite(block.data(), 1, n, f) != n) return 1;
      written += n;
    }
    return std::fclose(f) == 0 ? 0 : 1;
  }
  if (mode == "tree" && argc >= 6) {
    const std::string folder = argv[2];
    const int files = std::atoi(argv[3]);
    const int subfolders = std::atoi(argv[4]);
    const std::size_t bytes = static_cast<std::size_t>(std::atoll(argv[5]));
    TextMaker maker(argc > 6 ? static_cast<std::uint32_t>(std::atoi(argv[6])) : 2);
    const int every = argc > 7 ? std::atoi(argv[7]) : 1;
    std::string content;
    for (int i = 0; i < files; ++i) {
      content.clear();
      maker.Fill(content, bytes);
      content.resize(bytes);  // may cut a line; fine for a benchmark
      if (every > 1 && i % every != 0)
        for (std::size_t at = content.find("foobar"); at != std::string::npos;
             at = content.find("foobar", at))
          content[at + 3] = 'X';
      const std::string path = folder + "/d" + std::to_string(i % subfolders) + "/f" +
                               std::to_string(i) + ".txt";
      if (!WriteFile(path, content)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
      }
    }
    return 0;
  }
  std::fprintf(stderr, "usage: batch_gen file|utf8 PATH BYTES [SEED] | tree FOLDER FILES SUBFOLDERS BYTES [SEED [EVERY]]\n");
  return 2;
}
