#pragma once
// What every download run does with a scale between connect and disconnect: identify it into
// the scale profile, read its firmware age, clear the PLU and message areas, and send the
// download image files of the program folder block by block.
#include "core/scale_identification.h"
#include "core/scale_memory_map.h"
#include "core/startup.h"
#include "core/transfer_confirm.h"
#include "scale_link/sale_records.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <array>
#include <functional>
#include <utility>

namespace tmk {
class TScaleBusComm;
}

namespace tmk5824 {

class ScaleGrid;
class StatusSink;

// What identification derives (core/scale_identification decodes the block) and what the runs
// add to it; program-wide, rewritten by each identification and read by every image builder
// and sender.
struct ScaleProfile {
    int PluType = kPluType1024;   // ScalePluType
    int SubType = 0;              // 0, 3 or 4
    int MessageType = 0;          // 0 = 197, 1 = 1221, 2 = 20000 messages, 3 = mapped (MAPPED.USR)
    bool CountStated = false;
    int MessageCount = 0;         // valid while CountStated
    QString Family = QStringLiteral("KM");
    bool LabelFlagA = false, LabelFlagB = false, LabelFlagC = false;
    int NameLength = 36;
    int LfzkLimit = 0;            // characters of the double-byte list the scale holds
    bool OldFirmware = false;
    int LabelMemoryType = 0;      // how the scale keeps label formats (tmk::labelMemoryType)
    // The scale shows its PLU- and message-usage maps; cleared when it acknowledges their read
    // (its clears are then proven by a block of each area). Set again by each identification.
    bool UsageMapsShown = true;
    int MessageBase = 0;          // block of the 197-message area, set by the PLU image builder
};

// Steps 3 and 4 of the identification: the profile from the scale's identity (or from the 256
// bytes of block FFFh). `lfzkListCount` is the number of characters in the double-byte
// character list. OldFirmware and MessageBase are left as they are.
void ApplyIdentification(ScaleProfile &profile, const tmk::ScaleIdentity &identity, int lfzkListCount);
void ApplyIdentification(ScaleProfile &profile, const QByteArray &block, int lfzkListCount);
// The status lines an identification shows.
QStringList IdentificationLines(const ScaleProfile &profile);
// The first block of the 197-message area: 816 on unlimited scales, else [Address] "Message Base".
int MessageBaseFor(int pluType, const tmk::MemoryMap &map);

// The areas TMK5824 puts on a scale of the profile's model at the bases of `map`, for the
// overlap check before a run sends anything (core/scale_memory_map): the PLU and message areas,
// the information texts (with the seller's text for Code BRAZIL on KT scales), the key table,
// the user font for Chinese without full codes on 1024- and 5120-PLU scales, the label D0 and
// D1 blocks on those scales too (scales without limit keep labels apart), and
// `longMessageBlocks` from block 0 (ImageBuilder::longMessageBlocks).
tmk::ScaleAreaPlan ScaleAreaPlanFor(const ScaleProfile &profile, const tmk::MemoryMap &map, const QString &code,
                                    bool isFullCode, int longMessageBlocks = 0);

// True when some row 1..98 of the grid holds a serial number as its address (a scale on the
// serial bus): the run then opens the serial port.
bool IsSerialAddressInList(const ScaleGrid &grid);

// The 25 download image files of the program folder.
struct DownloadImage {
    const char *file;
    int command;             // -1: the file holds complete 261-byte records
    const char *displayName;
};
constexpr int kImageCount = 25;
extern const std::array<DownloadImage, kImageCount> kDownloadImages;
// The display name the parameter upload shows, the 26th of the list.
inline constexpr char kUploadParameterName[] = "UpLoad Parameter";

// Item numbers the runs use.
enum ImageItem {
    ImgFunction = 0, ImgPlu = 1, ImgMessage = 2, ImgUserFont = 3, ImgUserIndex = 4, ImgLabelD0 = 5,
    ImgLabelD1 = 6, Img8x16 = 7, Img8x24 = 8, Img16x32 = 9, Img12x24 = 10, ImgLfzk = 11, ImgInputMethod = 12,
    ImgClearAccount = 13, ImgUnits = 14, Img8H16 = 15, Img16H16 = 16, ImgOtherHex = 17, ImgOtherFnt = 18,
    ImgMapped = 19, ImgLogo = 20, Img24L24 = 21, Img12L24 = 22, ImgHotkey = 23, ImgGb3s1516 = 24,
};

// Images whose builder leaves an empty file when there is nothing of the kind to send: the user
// font and its index without user characters, the other-characters font without any.
bool ImageMayBeEmpty(int item);

// The base block of a raw image item: the first column for PLU type 0, the second for the
// others; 0 when the address is the block index itself.
int ImageBase(int item, int pluType, const tmk::MemoryMap &map);
// Blocks of the LFZK area: from its base up to the next area of the scale's memory above it
// (the user-font index on 1024-PLU scales, the user font on the others, with the default map).
int LfzkAreaBlocks(int pluType, const tmk::MemoryMap &map);

class ScaleTransfer {
public:
    ScaleTransfer(tmk::TScaleBusComm &comm, ScaleProfile &profile, StatusSink &status, const QString &programDir,
                  const tmk::MemoryMap &map);

    // Characters in the double-byte character list (LfzkLimit's ceiling).
    void setLfzkListCount(int n) { m_lfzkListCount = n; }
    // User glyphs already on the scale, found by the PLU update image builder; USER.FNT then goes
    // from the block that holds glyph n's cell (FontCodeMap::userCellOffset) on.
    void setUserGlyphsOnScale(int n) { m_userGlyphs = n; }
    // Where the scale holds the PLUs of the sheet it was last given whole: LF code (its three
    // bytes as in a PLU slot) -> table block. Updates and price changes of those PLUs are looked
    // for there first. Empty: not known.
    void setPluPlaces(QHash<QByteArray, int> places) { m_pluPlaces = std::move(places); }
    // Where the PLUs that updates and price changes sent were found on the scale since the last
    // call (LF code -> table block), for the next run to look there first.
    QHash<QByteArray, int> takePlacesFound() { return std::exchange(m_placesFound, {}); }
    // LF codes named in status lines are read with this many digits ([PLU] LfcodeLen).
    void setLfcodeLen(int digits) { m_lfcodeLen = digits; }
    // The run's abort flag. An abort handled between two records of an image (the count's pumps)
    // ends the image there, as an abort during a wait does.
    void setAbortCheck(std::function<bool()> aborted) { m_aborted = std::move(aborted); }
    // The status line told once for a scale that acknowledges the usage-map reads.
    void setNoMapLine(QString line) { m_noMapLine = std::move(line); }
    // The program's language file, for the status lines this object adds (English without one).
    void setLanguage(const tmk::LanguageFile *language) { m_language = language; }
    const tmk::LanguageFile *language() const { return m_language; }

    // Reads the identification block into the profile and shows the status lines; false (the
    // profile unchanged but for NameLength = 36) when no data record came.
    bool IdentifyScale();
    // True when the firmware word (command 14, sub-code 16, bytes 16..17) is below 1560h or
    // the scale did not answer; also sets the profile's OldFirmware.
    bool IsOldScaleFirmware();
    // Command 14, sub-code 4: blocks first..last of a memory (00h ROM, 10h RAM, 20h EEPROM),
    // with the reply wait `waitFactor` times as long (tmk::req::clearRange).
    // With `owed`, a witness's third answer is left to settle (tmk::confirm::clearRange).
    bool ClearScaleRange(quint16 first, quint16 last, quint8 memory, int waitFactor = 1,
                         tmk::confirm::OwedWitness *owed = nullptr);
    // The clears before a PLU download, stopping at the first failure: "PLU Base Ext" + 0..1023
    // (PLU types 1 and 2), "PLU Base" + 0..255, then the 197 message blocks. The reply wait is
    // 30 times as long meanwhile.
    bool ClearDownloadAreas();
    // A step of a run begins, and is repeated after a failure: the repeat does not clear again an
    // area the step proved cleared on this connection (what the step wrote there since is what
    // the repeat writes again, so a repeat that fails too never leaves less there than the first
    // try did). Connecting to a scale (IdentifyScale) forgets the clears.
    void beginStep()
    {
        m_provenClears.clear();
        m_repeating = false;
    }
    void beginRepeat() { m_repeating = true; }
    // Before a run that cleared areas of this scale ends: the first block it wrote into each of
    // them read once more (tmk::confirm::ClearWatch). False when one no longer reads as written
    // (a clear landed again later) or cannot be read; lastStatus() says which.
    bool ClearedAreasHeld();
    // What the last ClearedAreasHeld() of this scale found held (for tmk::confirm::letGo()).
    const tmk::confirm::ClearWatch &ProvenAreas() const { return m_proven; }
    // Sends one image file of the table to the connected scale; true also when the file is
    // missing or empty (nothing to send), false when a record was not acknowledged or when the
    // image would run past the scale's last block (then nothing is sent and a line says so).
    // LFZK.FNT goes only as far as its area reaches (a line says what was left out), so a long
    // character list never overwrites the user font or its index.
    bool SendImageFile(int item);
    // An image the user chose: unlike SendImageFile, a missing or empty file is no success but
    // fails the item, with a status line that names the file (the images that may be empty, see
    // ImageMayBeEmpty, go as SendImageFile sends them).
    enum class Sent { Done, Missing, Failed };
    Sent SendChosenImage(int item);

private:
    tmk::TScaleBusComm &m_comm;
    ScaleProfile &m_profile;
    StatusSink &m_status;
    QString m_programDir;
    tmk::MemoryMap m_map;
    int m_lfzkListCount = 0;
    int m_userGlyphs = 0;
    QHash<QByteArray, int> m_pluPlaces;
    QHash<QByteArray, int> m_placesFound;
    int m_lfcodeLen = 6;
    std::function<bool()> m_aborted;
    tmk::confirm::ClearWatch m_watch;
    tmk::confirm::ClearWatch m_proven;   // the watch the last ClearedAreasHeld() found held
    QSet<quint64> m_provenClears;   // first, last and memory of the clears the step proved
    bool m_repeating = false;
    bool m_tableProvenEmpty = false;   // see tmk::confirm::ScaleAreas
    bool m_noMapTold = false;   // the run's status says that the scale does not show its maps
    QString m_noMapLine = QStringLiteral("The scale does not show its PLU-usage map (14/17): its clears are confirmed by "
                                         "reading a block of each area instead.");
    const tmk::LanguageFile *m_language = nullptr;
};

} // namespace tmk5824
