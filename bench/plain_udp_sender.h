#pragma once
// The yardstick of the transfer benchmarks: a minimal stop-and-wait sender on a plain blocking
// UDP socket to 127.0.0.1, one record out and its answer in. Made with Wait::Poll, it looks for
// each answer without sleeping, as the transport does while a scale answers fast: beside it a
// run shows what it costs beyond the exchanges themselves.
#include "core/scale_record.h"

#include <QByteArray>
#include <arpa/inet.h>
#include <chrono>
#include <sched.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// One record out, its answer in, on a plain blocking socket.
class PlainSender {
public:
    enum class Wait { Sleep, Poll };
    explicit PlainSender(quint16 port, Wait wait = Wait::Sleep) : m_poll(wait == Wait::Poll)
    {
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        timeval tv{1, 0};
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        m_to.sin_family = AF_INET;
        m_to.sin_port = htons(port);
        m_to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        quint8 data[tmk::wire::kDataSize] = {};
        tmk::wire::BuildRecord(m_record, 3, 256, data);
    }
    ~PlainSender() { ::close(m_fd); }
    // A fixed write record (command 3); true when the scale acknowledged it.
    bool send()
    {
        char reply[512];
        sendto(m_fd, m_record, sizeof m_record, 0, reinterpret_cast<sockaddr *>(&m_to), sizeof m_to);
        return answer(reply, sizeof reply) == 1 && reply[0] == 0x02;
    }
    // The datagram as it stands; true when any answer came.
    bool send(const QByteArray &datagram)
    {
        char reply[512];
        sendto(m_fd, datagram.constData(), size_t(datagram.size()), 0, reinterpret_cast<sockaddr *>(&m_to), sizeof m_to);
        return answer(reply, sizeof reply) > 0;
    }

private:
    ssize_t answer(char *reply, size_t size)
    {
        if (!m_poll)
            return recv(m_fd, reply, size, 0);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        do {
            const ssize_t n = recv(m_fd, reply, size, MSG_DONTWAIT);
            if (n >= 0)
                return n;
            sched_yield();
        } while (std::chrono::steady_clock::now() < until);
        return -1;
    }

    bool m_poll = false;
    int m_fd = -1;
    sockaddr_in m_to{};
    quint8 m_record[tmk::wire::kRecordSize];
};
