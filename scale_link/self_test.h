#pragma once
// The patrol self test of the scale-link program: the scales' self-test result block, its
// evaluation round after round into per-row statistics, the log SELFTEST.LOG and the error
// summary SELFTEST.ERR. Pure: the caller reads the blocks and writes the files.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>

namespace tmk5824 {

// The RAM block that holds the result of the scale's last self test.
constexpr quint16 kSelfTestResultBlock = 6;

struct SelfTestSettings {
    int checkDelayMinutes = 4;    // 2..60: from starting the test to reading the results
    int patrolMinutes = 2;        // 1..60: between rounds
    bool flashRom1 = true;
    bool flashRom2 = true;
};

struct SelfTestRecord {
    quint32 address = 0;          // 0: row not tested
    QString addressText;
    bool network = false;
    int commErrors = 0, typeErrors = 0, romErrors = 0, ramErrors = 0, adErrors = 0;
    int rounds = 0, clockErrors = 0, count5120 = 0, count1024 = 0;
};

// The result block's fields (data byte offsets 60..83).
struct SelfTestResult {
    bool type5120 = false, newMainboard = false;
    int romResult = 0, ramResult = 0;
    int clock[6] = {};            // year, month, day, hour, minute, second
    int ad = 0;
    int flashSeconds = 0, clockSeconds = 0;
    int retryCount = 0, retryAddress = 0;
};
SelfTestResult ReadSelfTestResult(const quint8 *block);
// Seconds between two BCD minute/second pairs, wrapping over the hour.
int TestSeconds(const quint8 *startEnd);

class SelfTestBook {
public:
    explicit SelfTestBook(SelfTestSettings settings = {}) : m_settings(settings) {}

    void start(const QDateTime &startedAt);
    void beginRound(int round);
    SelfTestRecord &row(int row) { return m_rows.at(size_t(row - 1)); }   // 1..98

    // A served row of round n: its record is set and Rounds := n.
    void serve(int row, quint32 address, const QString &addressText, bool network, int round);
    // The result of a scale; `identifiedType` as the identification found it (0, 1, 2).
    void addResult(int row, int identifiedType, const quint8 *block, const QDateTime &pcTime);
    // A scale that could not be connected (`connected` false) or did not answer.
    void addCommError(int row, bool connected);

    QStringList logLines() const { return m_log; }
    QStringList errLines(const QDateTime &roundEnd) const;
    static QString typeText(const SelfTestRecord &r);

private:
    SelfTestSettings m_settings;
    std::array<SelfTestRecord, 98> m_rows{};
    QStringList m_log;
    QStringList m_errors;
    bool m_errorAdded = false;
    int m_round = 0;
    QDateTime m_start;
};

} // namespace tmk5824
