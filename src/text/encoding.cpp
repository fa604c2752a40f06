/*
 * Tells which encoding a run of bytes is in, and converts the user's UTF-16 texts to bytes and
 * back. EncodingSniffer takes bytes in pieces and holds back the first kMarkProbe of them to read
 * a byte-order mark. It then feeds the rest to a UTF-16 checker where the mark names UTF-16, and
 * to a UTF-8 checker otherwise. The UTF-8 checker works byte by byte or, on x86 processors that
 * have SSSE3 or AVX2, on 16- or 32-byte blocks. Feed calls must come in file order, with Finish
 * last; the Kept conversions carry lone surrogates and undecodable bytes through instead of
 * refusing them.
 */
#include "text/encoding.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__) || defined(_M_IX86)
#include <immintrin.h>
// Block checking is compiled only for x86 and x64; elsewhere the constructor picks no block size
// and FeedBlocks does nothing.
#define TEXT_UTF8_SIMD 1
#if defined(__GNUC__)
// Where __GNUC__ is defined, the attribute lets a single function use SSSE3 or AVX2 instructions
// without building the whole file for them. BestVector decides at run time whether those functions
// are called.
#define TEXT_TARGET(isa) __attribute__((target(isa)))
#else
#include <intrin.h>
#define TEXT_TARGET(isa)
#endif
#endif

namespace text {
namespace {

#ifdef TEXT_UTF8_SIMD

// Errors that a byte and the byte before it can show, one bit each. A byte
// pair is wrong where the bits of three table lookups (the first byte's high
// and low nibble, the second byte's high nibble) share one: the lookup
// method of Keiser and Lemire, "Validating UTF-8 in less than one
// instruction per byte".
constexpr unsigned char kTooShort = 1 << 0;     // a lead byte followed by a lead or ASCII
constexpr unsigned char kTooLong = 1 << 1;      // ASCII followed by a continuation
constexpr unsigned char kOverlong3 = 1 << 2;    // E0 80..9F
constexpr unsigned char kTooLarge = 1 << 3;     // F4 90..BF, F5..FF
constexpr unsigned char kSurrogate = 1 << 4;    // ED A0..BF
constexpr unsigned char kOverlong2 = 1 << 5;    // C0, C1
constexpr unsigned char kTooLarge1000 = 1 << 6; // F5..FF 80..8F
constexpr unsigned char kOverlong4 = 1 << 6;    // F0 80..8F
constexpr unsigned char kTwoContinuations = 1 << 7;
// Every entry of kFirstLow holds these bits, so whether they are raised depends on the two
// high-nibble lookups alone.
constexpr unsigned char kCarry = kTooShort | kTooLong | kTwoContinuations;
constexpr unsigned char kLarge = kCarry | kTooLarge | kTooLarge1000;
constexpr unsigned char kContinuation = kTooLong | kOverlong2 | kTwoContinuations;

alignas(16) constexpr unsigned char kFirstHigh[16] = {
    kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
    kTwoContinuations, kTwoContinuations, kTwoContinuations, kTwoContinuations,
    kTooShort | kOverlong2, kTooShort, kTooShort | kOverlong3 | kSurrogate,
    kTooShort | kTooLarge | kTooLarge1000 | kOverlong4};
alignas(16) constexpr unsigned char kFirstLow[16] = {
    kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry, kCarry,
    kCarry | kTooLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge,
    kLarge | kSurrogate, kLarge, kLarge};
alignas(16) constexpr unsigned char kSecondHigh[16] = {
    kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
    kContinuation | kOverlong3 | kTooLarge1000 | kOverlong4,
    kContinuation | kOverlong3 | kTooLarge, kContinuation | kSurrogate | kTooLarge,
    kContinuation | kSurrogate | kTooLarge, kTooShort, kTooShort, kTooShort, kTooShort};
// A block ends inside a sequence where one of its last three bytes is a lead
// byte that needs more bytes than the block has left: above these.
alignas(32) constexpr unsigned char kLastAllowed[32] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,     0xFF,     0xFF,     0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,     0xFF,     0xFF,     0xF0 - 1, 0xE0 - 1, 0xC0 - 1};

enum class Vector { kNone, kSsse3, kAvx2 };

// The processor is probed only once, through the static in the Utf8Check constructor. The
// non-__GNUC__ branch reads cpuid leaf 1 for SSSE3 (ECX bit 9) and OSXSAVE (bit 27). It requires
// XGETBV to report both XMM and YMM state as saved by the system. Only then does it ask leaf 7, if
// the processor has that leaf, for AVX2 (EBX bit 5).
Vector BestVector() {
#if defined(__GNUC__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return Vector::kAvx2;
  return __builtin_cpu_supports("ssse3") ? Vector::kSsse3 : Vector::kNone;
#else
  int info[4] = {};
  __cpuid(info, 0);
  const int highest = info[0];
  __cpuid(info, 1);
  const bool ssse3 = (info[2] & (1 << 9)) != 0;
  const bool osSavesYmm = (info[2] & (1 << 27)) != 0 && (_xgetbv(0) & 6) == 6;
  if (highest >= 7 && osSavesYmm) {
    __cpuidex(info, 7, 0);
    if (info[1] & (1 << 5)) return Vector::kAvx2;
  }
  return ssse3 ? Vector::kSsse3 : Vector::kNone;
#endif
}

// Checks whole blocks of 16 bytes after the 16 bytes `previous` (updated
// to the last 16 checked). False at the first wrong block; `high` tells
// whether a byte of 0x80 or above was seen.
TEXT_TARGET("ssse3")
bool CheckBlocks16(const unsigned char* data, std::size_t blocks, unsigned char* previous,
                   bool& high) {
  // previous must be 16-byte aligned, because it and the three tables are read with aligned loads;
  // only the last 16 entries of kLastAllowed are used.
  const __m128i firstHigh = _mm_load_si128(reinterpret_cast<const __m128i*>(kFirstHigh));
  const __m128i firstLow = _mm_load_si128(reinterpret_cast<const __m128i*>(kFirstLow));
  const __m128i secondHigh = _mm_load_si128(reinterpret_cast<const __m128i*>(kSecondHigh));
  const __m128i lastAllowed = _mm_load_si128(reinterpret_cast<const __m128i*>(kLastAllowed + 16));
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i bit7 = _mm_set1_epi8(static_cast<char>(0x80));
  __m128i before = _mm_load_si128(reinterpret_cast<const __m128i*>(previous));
  __m128i error = _mm_setzero_si128();
  for (std::size_t b = 0; b < blocks; ++b) {
    const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * b));
    // No byte has its top bit set, so the block is ASCII.
    if (_mm_movemask_epi8(in) == 0) {
      // ASCII alone: right only where the block before ended complete.
      error = _mm_or_si128(error, _mm_subs_epu8(before, lastAllowed));
    } else {
      high = true;
      // These are each byte's first, second and third predecessors, taken across the join with the
      // block before.
      const __m128i prev1 = _mm_alignr_epi8(in, before, 15);
      const __m128i prev2 = _mm_alignr_epi8(in, before, 14);
      const __m128i prev3 = _mm_alignr_epi8(in, before, 13);
      // The 16-bit shift pulls in bits from the neighbouring byte, and masking with 0x0F keeps
      // each byte's own nibble as the table index. A bit survives the ANDs only where all three
      // lookups set it.
      const __m128i special = _mm_and_si128(
          _mm_and_si128(
              _mm_shuffle_epi8(firstHigh, _mm_and_si128(_mm_srli_epi16(prev1, 4), nibble)),
              _mm_shuffle_epi8(firstLow, _mm_and_si128(prev1, nibble))),
          _mm_shuffle_epi8(secondHigh, _mm_and_si128(_mm_srli_epi16(in, 4), nibble)));
      // The third and fourth bytes of a sequence must be continuations.
      const __m128i mustContinue = _mm_and_si128(
          _mm_or_si128(_mm_subs_epu8(prev2, _mm_set1_epi8(0xE0 - 0x80)),
                       _mm_subs_epu8(prev3, _mm_set1_epi8(0xF0 - 0x80))),
          bit7);
      // Saturating subtraction leaves bit 7 set only where the byte two back is E0 or above, or
      // the byte three back is F0 or above. Where a continuation follows a continuation, the
      // lookups give exactly kTwoContinuations, which is bit 7, so the XOR cancels it. A missing
      // continuation, or two continuations with no lead to account for them, leaves a bit set.
      error = _mm_or_si128(error, _mm_xor_si128(mustContinue, special));
    }
    before = in;
    // Every 64 blocks, which is 1024 bytes, the loop stops once an error is recorded, so a wrong
    // file is not scanned to its end.
    if ((b & 63) == 63 && _mm_movemask_epi8(_mm_cmpeq_epi8(error, _mm_setzero_si128())) != 0xFFFF)
      break;
  }
  // The last block checked becomes the predecessor of the first block in the next call.
  _mm_store_si128(reinterpret_cast<__m128i*>(previous), before);
  return _mm_movemask_epi8(_mm_cmpeq_epi8(error, _mm_setzero_si128())) == 0xFFFF;
}

// The same over blocks of 32 bytes.
TEXT_TARGET("avx2")
bool CheckBlocks32(const unsigned char* data, std::size_t blocks, unsigned char* previous,
                   bool& high) {
  // The 16-byte tables are copied into both lanes, because the shuffles look up only within each
  // 128-bit lane.
  const __m256i firstHigh =
      _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kFirstHigh)));
  const __m256i firstLow =
      _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kFirstLow)));
  const __m256i secondHigh =
      _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kSecondHigh)));
  const __m256i lastAllowed = _mm256_load_si256(reinterpret_cast<const __m256i*>(kLastAllowed));
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i bit7 = _mm256_set1_epi8(static_cast<char>(0x80));
  // Only the upper lane of before is ever read, so the 16 carried-over bytes go there and the
  // lower lane is zero.
  __m256i before = _mm256_inserti128_si256(
      _mm256_setzero_si256(), _mm_load_si128(reinterpret_cast<const __m128i*>(previous)), 1);
  __m256i error = _mm256_setzero_si256();
  for (std::size_t b = 0; b < blocks; ++b) {
    const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + 32 * b));
    if (_mm256_movemask_epi8(in) == 0) {
      // The whole 32-entry kLastAllowed lines up with before, so only its last three bytes can
      // raise an error. For example, a last byte of 0xC3 is above 0xC0 - 1 and flags an ASCII
      // block that follows it.
      error = _mm256_or_si256(error, _mm256_subs_epu8(before, lastAllowed));
    } else {
      high = true;
      // The bytes before each byte, across the two halves of the register.
      const __m256i shifted = _mm256_permute2x128_si256(before, in, 0x21);
      // shifted puts the upper half of before next to the lower half of in. Aligning each lane of
      // in against it gives the predecessors of all 32 bytes; those of the upper lane come from
      // in's own lower lane.
      const __m256i prev1 = _mm256_alignr_epi8(in, shifted, 15);
      const __m256i prev2 = _mm256_alignr_epi8(in, shifted, 14);
      const __m256i prev3 = _mm256_alignr_epi8(in, shifted, 13);
      const __m256i special = _mm256_and_si256(
          _mm256_and_si256(
              _mm256_shuffle_epi8(firstHigh, _mm256_and_si256(_mm256_srli_epi16(prev1, 4), nibble)),
              _mm256_shuffle_epi8(firstLow, _mm256_and_si256(prev1, nibble))),
          _mm256_shuffle_epi8(secondHigh, _mm256_and_si256(_mm256_srli_epi16(in, 4), nibble)));
      const __m256i mustContinue = _mm256_and_si256(
          _mm256_or_si256(_mm256_subs_epu8(prev2, _mm256_set1_epi8(0xE0 - 0x80)),
                          _mm256_subs_epu8(prev3, _mm256_set1_epi8(0xF0 - 0x80))),
          bit7);
      error = _mm256_or_si256(error, _mm256_xor_si256(mustContinue, special));
    }
    before = in;
    if ((b & 31) == 31 && !_mm256_testz_si256(error, error)) break;
  }
  // The upper lane is the last 16 bytes, the same carry-over that the 16-byte form keeps, so both
  // forms share previous_.
  _mm_store_si128(reinterpret_cast<__m128i*>(previous), _mm256_extracti128_si256(before, 1));
  return _mm256_testz_si256(error, error) != 0;
}

#endif  // TEXT_UTF8_SIMD

}  // namespace

// True for a unit from DC80 to DCFF that is not the second half of a surrogate pair. i must lie
// within text.
bool IsByteUnit(std::u16string_view text, std::size_t i) {
  const char16_t c = text[i];
  if (c < 0xDC80 || c > 0xDCFF) return false;
  return i == 0 || text[i - 1] < 0xD800 || text[i - 1] > 0xDBFF;
}

// Reads a byte-order mark and its length. Positions past the end read as -1, so a short s never
// matches a mark.
Mark MarkOf(std::string_view s) {
  const auto at = [&](std::size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : -1; };
  if (at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) return {Encoding::kUtf8, 3};
  if (at(0) == 0xFF && at(1) == 0xFE) {
    // FF FE 00 00 answers no mark at all rather than UTF-16.
    if (at(2) == 0 && at(3) == 0) return {};  // UTF-32 LE
    return {Encoding::kUtf16Le, 2};
  }
  if (at(0) == 0xFE && at(1) == 0xFF) return {Encoding::kUtf16Be, 2};
  return {};
}

// ---- UTF-8 ------------------------------------------------------------------

Utf8Check::Utf8Check(Width width) {
#ifdef TEXT_UTF8_SIMD
  // The processor is probed once, at the first construction.
  static const Vector best = BestVector();
  // Width kOne, or a processor without SSSE3, returns before any block size is chosen; Feed works
  // byte by byte while block_ is 0.
  if (width == Width::kOne || best == Vector::kNone) return;
  // 32-byte blocks need both AVX2 and kWidest; every other case gets 16-byte blocks.
  block_ = best == Vector::kAvx2 && width == Width::kWidest ? 32 : 16;
#else
  (void)width;
#endif
}

// State carries across calls: expected_ counts the continuation bytes still owed, and low_ and
// high_ bound only the next one. For E2 82 AC: E2 sets expected_ to 2 with range 80..BF, 82 leaves
// 1, and AC leaves 0.
void Utf8Check::FeedScalar(const unsigned char* p, std::size_t n) {
  for (std::size_t i = 0; i < n && !failed_;) {
    if (expected_ == 0) {
      // Eight ASCII bytes at a time.
      while (i + 8 <= n) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        if (word & 0x8080808080808080ull) break;
        i += 8;
      }
      if (i >= n) break;
      const unsigned char c = p[i++];
      if (c < 0x80) continue;
      sawHigh_ = true;
      low_ = 0x80;
      high_ = 0xBF;
      // Bytes 80..C1 and F5..FF fall to the final branch and fail; C0 and C1 could only start
      // overlong forms.
      if (c >= 0xC2 && c <= 0xDF) {
        expected_ = 1;
      } else if (c >= 0xE0 && c <= 0xEF) {
        expected_ = 2;
        // The narrowed second-byte range shuts out overlong forms after E0 and F0, surrogates
        // after ED, and code points above 10FFFF after F4.
        if (c == 0xE0) low_ = 0xA0;
        if (c == 0xED) high_ = 0x9F;
      } else if (c >= 0xF0 && c <= 0xF4) {
        expected_ = 3;
        if (c == 0xF0) low_ = 0x90;
        if (c == 0xF4) high_ = 0x8F;
      } else {
        failed_ = true;
      }
    } else {
      const unsigned char c = p[i++];
      if (c < low_ || c > high_) {
        failed_ = true;
        break;
      }
      --expected_;
      // Only the first continuation has a narrowed range; every later one is checked against
      // 80..BF.
      low_ = 0x80;
      high_ = 0xBF;
    }
  }
}

// sawHigh_ is passed through so that the block checkers can record a byte of 0x80 or above.
void Utf8Check::FeedBlocks(const unsigned char* data, std::size_t blocks) {
#ifdef TEXT_UTF8_SIMD
  const bool valid = block_ == 32 ? CheckBlocks32(data, blocks, previous_, sawHigh_)
                                  : CheckBlocks16(data, blocks, previous_, sawHigh_);
  if (!valid) failed_ = true;
#else
  (void)data;
  (void)blocks;
#endif
}

// In block mode, bytes that do not fill a block wait in pending_ until the next call or Finish.
// For example, with 16-byte blocks, 10 bytes pending and a 40-byte piece: 6 bytes complete the
// pending block, 32 of the remaining 34 go as two blocks, and 2 wait.
void Utf8Check::Feed(std::string_view piece) {
  if (failed_ || piece.empty()) return;
  const auto* p = reinterpret_cast<const unsigned char*>(piece.data());
  std::size_t n = piece.size();
  if (block_ == 0) {
    FeedScalar(p, n);
    return;
  }
  if (pendingSize_ > 0) {
    const std::size_t take = std::min(n, block_ - pendingSize_);
    std::memcpy(pending_ + pendingSize_, p, take);
    pendingSize_ += take;
    p += take;
    n -= take;
    // The piece was too short to complete the block, so all of it is now pending.
    if (pendingSize_ < block_) return;
    FeedBlocks(pending_, 1);
    pendingSize_ = 0;
  }
  const std::size_t blocks = n / block_;
  if (blocks > 0 && !failed_) FeedBlocks(p, blocks);
  std::memcpy(pending_, p + block_ * blocks, n % block_);
  pendingSize_ = n % block_;
}

bool Utf8Check::Finish() {
  if (failed_) return false;
  if (block_ == 0) {
    // A sequence that still owes bytes at the end fails.
    if (expected_ != 0) failed_ = true;
    return !failed_;
  }
  // The last bytes, followed by NUL bytes: a sequence cut short meets one.
  std::memset(pending_ + pendingSize_, 0, block_ - pendingSize_);
  // A block is checked even when nothing was pending. An all-NUL block then only tests whether the
  // last full block ended inside a sequence.
  FeedBlocks(pending_, 1);
  pendingSize_ = 0;
  return !failed_;
}

// ---- UTF-16 -----------------------------------------------------------------

void Utf16Check::Unit(std::uint16_t unit) {
  // A low half is right only straight after a high half, and a high half must be followed by a low
  // one; afterHigh_ carries this across units and calls.
  const bool highHalf = unit >= 0xD800 && unit <= 0xDBFF;
  const bool lowHalf = unit >= 0xDC00 && unit <= 0xDFFF;
  if (afterHigh_ ? !lowHalf : lowHalf) failed_ = true;
  afterHigh_ = highHalf;
}

// oddByte_ holds the byte left over from a piece of odd length. It is joined with the first byte
// of the next piece, in the byte order the mark named.
void Utf16Check::Feed(std::string_view piece) {
  const auto* p = reinterpret_cast<const unsigned char*>(piece.data());
  std::size_t n = piece.size();
  const auto unitAt = [&](unsigned first, unsigned second) {
    return static_cast<std::uint16_t>(bigEndian_ ? (first << 8) | second : first | (second << 8));
  };
  if (n == 0 || failed_) return;
  if (oddByte_ >= 0) {
    Unit(unitAt(static_cast<unsigned>(oddByte_), p[0]));
    oddByte_ = -1;
    ++p;
    --n;
  }
  // Four units at a time where none is a surrogate and none is awaited.
  const std::uint64_t mask = bigEndian_ ? 0x00F800F800F800F8ull : 0xF800F800F800F800ull;
  const std::uint64_t surrogate = bigEndian_ ? 0x00D800D800D800D8ull : 0xD800D800D800D800ull;
  std::size_t i = 0;
  while (i + 1 < n && !failed_) {
    // Masking each unit's top five bits and XORing with D8 leaves a zero lane for D800..DFFF, and
    // only there. For big-endian data, each unit's high byte is the low byte of its lane in the
    // little-endian word, which is why the patterns are swapped. The skip is taken only when no
    // high half awaits its partner, since units that are not surrogates then leave the state as it
    // is.
    if (std::endian::native == std::endian::little && !afterHigh_ && i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, p + i, 8);
      const std::uint64_t x = (word & mask) ^ surrogate;  // a zero lane is a surrogate
      // This is the usual zero-lane test over four 16-bit lanes. A hit, true or false, only sends
      // these units to Unit one at a time.
      if (((x - 0x0001000100010001ull) & ~x & 0x8000800080008000ull) == 0) {
        i += 8;
        continue;
      }
    }
    Unit(unitAt(p[i], p[i + 1]));
    i += 2;
  }
  // At most one byte is left over here.
  if (i < n) oddByte_ = p[i];
}

bool Utf16Check::Finish() {
  // A high half at the end, or a byte that never got its partner, fails.
  if (afterHigh_ || oddByte_ >= 0) failed_ = true;
  return !failed_;
}

// ---- The decision -----------------------------------------------------------

EncodingSniffer::EncodingSniffer() = default;
EncodingSniffer::~EncodingSniffer() = default;

// Where a UTF-16 mark was found, the UTF-16 checker takes the bytes; with a UTF-8 mark or none,
// the UTF-8 checker does.
void EncodingSniffer::Check(std::string_view bytes) {
  if (utf16_) {
    utf16_->Feed(bytes);
  } else {
    utf8_.Feed(bytes);
  }
}

// Once the mark is known, later pieces go straight to the checker. They are dropped once the
// checker has failed, since the answer is then the code page.
void EncodingSniffer::Feed(std::string_view piece) {
  if (markKnown_) {
    if (!Settled()) Check(piece);
    return;
  }
  // The first bytes are held back until kMarkProbe of them are in, so a mark split over pieces is
  // still found.
  const std::size_t take = std::min(piece.size(), kMarkProbe - start_.size());
  start_.append(piece.substr(0, take));
  if (start_.size() < kMarkProbe) return;
  markKnown_ = true;
  mark_ = MarkOf(start_);
  if (mark_.encoding == Encoding::kUtf16Le || mark_.encoding == Encoding::kUtf16Be)
    utf16_.emplace(mark_.encoding == Encoding::kUtf16Be);
  // The held bytes after the mark are checked before the rest of this piece, which keeps file
  // order; the mark itself is not checked.
  Check(std::string_view(start_).substr(mark_.size));
  Check(piece.substr(take));
}

bool EncodingSniffer::Settled() const {
  return markKnown_ && (utf16_ ? utf16_->failed() : utf8_.failed());
}

// A guess before Finish. A failed check gives the code page, and a mark, even one read from an
// incomplete start, names its encoding. Otherwise any byte of 0x80 or above, whether checked or
// still held, points to UTF-8.
Encoding EncodingSniffer::SoFar() const {
  if (Settled()) return Encoding::kCodePage;
  const Mark mark = markKnown_ ? mark_ : MarkOf(start_);
  if (mark.size != 0) return mark.encoding;
  const bool high = utf8_.sawHigh() || std::any_of(start_.begin(), start_.end(), [](char c) {
                      return static_cast<unsigned char>(c) >= 0x80;
                    });
  return high ? Encoding::kUtf8 : Encoding::kCodePage;
}

// Input shorter than kMarkProbe has its mark read here. UTF-16 holds only if its checker finishes
// cleanly. UTF-8 needs a clean finish and then either its mark or at least one byte of 0x80 or
// above, so pure ASCII, and empty input, give the code page.
Encoding EncodingSniffer::Finish() {
  if (!markKnown_) {
    markKnown_ = true;
    mark_ = MarkOf(start_);
    if (mark_.encoding == Encoding::kUtf16Le || mark_.encoding == Encoding::kUtf16Be)
      utf16_.emplace(mark_.encoding == Encoding::kUtf16Be);
    Check(std::string_view(start_).substr(mark_.size));
  }
  if (utf16_) return utf16_->Finish() ? mark_.encoding : Encoding::kCodePage;
  if (!utf8_.Finish()) return Encoding::kCodePage;
  if (mark_.encoding == Encoding::kUtf8) return Encoding::kUtf8;
  return utf8_.sawHigh() ? Encoding::kUtf8 : Encoding::kCodePage;
}

// ---- Encoding the user's texts ----------------------------------------------

namespace {

// Writes one code point as UTF-8; a lone surrogate is written in the three-byte form too. For
// example, U+20AC gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool IsHighHalf(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowHalf(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Walks the code points of a text; a lone surrogate comes as itself, with
// `lone` set.
template <typename Visit>
void ForEachCodePoint(std::u16string_view text, Visit visit) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // For D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A high half with no low half after
    // it, or a low half on its own, comes out lone.
    if (IsHighHalf(c) && i + 1 < text.size() && IsLowHalf(text[i + 1])) {
      visit(0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00), false);
      ++i;
    } else {
      visit(static_cast<char32_t>(c), IsHighHalf(c) || IsLowHalf(c));
    }
  }
}

}  // namespace

std::optional<std::string> ToUtf8(std::u16string_view text) {
  std::string out;
  // Three bytes per unit are enough, since a pair of units takes four.
  out.reserve(text.size() * 3);
  bool whole = true;
  // Any lone surrogate refuses the whole text, though the rest of the text is still walked.
  ForEachCodePoint(text, [&](char32_t c, bool lone) {
    if (lone) whole = false;
    else AppendUtf8(out, c);
  });
  if (!whole) return std::nullopt;
  return out;
}

std::optional<std::string> ToUtf16(std::u16string_view text, bool bigEndian) {
  std::string out;
  out.reserve(text.size() * 2);
  bool whole = true;
  // This pass only checks; the units are then written as they are, two bytes each in the order
  // asked.
  ForEachCodePoint(text, [&](char32_t, bool lone) {
    if (lone) whole = false;
  });
  if (!whole) return std::nullopt;
  for (char16_t c : text) {
    const char high = static_cast<char>(c >> 8), low = static_cast<char>(c & 0xFF);
    out += bigEndian ? high : low;
    out += bigEndian ? low : high;
  }
  return out;
}

// Unlike ToUtf8, this never fails: lone surrogates go in as three-byte forms that FromUtf8Kept
// turns back into the same unit.
std::string ToUtf8Kept(std::u16string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  ForEachCodePoint(text, [&](char32_t c, bool) { AppendUtf8(out, c); });
  return out;
}

// Decodes UTF-8 without ever failing. A byte that does not start a complete, shortest-form
// sequence up to 10FFFF becomes ByteUnit of itself, and decoding goes on at the next byte. For C3
// 28, C3 becomes a byte unit and 28 is then read as ASCII.
WideText FromUtf8Kept(std::string_view bytes) {
  WideText out;
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      out += static_cast<char16_t>(c);
      ++i;
      continue;
    }
    // The length and smallest code point of a sequence led by c.
    const int length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    // With length 0 this value is never used, because ok is false.
    char32_t code = length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
    // A sequence that runs past the end is rejected like a bad one.
    bool ok = length > 0 && i + static_cast<std::size_t>(length) <= n;
    for (int k = 1; ok && k < length; ++k) {
      const unsigned char next = p[i + static_cast<std::size_t>(k)];
      ok = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3F);
    }
    const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    // Overlong forms fail the smallest-code-point test. For E0 80 80 the code is 0, below 0x800,
    // so E0 becomes a byte unit, and each 80 then does the same.
    if (!ok || code < least || code > 0x10FFFF) {
      out += ByteUnit(c);
      ++i;
      continue;
    }
    // Above FFFF the code point is split into a surrogate pair: 0x1F600 gives D83D DE00.
    if (code >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(code);  // a surrogate too: ToUtf8Kept wrote it
    }
    i += static_cast<std::size_t>(length);
  }
  return out;
}

}  // namespace text
