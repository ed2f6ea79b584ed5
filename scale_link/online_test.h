#pragma once
// The on-line test of the cycle test: over and over, it connects to each of the first 32
// scales of the grid, reads ROM block 0 and disconnects, and marks the scale on-line ('O') or
// off-line ('E') until it is stopped. It runs on the caller's thread and keeps the event loop
// running inside every wait, so the window that shows it stays usable and Stop() takes effect
// at once. The window (TTestDlg) only shows the marks; tests drive this class directly.
#include "core/scale_bus_comm.h"

#include <QString>
#include <array>
#include <functional>

namespace tmk5824 {

class ScaleGrid;

// The scale table the cycle test hands over: entry i is grid row i + 1.
struct OnlineTestTable {
    static constexpr int Entries = 99;
    static constexpr int Tested = 32;   // the window shows the first 32 entries
    std::array<quint32, Entries> address{};   // 0: no scale
    std::array<quint8, Entries> mode{};       // 1 network, 0 serial
};

// Cycletest1Click's table: for each row 1..98 the network flag (the address holds a dot) and
// the address (0 when it cannot be read as one).
OnlineTestTable OnlineTestTableFromGrid(const ScaleGrid &grid);

// The entry's cell in the window's 4 x 8 grid: column i mod 4, row i div 4.
inline int onlineTestColumn(int entry) { return entry % 4; }
inline int onlineTestRow(int entry) { return entry / 4; }

class OnlineTest {
public:
    struct Env {
        tmk::TScaleBusComm *comm = nullptr;   // the window's own transport; port map, name and rate set
        quint16 udpPort = 5001;
        std::function<QString(const QString &)> text;          // language texts
        std::function<void(const QString &)> status;           // the window's status bar
        std::function<void(int entry, char mark)> marked;      // 'O' or 'E'
    };

    OnlineTest(Env env, const OnlineTestTable &table);

    // Whether one of the first 32 entries has an address.
    bool hasScale() const;
    // Whether one of the first 32 entries with an address is a serial scale: the transport then
    // opens the serial bus, otherwise it stays on the network.
    bool anySerial() const;
    // Sets the transport's mode (not broadcast) and opens it; false with the transport's
    // reason when it cannot be opened.
    bool open(QString *error = nullptr);
    void close();

    // Runs passes over the entries until Stop(). A pass that ends within `minPassMs` waits for
    // the rest of that time with the event loop running, so a table of silent network scales
    // does not spin.
    void RunCycle(int minPassMs = 300);
    // One connect, read and disconnect of the entry; true when the scale answered all three.
    // Nothing is marked when the stop flag was set meanwhile.
    bool TestEntry(int entry);
    // Ends a running wait at once and the cycle at its next check (CloseBtnClick).
    void Stop();
    bool stopped() const { return m_stop; }

    char mark(int entry) const { return m_marks[size_t(entry)]; }
    quint32 address(int entry) const { return m_table.address[size_t(entry)]; }
    bool isNetwork(int entry) const { return m_table.mode[size_t(entry)] == 1; }
    // Dotted for a network scale, decimal for a serial one.
    QString addressText(int entry) const;

private:
    Env m_env;
    OnlineTestTable m_table;
    std::array<char, OnlineTestTable::Tested> m_marks{};
    bool m_stop = false;
};

} // namespace tmk5824
