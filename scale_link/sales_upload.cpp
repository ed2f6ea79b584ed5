#include "scale_link/sales_upload.h"

#include "core/lang_fmt.h"
#include "core/scale_requests.h"
#include "core/transfer_confirm.h"
#include "core/base/rtl.h"
#include "core/data_module.h"
#include "core/scale_bus_comm.h"
#include "core/scale_packing.h"
#include "scale_link/download_images.h"
#include "core/font_codes.h"
#include "scale_link/scale_grid.h"
#include "scale_link/scale_transfer.h"

#include <QDateTime>
#include <QSet>
#include <climits>
#include <cstring>

using tmk::AnsiString;

namespace tmk5824 {

namespace {

// Block numbers are 16 bits: a count beyond what they can address is no count.
constexpr qint64 kMaxSaleCount = 2 * 65536;

} // namespace

SalesUpload::SalesUpload(tmk::TScaleBusComm &comm, ScaleTransfer &transfer, const ScaleProfile &profile, tmk::TDM &dm,
                         StatusSink &status, const tmk::LanguageFile &language, TransferControl &control, Options options)
    : m_comm(comm), m_transfer(transfer), m_profile(profile), m_dm(dm), m_status(status), m_language(language), m_control(control), m_options(std::move(options))
{
}

void SalesUpload::textLine(const char *key)
{
    m_status.addLine(LangStr(key));
}

bool SalesUpload::UploadNewAccountInTurn(const ScaleGrid &grid)
{
    m_control.clearAbort();
    m_scalesUploaded = 0;
    const tmk::TMode runMode = IsSerialAddressInList(grid) ? tmk::tmCOM : tmk::tmTCPIP;
    m_comm.setBroadCast(false);
    m_comm.setMode(runMode);
    if (!m_comm.SetActive(1, m_comm.host(), m_options.scalePort)) {
        m_status.addLine(m_comm.lastStatus());
        return false;
    }
    if (!DeleteSaleListFiles(m_options.workDir, m_options.saleListFile))
        m_status.addLine(QStringLiteral("%1: %2").arg(m_options.saleListFile, LangStr("sError")));
    m_departments = m_loadDepartments ? m_loadDepartments() : DeptRateTable();
    loadNameCodes();

    // A scale whose sales did not all come is not disconnected: it keeps them for the next run.
    PerScaleRules rules;
    rules.letGoAfterFailedVisit = false;
    const ScaleWalk walk{m_comm, &m_transfer, grid, m_status, [this](const char *key) { return LangStr(key); }, m_control, quint16(m_options.scalePort)};
    m_scalesUploaded = forEachMarkedScale(walk, rules, [&](MarkedScale &scale) {
        return UploadAccountData(tmk::toAnsi(scale.target.text)) ? Visit::Ok : Visit::Failed;
    }).ok;

    m_comm.setMode(runMode);
    m_comm.SetActive(0, m_comm.host(), m_options.scalePort);
    m_dm.closeConnection();
    m_departments.clear();
    return !m_control.abortRequested();
}

void SalesUpload::loadNameCodes()
{
    SaleDecodeOptions &d = m_options.decode;
    if (!d.chinese || d.fullCode || m_options.programDir.isEmpty())
        return;
    tmk::FontCodeMap fonts;
    LoadCharList(fonts, m_options.programDir, false);
    d.codeTable = fonts.codes();
}

bool SalesUpload::loadScaleUserCodes()
{
    SaleDecodeOptions &d = m_options.decode;
    d.userCodes.clear();
    // Unlimited scales and full-code names carry the characters themselves.
    if (!d.chinese || d.fullCode || m_profile.PluType == kPluTypeNoLimit)
        return true;
    const auto read = [this](quint16 block) {
        return tmk::confirm::readConfirmed(m_comm, [&] { return tmk::req::readBlock(m_comm, block); }).value_or(QByteArray());
    };
    const std::optional<QList<quint16>> codes = ReadScaleUserIndex(read, m_profile.PluType, m_options.map);
    if (!codes) {
        m_status.addLine(tmk::LangFmtOr(&m_language, QStringLiteral("sUserIndexUnread"),
                                        QStringLiteral("The scale's user index cannot be read; its sales are left on it."), {}));
        textLine("sCommunicateError");
        return false;
    }
    d.userCodes = *codes;
    return true;
}

bool SalesUpload::UploadAccountData(const AnsiString &address)
{
    m_options.decode.pluType = m_profile.PluType;
    m_options.decode.nameLength = m_profile.NameLength;
    if (!loadScaleUserCodes())
        return false;
    return m_profile.PluType == kPluTypeNoLimit ? uploadNoLimit(address) : uploadRing(address);
}

std::optional<QByteArray> SalesUpload::answered(std::optional<QByteArray> answer)
{
    if (!answer) {
        if (!m_comm.lastStatus().isEmpty())
            m_status.addLine(m_comm.lastStatus());
        textLine("sCommunicateError");
    }
    return answer;
}

std::optional<QByteArray> SalesUpload::confirmedRead(const std::function<std::optional<QByteArray>()> &read)
{
    return answered(tmk::confirm::readConfirmed(m_comm, read));
}

bool SalesUpload::sameStatement(const QByteArray &first, const QByteArray &again, int from, int length)
{
    if (first.mid(from, length) == again.mid(from, length))
        return true;
    m_status.addLine(tmk::LangFmtOr(&m_language, QStringLiteral("sSalesChangedDuringUpload"),
                                    QStringLiteral("The scale told other sales at the end of the upload than at its start; "
                                                   "nothing is stored and the sales are left on the scale for the next upload."),
                                    {}));
    textLine("sCommunicateError");
    return false;
}

bool SalesUpload::freeSales(quint8 command, quint16 address, QByteArrayView data,
                            const std::function<std::optional<bool>(bool *final)> &freed)
{
    quint8 record[tmk::wire::kRecordSize];
    quint8 bytes[tmk::wire::kDataSize] = {};
    std::memcpy(bytes, data.data(), size_t(qMin<qsizetype>(data.size(), tmk::wire::kDataSize)));
    tmk::wire::BuildRecord(record, command, address, bytes);
    // The acknowledgement alone is no proof (a late answer of an earlier record looks the same):
    // the count or the pointers read afterwards show the sales freed.
    const bool ok = freed ? tmk::confirm::sendConfirmedBy(m_comm, record, freed, QStringLiteral("The freeing of the sales read"))
                          : tmk::req::sendRecord(m_comm, command, address, QByteArrayView(reinterpret_cast<const char *>(bytes), tmk::wire::kDataSize));
    if (!ok && !m_comm.lastStatus().isEmpty())
        m_status.addLine(m_comm.lastStatus());
    return ok;
}

bool SalesUpload::freeAll(const std::function<std::optional<bool>(bool *final)> &freed)
{
    // 132 frees every sale the scale holds when it comes, those rung up since the count too: a
    // try whose acknowledgement was lost may have been carried out, and sending it again blindly
    // would free what was rung up since unread. So each try goes alone and waits for its answer
    // as long as the transport's tries would have taken all together (a try held on its way
    // lands and is answered meanwhile); the count read after it, answered or not, tells whether
    // it is to go again.
    quint8 record[tmk::wire::kRecordSize];
    const quint8 zero[tmk::wire::kDataSize] = {};
    tmk::wire::BuildRecord(record, 132, 0, zero);
    const int retries = m_comm.retryCount();
    const int interval = m_comm.retryInterval();
    const int tries = retries + 1;
    for (int t = 0; t < tries; ++t) {
        m_comm.setRetryCount(0);
        m_comm.setRetryInterval(int(qMin<qint64>(qint64(interval) * tries, INT_MAX)));
        m_comm.skipOwedAnswersOnce();
        m_comm.SendRawRecord(record, tmk::wire::kRecordSize);
        m_comm.setRetryCount(retries);
        m_comm.setRetryInterval(interval);
        m_comm.AwaitSkippedAnswers();
        if (m_comm.lastResult() == tmk::rcRefused || m_comm.lastResult() == tmk::rcAborted) {
            if (!m_comm.lastStatus().isEmpty())
                m_status.addLine(m_comm.lastStatus());
            return false;
        }
        bool final = false;
        const std::optional<bool> took = freed(&final);
        if (!took || final) {
            if (!took && !m_comm.lastStatus().isEmpty())
                m_status.addLine(m_comm.lastStatus());
            return false;
        }
        if (*took)
            return true;
    }
    m_status.addLine(m_language.LangFmt(QStringLiteral("sSalesNotFreed"), {tries}));
    return false;
}

void SalesUpload::takeRecords(const AnsiString &address, SalesEdition edition, const QByteArray &block,
                              quint32 firstSlot, int count, QList<UploadedSale> &out) const
{
    tmk::TNewAccount records[2];
    const quint8 *data = reinterpret_cast<const quint8 *>(block.constData());
    switch (edition) {
    case SalesEdition::Dalvey: DecodePackSaleRecords(address, data, records, count, m_options.decode); break;
    case SalesEdition::Zuduzived: DecodeGstSaleRecords(address, data, records, count, m_options.decode); break;
    default: DecodeSaleRecords(address, data, records, count, m_options.decode); break;
    }
    for (int k = 0; k < count; ++k)
        out.append({firstSlot + quint32(k),
                    QByteArray(reinterpret_cast<const char *>(data) + kSaleRecordSize * k, kSaleRecordSize), records[k]});
}

bool SalesUpload::uploadNoLimit(const AnsiString &address)
{
    const auto readCount = [this] { return tmk::req::readSub(m_comm, tmk::req::SalesCount); };
    const std::optional<QByteArray> count = confirmedRead(readCount);
    if (!count)
        return false;
    const quint8 *d = reinterpret_cast<const quint8 *>(count->constData());
    const qint64 n = qint32(tmk::BytesBEToInt(d + 4, 4));
    if (n > kMaxSaleCount) {
        textLine("sDataError");
        return false;
    }
    const int blocks = n > 0 ? int((n + 1) / 2) : 0;
    const quint8 command = m_profile.Family == QLatin1String("KT") ? 133 : 136;
    const auto read = [&](int b) { return tmk::req::readRecord(m_comm, command, quint16(b)); };
    QList<QByteArray> answers;
    for (int b = 0; b < blocks; ++b) {
        m_status.showCount(LangStr("sUploadAccount"), b + 1, blocks);
        const std::optional<QByteArray> block = confirmedRead([&] { return read(b); });
        if (!block)
            return false;
        answers << *block;
    }
    // The count once more: 132 frees every sale the scale holds, so it goes only when the count
    // is still the one read. Every earlier count answer showed n, so only an answer of n can be
    // a late copy of one (the same request): a count of n is asked twice (doubtNextRead()), and
    // a count showing anything else is the scale's own.
    const auto countOf = [](const QByteArray &answer) {
        return qint64(qint32(tmk::BytesBEToInt(reinterpret_cast<const quint8 *>(answer.constData()) + 4, 4)));
    };
    const auto readCountTwice = [&] {
        m_comm.doubtNextRead();
        return readCount();
    };
    const std::optional<QByteArray> countAgain = blocks > 0 ? confirmedRead(readCountTwice) : count;
    if (!countAgain)
        return false;
    const qint64 nowHeld = countOf(*countAgain);
    // The list only grows until it is freed: with sales rung up meanwhile, the records read are
    // still its first n. They are stored and every sale stays on the scale; the next upload
    // finds them there and stores only the rest.
    const bool grown = nowHeld > n && nowHeld <= kMaxSaleCount;
    if (!grown && !sameStatement(*count, *countAgain, 4, 4))
        return false;
    QList<UploadedSale> sales;
    for (int b = 0; b < blocks; ++b) {
        const int m = 2 * b + 2 < n ? 2 : int(n - 2 * b);
        takeRecords(address, m_options.edition, answers[b], quint32(2 * b), m, sales);
    }
    if (!storeSales(address, m_options.edition, sales))
        return false;
    if (grown) {
        m_status.addLine(m_language.LangFmt(QStringLiteral("sSalesCameDuringUpload"), {nowHeld - n, n}));
        return false;
    }
    // Command 132: the scale may free the sales read. Freed, its count is below the one read
    // (sales rung up since count on); the same count means the record did not reach it, and it
    // goes again; a higher one means sales came that were not read, and none is freed blindly.
    if (n <= 0)
        return finishScale(address, freeSales(132, 0, {}, {}));
    return finishScale(address, freeAll([&](bool *final) -> std::optional<bool> {
        // Asked once; only a count of n can be a copy of an earlier answer (and would send 132
        // again, freeing what was rung up since unread): that one is asked twice.
        std::optional<QByteArray> after = confirmedRead(readCount);
        if (after && countOf(*after) == n)
            after = confirmedRead(readCountTwice);
        if (!after)
            return std::nullopt;
        const qint64 left = countOf(*after);
        if (left > n) {
            m_status.addLine(tmk::LangFmtOr(&m_language, QStringLiteral("sSalesLeftAfterFree"),
                                            QStringLiteral("The scale counts %d sales after the %d read were to be freed; it is "
                                                           "not told again, and what it keeps is read by the next upload."),
                                            {left, n}));
            *final = true;
            return false;
        }
        return left < n;
    }));
}

bool SalesUpload::uploadRing(const AnsiString &address)
{
    textLine("sUploadAccountData");
    const auto readPointers = [this] { return tmk::req::readSub(m_comm, tmk::req::SalesPointers); };
    const std::optional<QByteArray> pointers = confirmedRead(readPointers);
    if (!pointers)
        return false;
    const quint8 *d = reinterpret_cast<const quint8 *>(pointers->constData());
    const auto word = [d](int at) { return int(d[at] | (d[at + 1] << 8)); };
    const int start1 = word(0), end1 = word(2), start2 = word(4), end2 = word(6);
    const int c1 = qMax(0, end1 - start1 + 1);
    const int c2 = start2 == 0 ? 0 : qMax(0, end2 - start2 + 1);
    m_status.addLine(tmk::rtl::format(QStringLiteral("Block1 %2.2x %2.2x %2.2x %2.2x --- %d"), {d[0], d[1], d[2], d[3], c1}));
    m_status.addLine(tmk::rtl::format(QStringLiteral("Block2 %2.2x %2.2x %2.2x %2.2x --- %d"), {d[4], d[5], d[6], d[7], c2}));

    const struct { int start, count; const char *text; } ranges[2] = {{start1, c1, "sUploadFirstBlock"},
                                                                      {start2, c2, "sUploadSecondBlock"}};
    QList<quint16> numbers;
    QList<QByteArray> answers;
    for (const auto &range : ranges) {
        for (int i = 0; i < range.count; ++i) {
            m_status.showCount(LangStr(range.text), i + 1, range.count);
            const quint16 block = quint16(range.start + i);
            const std::optional<QByteArray> records = confirmedRead([&] { return tmk::req::readBlock(m_comm, block); });
            if (!records)
                return false;
            numbers << block;
            answers << *records;
        }
    }
    // The pointers once more: what is stored and freed is exactly the ring they state.
    const std::optional<QByteArray> pointersAgain = numbers.isEmpty() ? pointers : confirmedRead(readPointers);
    if (!pointersAgain || !sameStatement(*pointers, *pointersAgain, 0, 8))
        return false;
    QList<UploadedSale> sales;
    for (qsizetype i = 0; i < answers.size(); ++i)
        takeRecords(address, SalesEdition::Default, answers[i], quint32(numbers[i]) * 2, 2, sales);
    // The ring keeps the default layout whatever the edition.
    if (!storeSales(address, SalesEdition::Default, sales))
        return false;
    quint16 last = quint16(start2 > 0 ? end2 : end1);
    if (numbers.isEmpty()) {
        const char lastBytes[2] = {char(last), char(last >> 8)};
        return finishScale(address, freeSales(tmk::req::kCommand, tmk::req::SalesDone, QByteArrayView(lastBytes, 2), {}));
    }
    // A last block with an empty half takes the next sale there, and the pointers do not show
    // it: a sale rung up into it after it was read would be freed unread. Such a block stays on
    // the scale, freed with the blocks before it only once it is full; its sales are kept as
    // stored, so the next upload does not store them again.
    QSet<quint32> keptSlots;
    if (!SalesStore::Keeps(SalesEdition::Default, sales.last().record)) {
        keptSlots = {quint32(numbers.last()) * 2, quint32(numbers.last()) * 2 + 1};
        m_status.addLine(LangStr("sSalesLastBlockKept"));
        if (numbers.size() < 2)
            return finishScale(address, true, keptSlots);
        last = numbers[numbers.size() - 2];
    }
    const char lastBytes[2] = {char(last), char(last >> 8)};
    // Freed, the last block freed lies in neither range the pointers read afterwards state; the
    // record goes again while it does (freeing up to the same block twice frees nothing more).
    return finishScale(address, freeSales(tmk::req::kCommand, tmk::req::SalesDone, QByteArrayView(lastBytes, 2),
                                          [&](bool *) -> std::optional<bool> {
        const std::optional<QByteArray> after = confirmedRead(readPointers);
        if (!after)
            return std::nullopt;
        const quint8 *p = reinterpret_cast<const quint8 *>(after->constData());
        const auto at = [p](int i) { return int(p[i] | (p[i + 1] << 8)); };
        const auto holds = [&](int start, int end) { return start <= last && last <= end; };
        return !holds(at(0), at(2)) && !(at(4) != 0 && holds(at(4), at(6)));
    }), keptSlots);
}

bool SalesUpload::storeSales(const AnsiString &address, SalesEdition edition, const QList<UploadedSale> &sales)
{
    if (sales.isEmpty())
        return true;
    // The sale list gets the lines of the rows stored now, written before the commit and taken
    // back when the commit does not come: it holds what the database holds, never a sale twice.
    const SaleListMark mark = MarkSaleList(m_options.workDir, m_options.saleListFile);
    const auto writeSaleList = [&](const StoredSales &result) {
        QString error;
        if (edition == SalesEdition::Default
            && !AppendSaleListLines(m_options.workDir, m_options.saleListFile, result.stored, m_options.decode.decimals, &error))
            throw tmk::DbError(error);
    };
    StoredSales result;
    try {
        result = StoreUploadedSales(m_dm.connection(), tmk::fromAnsi(address), edition, sales, m_departments, writeSaleList);
    } catch (const tmk::DbError &e) {
        m_status.addLine(e.message());
        if (!RestoreSaleList(m_options.workDir, m_options.saleListFile, mark))
            m_status.addLine(QStringLiteral("%1: %2").arg(m_options.saleListFile, LangStr("sError")));
        return false;
    }
    if (result.earlier > 0)
        m_status.addLine(m_language.LangFmt(QStringLiteral("sSalesStoredBefore"), {result.earlier}));
    return true;
}

bool SalesUpload::finishScale(const AnsiString &address, bool freed, const QSet<quint32> &keptSlots)
{
    if (!freed) {
        textLine("sCommunicateError");
        return false;
    }
    try {
        if (keptSlots.isEmpty())
            ForgetUploadedSales(m_dm.connection(), tmk::fromAnsi(address));
        else
            KeepUploadedSales(m_dm.connection(), tmk::fromAnsi(address), keptSlots);
    } catch (const tmk::DbError &e) {
        // The scale has freed its sales; a stale entry only makes a later run compare in vain.
        m_status.addLine(e.message());
    }
    textLine("sUploadAccountDataOK");
    return true;
}

} // namespace tmk5824
