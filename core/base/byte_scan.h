#pragma once
// Counting and finding bytes in large buffers (sheets of megabytes) eight bytes at a time,
// where a loop byte by byte, or a memchr call for every line of a file of short lines, would
// cost more than the rest of the read.
#include <cstddef>
#include <cstdint>

namespace tmk::bytes {

// The line ends of a buffer: every LF, every CR, and the CR LF pairs among them (a CR LF is
// one line end: lf + cr - crLf ends in all).
struct LineEnds {
    std::int64_t lf = 0;
    std::int64_t cr = 0;
    std::int64_t crLf = 0;
};
LineEnds countLineEnds(const char *p, std::size_t n);

// The offset of the first CR or LF, or n when there is none.
std::size_t firstLineEnd(const char *p, std::size_t n);

// The offset of the first byte of 80h or above, or n when every byte is ASCII.
std::size_t firstBeyondAscii(const char *p, std::size_t n);

} // namespace tmk::bytes
