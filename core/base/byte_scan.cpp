#include "byte_scan.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tmk::bytes {

namespace {

constexpr std::uint64_t Ones = 0x0101010101010101ULL;
constexpr std::uint64_t Highs = 0x8080808080808080ULL;
constexpr std::uint64_t Lows = 0x7F7F7F7F7F7F7F7FULL;

std::uint64_t load(const char *p)
{
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// 80h in every byte of w that equals c, 0 in the others (exact: no carry crosses a byte).
std::uint64_t equalTo(std::uint64_t w, unsigned char c)
{
    const std::uint64_t x = w ^ (Ones * c);
    return ~(((x & Lows) + Lows) | x) & Highs;
}

// The sum of the eight byte lanes of acc.
std::int64_t laneSum(std::uint64_t acc)
{
    const std::uint64_t pairs = (acc & 0x00FF00FF00FF00FFULL) + ((acc >> 8) & 0x00FF00FF00FF00FFULL);
    return std::int64_t((pairs * 0x0001000100010001ULL) >> 48);
}

} // namespace

LineEnds countLineEnds(const char *p, std::size_t n)
{
    static_assert(sizeof(std::uint64_t) == 8);
    LineEnds e;
    std::size_t i = 0;
    bool crBefore = false;   // the byte before the word was a CR
#if defined(__SSE2__)
    // Sixteen bytes a step, each lane of the counters counting up to 255 steps. The CR LF test
    // looks at the LF one byte on, so the steps stop one byte before the end.
    const __m128i lfs = _mm_set1_epi8('\n');
    const __m128i crs = _mm_set1_epi8('\r');
    const __m128i zero = _mm_setzero_si128();
    const auto total = [&](__m128i acc) {
        const __m128i sums = _mm_sad_epu8(acc, zero);
        return std::int64_t(_mm_cvtsi128_si32(sums)) + std::int64_t(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    };
    while (n - i >= 17) {
        __m128i lf = zero, cr = zero, crLf = zero;
        for (int k = 0; k < 255 && n - i >= 17; ++k, i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i + 1));
            const __m128i c = _mm_cmpeq_epi8(v, crs);
            lf = _mm_sub_epi8(lf, _mm_cmpeq_epi8(v, lfs));
            cr = _mm_sub_epi8(cr, c);
            crLf = _mm_sub_epi8(crLf, _mm_and_si128(c, _mm_cmpeq_epi8(next, lfs)));
        }
        e.lf += total(lf);
        e.cr += total(cr);
        e.crLf += total(crLf);
    }
    // A CR LF across the last step's end was counted with the step (crBefore stays false).
#endif
    while (n - i >= 8) {
        // Up to 255 words a round: a lane counts at most one a word, so it cannot overflow.
        std::uint64_t lf = 0, cr = 0, crLf = 0;
        for (int k = 0; k < 255 && n - i >= 8; ++k, i += 8) {
            const std::uint64_t w = load(p + i);
            const std::uint64_t l = equalTo(w, '\n');
            const std::uint64_t c = equalTo(w, '\r');
            // Little and big endian alike: the byte after byte j of the word is byte j + 1 of the
            // buffer, which sits 8 bits higher in a little-endian load, lower in a big-endian one.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            const std::uint64_t pairs = c & (l << 8);
            const bool firstIsLf = (l >> 63) != 0;
            const bool lastIsCr = (c & 0x80) != 0;
#else
            const std::uint64_t pairs = c & (l >> 8);
            const bool firstIsLf = (l & 0x80) != 0;
            const bool lastIsCr = (c >> 63) != 0;
#endif
            lf += l >> 7;
            cr += c >> 7;
            crLf += pairs >> 7;
            e.crLf += (crBefore && firstIsLf) ? 1 : 0;
            crBefore = lastIsCr;
        }
        e.lf += laneSum(lf);
        e.cr += laneSum(cr);
        e.crLf += laneSum(crLf);
    }
    for (; i < n; ++i) {
        if (p[i] == '\n') {
            ++e.lf;
            e.crLf += crBefore ? 1 : 0;
        }
        crBefore = p[i] == '\r';
        e.cr += crBefore ? 1 : 0;
    }
    return e;
}

std::size_t firstLineEnd(const char *p, std::size_t n)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i lfs = _mm_set1_epi8('\n');
    const __m128i crs = _mm_set1_epi8('\r');
    for (; n - i >= 16; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        if (const int m = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lfs), _mm_cmpeq_epi8(v, crs))))
            return i + std::size_t(__builtin_ctz(unsigned(m)));
    }
#endif
    for (; n - i >= 8; i += 8) {
        const std::uint64_t w = load(p + i);
        if (const std::uint64_t m = equalTo(w, '\n') | equalTo(w, '\r')) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            return i + std::size_t(__builtin_clzll(m) / 8);
#else
            return i + std::size_t(__builtin_ctzll(m) / 8);
#endif
        }
    }
    for (; i < n; ++i)
        if (p[i] == '\n' || p[i] == '\r')
            return i;
    return n;
}

std::size_t firstBeyondAscii(const char *p, std::size_t n)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; n - i >= 16; i += 16)
        if (const int m = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i))))
            return i + std::size_t(__builtin_ctz(unsigned(m)));
#endif
    for (; n - i >= 32; i += 32)
        if ((load(p + i) | load(p + i + 8) | load(p + i + 16) | load(p + i + 24)) & Highs)
            break;
    for (; i < n; ++i)
        if (static_cast<unsigned char>(p[i]) >= 0x80)
            return i;
    return n;
}

} // namespace tmk::bytes
