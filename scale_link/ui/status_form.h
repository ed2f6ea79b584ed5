#pragma once
// "Transfer status": the scale rows of a transfer with a state picture per row ('D' busy and
// animated, 'O' ok, 'E' error, 'S' skipped) and the running text of the run. While it is shown
// the main window is disabled and hidden; closing it (Cancel, Esc, the close box) aborts the
// running transfer and shows the main window again, as does minimising it.
#include "scale_link/transfer_run.h"

#include <QElapsedTimer>
#include <QPixmap>
#include <QWidget>
#include <array>
#include <functional>

class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QTimer;

namespace tmk {
class TStatus;
}

namespace tmk5824 {

class ScaleGrid;

class TStatusForm : public QWidget, public StatusSink {
    Q_OBJECT
public:
    static constexpr int PictureSize = 33;
    static constexpr int AnimationFrames = 6;

    // `titles`: the texts of "StatusFieldTitle0".."StatusFieldTitle4".
    TStatusForm(const ScaleGrid &grid, const QStringList &titles, QWidget *mainWindow);

    // Widths of the main grid's columns 0..11, taken for columns 0, 1, 2, 4 and 6 when shown.
    void setColumnWidths(std::function<int(int)> widthOf) { m_widthOf = std::move(widthOf); }

    void beginRun() override;
    void setRowMark(int row, char mark) override;
    void addLine(const QString &text) override;
    void showCount(const QString &text, int current, int total) override;
    QStringList lines() const override;

    char rowMark(int row) const;
    int animatedRow() const { return m_animatedRow; }
    int animationFrame() const { return m_frame; }
    QTableWidget *grid() const { return m_grid; }
    QPlainTextEdit *memo() const { return m_memo; }
    QPushButton *cancelButton() const { return m_cancel; }

signals:
    // The user closed the window: the running transfer is to stop.
    void abortRequested();

protected:
    void showEvent(QShowEvent *e) override;
    void hideEvent(QHideEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    void fillRows();
    // Widens the columns to their titles and texts and gives the list the width it needs.
    void fitColumns();
    // Rows and marks from the grid, the text cleared, the main window hidden, the busy mark turning.
    void startAfresh();
    void holdMainWindow();
    // The main window enabled, shown as a window (never left minimised) and raised.
    void giveBackMainWindow();
    void animate();
    // Writes the count held back by showCount, if any.
    void writeCount() const;
    static void pump();
    // pump() at most every ShowInterval ms: a run tells its lines, marks and counts faster than
    // the window can draw them, and the events wait that long at most.
    void pumpSometimes();

    const ScaleGrid &m_source;
    QWidget *m_mainWindow;
    std::function<int(int)> m_widthOf;
    QTableWidget *m_grid;
    QPlainTextEdit *m_memo;
    QPushButton *m_cancel;
    tmk::TStatus *m_statusBar;
    QTimer *m_timer;
    int m_animatedRow = 1;
    int m_frame = 0;
    // A transfer counts every record, faster than the window can redraw its text: a count is
    // written at most every ShowInterval ms (the first and the last of an item at once); one
    // held back is written before any other text and when the text is read, so the text ends
    // as if every count had been written.
    static constexpr int ShowInterval = 100;
    struct Count {
        QString text;
        int current = 0, total = 0;
    };
    mutable Count m_count;
    mutable bool m_countPending = false;
    mutable QElapsedTimer m_countWritten;
    QElapsedTimer m_pumped;
};

} // namespace tmk5824
