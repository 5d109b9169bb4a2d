/*
 * Accepts loopback connections, connects each to the target and joins the two sockets with two
 * Pipes, one per direction. A Pipe stamps what it reads with the times it leaves the link and
 * arrives, then writes it out in order when those times come. Handlers run on the relay's one
 * thread, so the Pipes need no locks. Pending handlers hold a shared_ptr to their Pipe, which
 * keeps it alive as long as it has work.
 */
#include "support/servers/ShapingRelay.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <array>
#include <deque>
#include <list>
#include <thread>
#include <vector>

namespace quillo::test {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// One direction of one connection: read from `from`, write to `to` at the link's pace.
class Pipe : public std::enable_shared_from_this<Pipe> {
public:
    Pipe(std::shared_ptr<tcp::socket> from, std::shared_ptr<tcp::socket> to, LinkShape shape)
        : m_from(std::move(from))
        , m_to(std::move(to))
        , m_shape(shape)
        , m_readTimer(m_from->get_executor())
        , m_writeTimer(m_from->get_executor())
    {
    }

    void start() { read(); }

private:
    // A chunk stays in m_chunks until it is written to the far side, so one that has departed but
    // not arrived is still there without counting as queued.
    struct Chunk {
        std::vector<char> bytes;
        Clock::time_point departs; // leaves the link queue
        Clock::time_point arrives; // reaches the far side
    };

    bool shaped() const { return m_shape.bitsPerSecond != 0; }
    // Only for a shaped link, as it divides by the rate. 1448 bytes at 1,000,000 bits per second
    // take 11.584 ms.
    Clock::duration airtime(std::size_t bytes) const
    {
        return std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(static_cast<double>(bytes) * 8 / static_cast<double>(m_shape.bitsPerSecond)));
    }
    // Bytes in the link queue (not yet departed) now.
    std::size_t queued(Clock::time_point now) const
    {
        std::size_t n = 0;
        for (const Chunk& c : m_chunks)
            n += c.departs > now ? c.bytes.size() : 0;
        return n;
    }

    void read()
    {
        if (m_closed)
            return;
        const auto now = Clock::now();
        // The limit is checked before reading, so the last segment may pass it: with 8192 bytes
        // allowed, 7240 queued still lets 1448 more in, making 8688. Not reading is what pushes
        // the backlog to the sender.
        if (shaped() && queued(now) >= m_shape.queueBytes) {
            // Full: look again when the oldest queued chunk has left.
            auto next = std::find_if(m_chunks.begin(), m_chunks.end(), [&](const Chunk& c) { return c.departs > now; });
            m_readTimer.expires_at(next == m_chunks.end() ? now : next->departs);
            m_readTimer.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
                if (!ec)
                    self->read();
            });
            return;
        }
        // Segments of an Ethernet link's size, so that the pacing is as fine as a real one's.
        m_from->async_read_some(net::buffer(m_buffer.data(), shaped() ? 1448 : m_buffer.size()),
            [self = shared_from_this()](const boost::system::error_code& ec, std::size_t n) { self->onRead(ec, n); });
    }

    void onRead(const boost::system::error_code& ec, std::size_t n)
    {
        if (ec) {
            close();
            return;
        }
        const auto now = Clock::now();
        // The bytes are copied out because the read() below uses m_buffer again.
        Chunk c { std::vector<char>(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(n)), now, now };
        if (shaped()) {
            // A chunk starts when the link is free, or now if it has been idle. Two 1448-byte
            // chunks read together at time 0, at 1,000,000 bits per second with a 50 ms delay,
            // depart at 11.584 and 23.168 ms and arrive at 61.584 and 73.168 ms.
            m_linkFree = std::max(m_linkFree, now) + airtime(n);
            c.departs = m_linkFree;
            c.arrives = m_linkFree + m_shape.delay;
        }
        m_chunks.push_back(std::move(c));
        write();
        read();
    }

    void write()
    {
        if (m_writing || m_chunks.empty() || m_closed)
            return;
        // Covers both the wait and the write, so one chunk is under way at a time and order is
        // kept. onRead() may call write() meanwhile; it returns and the chunk waits its turn.
        m_writing = true;
        m_writeTimer.expires_at(m_chunks.front().arrives);
        m_writeTimer.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
            if (ec)
                return;
            net::async_write(
                *self->m_to, net::buffer(self->m_chunks.front().bytes), [self](const boost::system::error_code& ec, std::size_t) {
                    self->m_writing = false;
                    if (ec) {
                        self->close();
                        return;
                    }
                    // Only now may the chunk go, since async_write() used its bytes until here.
                    // Adding to the end of a deque leaves the front element in place.
                    self->m_chunks.pop_front();
                    self->write();
                });
        });
    }

    void close()
    {
        if (m_closed)
            return;
        // The opposite Pipe shares both sockets, so closing them makes its pending reads and
        // writes fail and it closes too. The timers are cancelled so that their handlers let go of
        // this Pipe at once.
        m_closed = true;
        boost::system::error_code ignored;
        m_from->close(ignored);
        m_to->close(ignored);
        m_readTimer.cancel();
        m_writeTimer.cancel();
    }

    std::shared_ptr<tcp::socket> m_from;
    std::shared_ptr<tcp::socket> m_to;
    LinkShape m_shape;
    net::steady_timer m_readTimer;
    net::steady_timer m_writeTimer;
    std::array<char, 64 * 1024> m_buffer {};
    std::deque<Chunk> m_chunks;
    Clock::time_point m_linkFree {};
    bool m_writing = false;
    bool m_closed = false;
};

} // namespace

struct ShapingRelay::Impl {
    // Declared before the acceptor, which is built on it and must be destroyed first.
    net::io_context io;
    tcp::acceptor acceptor { io };
    std::string host;
    std::uint16_t targetPort;
    LinkShape toClient;
    LinkShape toTarget;
    std::thread thread;

    void accept()
    {
        acceptor.async_accept([this](const boost::system::error_code& ec, tcp::socket socket) {
            if (ec)
                return;
            auto client = std::make_shared<tcp::socket>(std::move(socket));
            auto target = std::make_shared<tcp::socket>(io);
            // The host must be a numeric address, as make_address() looks up no names.
            target->async_connect(tcp::endpoint(net::ip::make_address(host), targetPort),
                [this, client, target](const boost::system::error_code& ec) {
                    if (ec)
                        return;
                    // Small receive buffers: what the link has not taken yet
                    // waits in the sender, not in the relay's kernel.
                    for (const auto& s : { client, target }) {
                        // Without no_delay, small chunks could be held back to be merged, which
                        // would blur the pacing.
                        boost::system::error_code ignored;
                        s->set_option(tcp::no_delay(true), ignored);
                    }
                    // The shaped direction towards the client reads from the target, so it is the
                    // target's socket that gets the small buffer.
                    if (toClient.bitsPerSecond)
                        target->set_option(net::socket_base::receive_buffer_size(8 * 1024));
                    if (toTarget.bitsPerSecond)
                        client->set_option(net::socket_base::receive_buffer_size(8 * 1024));
                    std::make_shared<Pipe>(target, client, toClient)->start();
                    std::make_shared<Pipe>(client, target, toTarget)->start();
                });
            // Accept again at once, without waiting for the target to connect, so several
            // connections can be served side by side.
            accept();
        });
    }
};

ShapingRelay::ShapingRelay(std::string targetHost, std::uint16_t targetPort, LinkShape toClient, LinkShape toTarget)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->host = std::move(targetHost);
    m_impl->targetPort = targetPort;
    m_impl->toClient = toClient;
    m_impl->toTarget = toTarget;
    const tcp::endpoint local(net::ip::make_address("127.0.0.1"), 0);
    m_impl->acceptor.open(local.protocol());
    m_impl->acceptor.bind(local);
    m_impl->acceptor.listen();
    // The first accept is queued before the thread starts, because run() returns as soon as it has
    // no work.
    m_impl->accept();
    m_impl->thread = std::thread([impl = m_impl.get()] { impl->io.run(); });
}

ShapingRelay::~ShapingRelay()
{
    // stop() makes run() return even with connections open; the join then ensures that no handler
    // still uses m_impl when it is destroyed.
    m_impl->io.stop();
    m_impl->thread.join();
}

std::uint16_t ShapingRelay::port() const
{
    return m_impl->acceptor.local_endpoint().port();
}

} // namespace quillo::test
