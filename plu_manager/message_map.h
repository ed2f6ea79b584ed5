#pragma once
// TMessagemap: the message-usage map of a network scale and the message numbers it leaves free,
// for the foreign-format import, which gives each imported PLU the next free number and its
// text. ReadMap asks for the scale's address (TMapipfrm through a hook) and reads the ten map
// blocks over the transport; the free list and the texts are plain code.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <functional>

namespace tmk {
class TScaleBusComm;
}

namespace itemdesk {

class TMessagemap {
public:
    explicit TMessagemap(tmk::TScaleBusComm *comm) : m_comm(comm) {}

    // The address dialog: shows the text, returns false unless OK was pressed with "Check
    // Message" ticked; the edited address comes back in `address`.
    std::function<bool(QString &address)> askAddress;
    QString addressText;
    int udpPort = 5001;

    // Reads blocks 0..9 of the map (14/18) from the scale at the edited address, then builds the
    // free list. False on any failure; nothing is kept then.
    bool ReadMap();
    // The free numbers from the map bytes: byte k (from 1) that is not FFh gives, for each clear
    // bit b (1 = least significant), the number 8k - b + 1.
    void BuildFreeList();
    QString FreeNumber(int index) const { return index >= 0 && index < freeList.size() ? freeList[index] : QString(); }
    // The texts set so far, trimmed; an empty one as seven CR LF pairs.
    // (Both inline: the sheet readers use them without the scale link.)
    void GetTexts(QStringList &list) const
    {
        list.clear();
        for (int i = 0; i < m_count; ++i) {
            const QString t = i < m_texts.size() ? m_texts[i].trimmed() : QString();
            list << (t.isEmpty() ? QStringLiteral("\r\n").repeated(7) : t);
        }
    }
    void SetText(int index, const QString &text)
    {
        if (index < 0 || index >= 20000)
            return;
        while (m_texts.size() <= index)
            m_texts << QString();
        m_texts[index] = text;
        // The free numbers come in any order (those of one map byte from the highest down): the
        // list reaches the highest number set so far.
        m_count = std::max(m_count, index + 1);
    }
    static bool IsBitSet(quint8 byte, int bit) { return byte & (1 << (bit - 1)); }

    QByteArray map;
    QStringList freeList;
    QString lastProblem;

private:
    tmk::TScaleBusComm *m_comm;
    QStringList m_texts;
    int m_count = 0;
};

} // namespace itemdesk
