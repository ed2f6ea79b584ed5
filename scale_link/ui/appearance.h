#pragma once
// The look of TMK5824's main window: the skin tile behind the toolbars, the grid's fixed cells
// and the splitter; "Change skin..." and "Font..."; the user-interface font given to every open
// form (a widget whose dynamic property "Tag" is -1 keeps its own font). installAppearance()
// is called once by the main window and registers the two commands.
#include <QColor>
#include <QFont>
#include <QHeaderView>
#include <QPixmap>

namespace tmk5824 {

class TCorvexForm;

// A grid header that draws its sections on the skin tile, aligned to the header's origin, so
// neighbouring cells show one continuous background. Without a tile it draws as usual.
class SkinHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit SkinHeader(Qt::Orientation o, QWidget *parent = nullptr) : QHeaderView(o, parent) {}
    void setTile(const QPixmap &tile);

protected:
    void paintSection(QPainter *p, const QRect &rect, int logicalIndex) const override;

private:
    QPixmap m_tile;
};

// Sets the skin tile of the main window (toolbars, grid headers, splitter); a null pixmap
// draws them plainly.
void applySkinTile(TCorvexForm &form, const QPixmap &tile);
// The tile shown now (null without skin).
QPixmap currentSkinTile(const TCorvexForm &form);

// The font, with the character set's script, given to every widget of every open window except
// those tagged -1; also the application's font for windows opened later.
void ApplyUIFont(TCorvexForm &form, const QString &name, int size, int charset);

// Builds the skin (when the screen has more than 8 bits a pixel), registers "ChangeskinItem" and
// "FontItem", replaces the grid's headers by skin headers and gives the program its hints.
void installAppearance(TCorvexForm &form);

// TMK5824's hints: aqua, shown after the mouse rests 518 ms, hidden after 5180 ms.
inline const QColor kHintColor{0, 255, 255};
inline constexpr int kHintPause = 518;
inline constexpr int kHintHidePause = 5180;
// The hint colour and pause for the whole program (once is enough; again changes nothing).
void applyHintSettings();
// For the program's event filter: a widget about to show its hint keeps it kHintHidePause ms
// unless it asks for a time of its own.
void applyHintHidePause(QObject *watched, QEvent *event);

// The colour of the grids' titles and row numbers (the main grid and the transfer status).
inline const QColor kTitleColor{0, 0, 128};

} // namespace tmk5824
