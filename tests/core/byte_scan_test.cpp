// The word-at-a-time counts and finds against a plain byte loop, on buffers whose line ends,
// CR LF pairs and bytes beyond ASCII fall at every offset of a word, across word boundaries and
// in the tail shorter than a word.
#include "core/base/byte_scan.h"
#include "core/base/files.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace tmk;

namespace {

bytes::LineEnds plainCount(const std::string &s)
{
    bytes::LineEnds e;
    for (size_t i = 0; i < s.size(); ++i) {
        e.lf += s[i] == '\n';
        e.cr += s[i] == '\r';
        e.crLf += s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n';
    }
    return e;
}

size_t plainFind(const std::string &s, bool (*hit)(unsigned char))
{
    for (size_t i = 0; i < s.size(); ++i)
        if (hit(static_cast<unsigned char>(s[i])))
            return i;
    return s.size();
}

} // namespace

TEST(ByteScan, CountsAndFindsAsAByteLoopDoes)
{
    std::mt19937 rng(7);
    // Alphabets: line ends only, line ends among text, sparse bytes beyond ASCII, a long run of
    // one byte (more than 255 words, one round of the lane counters).
    const std::string alphabets[] = {"\r\n", "ab\r\n", "abcdefgh\r\n\xC3\xA4", std::string(1, '\r')};
    for (const std::string &alphabet : alphabets) {
        for (size_t size : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(9), size_t(15), size_t(16),
                            size_t(17), size_t(255 * 8), size_t(255 * 8 + 3), size_t(5000)}) {
            for (int round = 0; round < 20; ++round) {
                std::string s(size, ' ');
                for (char &c : s)
                    c = alphabet[rng() % alphabet.size()];
                for (size_t from = 0; from < std::min<size_t>(size, 9); ++from) {
                    const std::string part = s.substr(from);
                    const bytes::LineEnds want = plainCount(part);
                    const bytes::LineEnds got = bytes::countLineEnds(part.data(), part.size());
                    ASSERT_EQ(got.lf, want.lf) << size << " " << from;
                    ASSERT_EQ(got.cr, want.cr) << size << " " << from;
                    ASSERT_EQ(got.crLf, want.crLf) << size << " " << from;
                    ASSERT_EQ(bytes::firstLineEnd(part.data(), part.size()),
                              plainFind(part, [](unsigned char c) { return c == '\n' || c == '\r'; }));
                    ASSERT_EQ(bytes::firstBeyondAscii(part.data(), part.size()),
                              plainFind(part, [](unsigned char c) { return c >= 0x80; }));
                }
            }
        }
    }
    // A CR LF pair split by the word boundary, and one by the end of the words.
    const std::string split = "1234567\r\n234567\r";
    EXPECT_EQ(bytes::countLineEnds(split.data(), split.size()).crLf, 1);
    EXPECT_EQ(bytes::countLineEnds(split.data(), split.size()).cr, 2);
}

// A NUL in a text file is named by its line, wherever the reads of the file cut it: in the
// first stretch read, far beyond it, after CR LF or lone CR lines, both when the file is read
// and when it is only checked.
TEST(ByteScan, ANulInATextFileIsNamedByItsLine)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("S.TXP"));
    files::ReadBound bound;
    bound.text = true;
    bound.kind = QStringLiteral("a sheet");
    const QByteArray ends[] = {"\r\n", "\n", "\r", "mixed"};
    for (const int line : {1, 2, 700, 70000}) {
        for (const QByteArray &kind : ends) {
            SCOPED_TRACE(kind.toStdString() + " " + std::to_string(line));
            // Mixed: CR LF, lone CR and lone LF by turns, so that CR LF pairs fall across the reads.
            const QByteArray mixed[] = {"\r\n", "\r", "\n"};
            const auto endOf = [&](int i) { return kind == "mixed" ? mixed[i % 3] : kind; };
            QByteArray text;
            for (int i = 1; i < line; ++i)
                text += "0\tApples\t" + QByteArray::number(i) + endOf(i);
            text += QByteArray("0\tPe\0ars\t9", 10) + endOf(line) + "0\tLast\t10" + endOf(line + 1);
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(text);
            f.close();
            const QString want = QStringLiteral("(line %1 holds the first)").arg(line);
            QByteArray bytes;
            QString error;
            EXPECT_FALSE(files::readAll(path, bytes, &error, bound));
            EXPECT_TRUE(error.contains(want)) << error.toStdString();
            error.clear();
            EXPECT_FALSE(files::checkReadable(path, bound, &error));
            EXPECT_TRUE(error.contains(want)) << error.toStdString();
        }
    }
}
