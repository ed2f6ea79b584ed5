#pragma once
// The download images Itemdesk writes into its program folder before a transfer: PLU.USR (or
// UPLU.USR for an update) with four PLUs a record, MES.USR with the messages and information
// texts, HOTKEY.hex, Schedule.USR, MAPPED.USR (message model 4), and for Chinese names the
// user font USER.FNT with its index User.Idx and the other-font files Other.FNT / Other.Hex.
// Also the readers that turn uploaded PLU, message, hotkey blocks back into the sheet.
// ScaleFontCodes maps double-byte characters to the scale's font codes and renders user glyphs.
#include "plu_manager/itemdesk_startup.h"
#include "plu_manager/scale_description.h"
#include "plu_manager/sheet_value.h"

#include "core/font_codes.h"
#include "core/plu_wire.h"
#include "core/records.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <array>
#include <utility>
#include <functional>
#include <optional>
#include <vector>

namespace itemdesk {

// The scale codes of double-byte characters (core/font_codes), with Itemdesk's glyph drawer and
// its policy for a full user font: the build stops (problem() says why).
class ScaleFontCodes {
public:
    static constexpr int GlyphBytes = tmk::FontCodeMap::kCellBytes;
    // 72 bytes of a 24 x 24 glyph of the double-byte character (high byte first).
    using Renderer = std::function<QByteArray(quint16 character)>;

    ScaleFontCodes();
    ScaleFontCodes(const ScaleFontCodes &) = delete;
    ScaleFontCodes &operator=(const ScaleFontCodes &) = delete;

    // LFZK.DAT (LFZKFULL.DAT with `fullCode`): every byte above 128 and the byte after it are
    // one entry, bytes up to 128 are skipped. A missing file leaves the table empty.
    void LoadLfzkCharList(const QString &programDir, bool fullCode);
    const QList<quint16> &codeTable() const { return m_map.codes(); }
    void setCodeTable(const QList<quint16> &codes) { m_map.setCodes(codes); }

    // A new build: no user glyphs, empty USER.FNT and User.Idx bytes; or, after
    // setScaleGlyphs(), the scale's glyphs first (their codes stay theirs), User.Idx holding
    // their index and USER.FNT starting with the part of the scale's user-font block that their
    // cells fill (the block userCellOffset(count) / 256 of the scale's user font).
    void beginBuild();
    // The user glyphs a scale holds (its index up to the first unused entry) and the bytes of its
    // user-font block before the next glyph's cell: the builds after this continue after them.
    void setScaleGlyphs(const QList<quint16> &codes, const QByteArray &partialBlock);
    // The builds after this start from glyph 0 (a download that sends every name).
    void clearScaleGlyphs();
    int scaleGlyphCount() const { return int(m_scaleGlyphs.size()); }
    int userGlyphCount() const { return m_map.userGlyphCount(); }
    // The scale code of the character; nullopt when it needs a user glyph and the user code
    // range of the memory type is full (problem() says so).
    std::optional<quint16> ConvertFontCode(quint16 character, const ScaleDescription &d, bool fullCode);
    // The character of an uploaded code; two blanks (2020h) for a code outside every table.
    quint16 UnConvertFontCode(quint16 code, int memoryType, bool fullCode) const;

    const QByteArray &userFont() const { return m_map.userFont(); }     // USER.FNT
    const QByteArray &userIndex() const { return m_map.userIndex(); }   // User.Idx
    QList<quint16> uploadedUserCodes;  // the scale's user index, read back by the upload
    Renderer renderer;                 // the default draws with the system's CJK face
    QString problem() const { return m_problem; }

    // Most user glyphs the memory type has codes for: 1820 (1024-PLU), 512 (5120-PLU), 0.
    static int userCapacity(int memoryType);

private:
    QByteArray render(quint16 character);
    tmk::FontCodeMap m_map;
    QString m_problem;
    QList<quint16> m_scaleGlyphs;
    QByteArray m_scalePartialBlock;
};


class DownloadImages {
public:
    struct Env {
        QString programDir;
        const ItemdeskSettings *settings = nullptr;
        PluSheet *sheet = nullptr;
        ScaleFontCodes *fonts = nullptr;
        // (iHotKey, KeyValue) of HotkeyFunDetail, for the custom key overlay.
        std::function<QList<QPair<int, qint64>>()> customHotkeys;
    };
    explicit DownloadImages(Env env) : m_env(std::move(env)) {}

    // Per-run values.
    ScaleDescription description;
    bool useMessage2 = false;
    bool updateInProgress = false;
    QByteArray scaleMessageMap;    // model 4 update: the scale's map, ORed into MAPPED.USR
    int packThreads = 0;           // PLU.USR without Chinese names: packed on at most this many
                                   // threads (0: one a core)

    // Writes every image; false with problems() when a file cannot be written or a user
    // glyph has no code left. Warnings (PLUs past the scale's limit, messages left out) are
    // added to warnings().
    bool BuildDownloadFiles(bool update);
    // MES.USR. `update`: a text that does not fit one record is cut (and told) instead of going
    // as a long message, and no shop texts go when the sheet has none.
    bool BuildMessageFile(bool update = false);
    bool WriteHotkeyFile();
    bool WriteHotkeyFileFromList(const QStringList &list);
    QStringList HotkeyListFromSheet() const;
    bool MakeRebateSchedule();

    // The PLU block record; notes[k] gets what PLU k's record carries other than asked
    // (core/plu_wire's PluWireNote).
    QByteArray PackPluBlock(int address, const std::array<tmk::TPlu, 4> &plus, std::array<unsigned, 4> *notes = nullptr);
    // The name fitted to `width` bytes (Chinese characters as scale codes, never split);
    // empty for an empty name.
    QByteArray FormatPluName(const QByteArray &name, int width);
    // Message record of 261 bytes (text converted to scale codes for Chinese).
    QByteArray MakeMessageRecord(quint8 command, quint16 address, const QByteArray &text);
    void CollectOtherFontChars(const std::array<tmk::TPlu, 4> &plus);
    QList<QByteArray> otherFontList;
    // The fixed font files of entries first..last into the program folder: 0 8x16.fnt, 1
    // 8x24.fnt, 2 16x32.fnt, 3 12x24.fnt, 4 8H16.fnt, 5 16H16.fnt (each the 256 single-byte
    // characters 0..255 drawn at (0, 0) with a font of the system's choice of the entry's width
    // and height, rows of (width + 7) / 8 bytes, the leftmost dot in bit 7), 6 Other.FNT with
    // Other.Hex (the characters of otherFontList). `progress` gets each character number 0..255
    // of entries 0..5; false from it stops the build, the file being made left as it was. False
    // also when a file cannot be written (problems() says so). The download build makes entry 6
    // only.
    bool MakeFontFiles(int first, int last, const std::function<bool(int character)> &progress = {});

    // Readers of uploaded blocks.
    // The rows of an upload, from row 1 on: a PLU read, or (read false) a slot that leaves the
    // row's default cells (and rows of blocks not read). The records go to the sheet as they are.
    struct UploadedRows {
        QList<tmk::TPlu> plus;
        std::vector<char> read;
        void reserve(qsizetype rows)
        {
            plus.reserve(rows);
            read.reserve(size_t(rows));
        }
    };
    // Four records of a PLU block i for rows 4i+1..4i+4 of `rows`; a record whose first byte is
    // FFh or whose name is empty leaves the row's default cells. Returns the highest row filled
    // (0 none).
    int ReadPluBlock(const QByteArray &data, int block, UploadedRows &rows);
    // ReadPluBlock of every (block, data) read, in order, on several threads; warnings in block
    // order. Returns the highest row filled (0 none).
    int ReadPluBlocks(const std::vector<std::pair<int, QByteArray>> &blocks, UploadedRows &rows);
    // The rows read into the sheet, as records the sheet keeps (their cell texts are made when
    // the rows are first shown or edited); rows past them keep the default cells.
    void installUploadedRows(UploadedRows &&rows);
    tmk::TPlu ParsePluRecord(const quint8 *d, bool *problem = nullptr) const;
    // Scale-font codes (bytes from A0h on) turned back into characters, for Chinese.
    QByteArray fromScaleCodes(const QByteArray &text) const;
    // Text of a message or information block (Chinese codes turned back).
    QByteArray ReadTextBlock(const QByteArray &data) const;
    // Hotkey block b (0..2): keys with LF codes of the sheet get their hotkey cell; custom
    // values go to `customRows`.
    void ReadHotkeyBlock(const QByteArray &data, int b, QList<QPair<int, qint64>> &customRows);

    QStringList problems() const { return m_problems; }
    QStringList warnings() const { return m_warnings; }
    // The warnings so far, which are then forgotten: each is told once.
    QStringList takeWarnings() { return std::exchange(m_warnings, {}); }
    QString path(const char *name) const;

private:
    bool chinese() const;
    bool chineseChina() const;
    bool fullCode() const;
    QByteArray toScaleCodes(const QByteArray &text, int limit, bool *ok);
    // The scale codes of the double-byte characters of a blank-padded name field; false when a
    // character found no code (the user font is full).
    bool mapNameField(QByteArray &field) const;
    // A warning naming the row for each note of its PLU record, added to `warnings`.
    static void warnWireNotes(const tmk::TPlu &plu, int row, unsigned notes, QStringList &warnings);
    // The PLUs of rows 4i+1..4i+4 up to `count` (the rows after it empty); false with the
    // problem when a row's cell holds no number. `aside`: the sheet is only read (GridRowToPluAside).
    bool blockPlus(int block, int count, bool aside, std::array<tmk::TPlu, 4> &four, QString &problem) const;
    int pluAddress(int block) const;
    // PLU.USR (UPLU.USR) packed on several threads, for builds that use no font map; false with
    // problems() as the one-thread build gives them.
    bool buildPluImageInParallel(int count, QByteArray &plu);
    tmk::wire::PluWireContext wireContext() const;
    // One PLU block into rows 4i+1.. of `plus` and `read` (sized for them): the highest row
    // filled, warnings added to `warnings`.
    int readPluBlockInto(const QByteArray &data, int block, tmk::TPlu *plus, char *read, QStringList &warnings) const;
    bool writeFile(const char *name, const QByteArray &bytes);
    // writeFile for an image every download rebuilds: replaced in one step, without waiting for
    // the disk.
    bool writeImage(const char *name, const QByteArray &bytes);
    bool buildOtherFont();
    bool makeOtherFontFile();

    Env m_env;
    QStringList m_problems;
    QStringList m_warnings;
};

} // namespace itemdesk
