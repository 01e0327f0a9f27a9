/*
 * Runs a WebSocket server whose accepts, reads and writes are all handlers on one io_context
 * thread. Accept installs the newest connection as the session, Read records each message and
 * calls the owner's callbacks, and Enqueue with WriteNext sends queued frames one by one. Public
 * send calls only post work to that thread, so session state needs no lock. What other threads
 * read, such as messages, flags and counts, is guarded by the mutex, and waiters are woken through
 * the condition variable. Handlers hold shared pointers to the core and the session, which keep
 * both alive until the last one has run.
 */
#include "robot-sim/camera_signaling_server.hpp"

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "engine/core/time.hpp"

namespace robot_sim {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// One client connection, touched only on the server thread.
struct Session : std::enable_shared_from_this<Session> {
    explicit Session(tcp::socket socket) : ws(std::move(socket)) {}
    websocket::stream<beast::tcp_stream> ws;
    beast::flat_buffer buffer;
    struct Outgoing {
        bool text = true;
        bool close = false;
        std::string data;
    };
    // The front entry stays queued until its write completes, because the write reads straight
    // from its data. Appending to a deque leaves that entry where it is.
    std::deque<Outgoing> writes;
    // True while a write or close is in progress; a Beast stream allows only one write at a time.
    bool writing = false;
    bool open = false;
    bool helloSeen = false;
};

}  // namespace

struct CameraSignalingServer::Core : std::enable_shared_from_this<CameraSignalingServer::Core> {
    asio::io_context ioc;
    tcp::acceptor acceptor{ioc};
    std::shared_ptr<Session> session;
    std::thread thread;

    // Guards the messages, the two hello flags, the connection count and the connected flag.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<Message> messages;
    bool helloReceived = false;
    bool helloRejected = false;
    int connections = 0;
    bool connected = false;
    std::atomic<bool> resetAfterHandshake{false};

    // These point at the server's public members, so a callback assigned after construction is
    // still found. They stay valid because the destructor joins the thread before the members go.
    std::function<void()>* onHello = nullptr;
    std::function<void(const std::string&)>* onMessage = nullptr;

    void Accept() {
        acceptor.async_accept(
            [self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
                // Closing the acceptor ends up here, and not calling Accept again ends the loop.
                if (ec) return;
                auto next = std::make_shared<Session>(std::move(socket));
                // The newcomer wins: closing the old socket makes its pending read fail, which
                // ends that session.
                if (self->session) {
                    beast::error_code ignored;
                    beast::get_lowest_layer(self->session->ws).socket().close(ignored);
                }
                // Current from now on, but not yet open, so anything sent before the handshake
                // completes is dropped.
                self->session = next;
                next->ws.async_accept([self, next](beast::error_code ec) {
                    if (ec) {
                        // A refused handshake (e.g. a request over the header limit): hang up,
                        // so the client learns of it at once.
                        beast::error_code ignored;
                        beast::get_lowest_layer(next->ws).socket().close(ignored);
                        return;
                    }
                    if (self->resetAfterHandshake.load()) {
                        // Linger 0: the close resets the connection.
                        beast::error_code ignored;
                        auto& socket = beast::get_lowest_layer(next->ws).socket();
                        socket.set_option(asio::socket_base::linger(true, 0), ignored);
                        socket.close(ignored);
                        {
                            std::lock_guard lock(self->mutex);
                            ++self->connections;
                        }
                        self->changed.notify_all();
                        return;
                    }
                    next->open = true;
                    {
                        std::lock_guard lock(self->mutex);
                        ++self->connections;
                        self->connected = true;
                    }
                    self->changed.notify_all();
                    self->Read(next);
                });
                // Waits for the next client at once, without waiting for this handshake.
                self->Accept();
            });
    }

    void Read(const std::shared_ptr<Session>& s) {
        s->ws.async_read(
            s->buffer, [self = shared_from_this(), s](beast::error_code ec, std::size_t) {
                if (ec) {
                    s->open = false;
                    {
                        std::lock_guard lock(self->mutex);
                        // A replaced session's read can fail after its successor has connected;
                        // without this check it would mark the new connection as gone.
                        if (self->session == s) self->connected = false;
                    }
                    self->changed.notify_all();
                    return;
                }
                Message message{s->ws.got_text(), beast::buffers_to_string(s->buffer.data()),
                                engine::MonotonicSeconds()};
                // The next read appends to the buffer, so leftovers would be glued to the front of
                // the next message.
                s->buffer.consume(s->buffer.size());
                // The hello is judged once per connection. The same text sent again later is an
                // ordinary message and goes to onMessage.
                const bool first = !s->helloSeen;
                s->helloSeen = true;
                const bool isHello = message.text && message.data == kHello;
                {
                    // Recorded before the callbacks run, so a waiter can wake before onMessage has
                    // handled the text. Refused first messages are recorded too.
                    std::lock_guard lock(self->mutex);
                    self->messages.push_back(message);
                    if (first && isHello) self->helloReceived = true;
                    if (first && !isHello) self->helloRejected = true;
                }
                self->changed.notify_all();
                if (first && !isHello) {
                    self->Enqueue(s, {true, true, {}});
                    return;
                }
                // The mutex is free here, so a callback may call the getters. Binary messages
                // after the hello are recorded but not passed on, and the next read starts only
                // when the callback returns.
                if (first) {
                    if (*self->onHello) (*self->onHello)();
                } else if (message.text && *self->onMessage) {
                    (*self->onMessage)(message.data);
                }
                self->Read(s);
            });
    }

    // Server thread only. Starts a write if none is running; otherwise the completion handler
    // reaches this entry in its turn.
    void Enqueue(const std::shared_ptr<Session>& s, Session::Outgoing out) {
        if (!s || !s->open) return;
        s->writes.push_back(std::move(out));
        if (!s->writing) WriteNext(s);
    }

    void WriteNext(const std::shared_ptr<Session>& s) {
        if (s->writes.empty() || !s->open) {
            s->writing = false;
            return;
        }
        s->writing = true;
        Session::Outgoing& next = s->writes.front();
        auto self = shared_from_this();
        // Frames queued before the close have been sent by now; those queued behind it are
        // discarded when it completes.
        if (next.close) {
            s->ws.async_close(websocket::close_code::normal, [self, s](beast::error_code) {
                s->writes.clear();
                s->writing = false;
                s->open = false;
                // No read is pending after a refused hello, so the close is what ends it.
                {
                    std::lock_guard lock(self->mutex);
                    if (self->session == s) self->connected = false;
                }
                self->changed.notify_all();
            });
            return;
        }
        s->ws.text(next.text);
        s->ws.async_write(asio::buffer(next.data), [self, s](beast::error_code ec, std::size_t) {
            s->writes.pop_front();
            // A failed write drops the rest of the queue; the open flag is left to the read or
            // close handler.
            if (ec) {
                s->writes.clear();
                s->writing = false;
                return;
            }
            self->WriteNext(s);
        });
    }
};

CameraSignalingServer::CameraSignalingServer(const std::string& address, std::uint16_t port)
    : core_(std::make_shared<Core>()) {
    core_->onHello = &onHello;
    core_->onMessage = &onMessage;
    // A bad address or a port that cannot be bound throws here, before the thread exists.
    const tcp::endpoint endpoint(asio::ip::make_address(address), port);
    core_->acceptor.open(endpoint.protocol());
    core_->acceptor.set_option(asio::socket_base::reuse_address(true));
    core_->acceptor.bind(endpoint);
    core_->acceptor.listen();
    // The first accept must be pending before run() starts, since run() returns as soon as it has
    // no work.
    core_->Accept();
    core_->thread = std::thread([core = core_] { core->ioc.run(); });
}

CameraSignalingServer::~CameraSignalingServer() {
    // The sockets are closed on the server thread, which owns them. The pending operations then
    // fail, run() runs out of work and the join returns. Destroying the server from one of its own
    // callbacks would make the thread join itself.
    asio::post(core_->ioc, [core = core_] {
        beast::error_code ignored;
        core->acceptor.close(ignored);
        if (core->session) beast::get_lowest_layer(core->session->ws).socket().close(ignored);
        core->session.reset();
    });
    core_->thread.join();
}

std::uint16_t CameraSignalingServer::port() const {
    return core_->acceptor.local_endpoint().port();
}

void CameraSignalingServer::SendText(std::string text) {
    asio::post(core_->ioc, [core = core_, text = std::move(text)]() mutable {
        // The session is looked up when this runs, not when SendText was called, so a text can
        // reach a connection that took over in between.
        core->Enqueue(core->session, {true, false, std::move(text)});
    });
}

void CameraSignalingServer::SendBinary(std::string bytes) {
    asio::post(core_->ioc, [core = core_, bytes = std::move(bytes)]() mutable {
        core->Enqueue(core->session, {false, false, std::move(bytes)});
    });
}

void CameraSignalingServer::Close() {
    // Takes its place in the same queue, so texts sent earlier go out first.
    asio::post(core_->ioc, [core = core_] { core->Enqueue(core->session, {true, true, {}}); });
}

std::vector<CameraSignalingServer::Message> CameraSignalingServer::Messages() const {
    std::lock_guard lock(core_->mutex);
    return core_->messages;
}

bool CameraSignalingServer::WaitForMessages(std::size_t count,
                                            std::chrono::milliseconds limit) const {
    std::unique_lock lock(core_->mutex);
    // The count covers all connections since construction, as messages are never cleared. Returns
    // false if the limit passes first.
    return core_->changed.wait_for(lock, limit, [&] { return core_->messages.size() >= count; });
}

bool CameraSignalingServer::helloReceived() const {
    std::lock_guard lock(core_->mutex);
    // Stays true once set, even after that client has gone.
    return core_->helloReceived;
}

bool CameraSignalingServer::helloRejected() const {
    std::lock_guard lock(core_->mutex);
    return core_->helloRejected;
}

void CameraSignalingServer::ResetAfterHandshake(bool reset) {
    core_->resetAfterHandshake = reset;
}

int CameraSignalingServer::connections() const {
    std::lock_guard lock(core_->mutex);
    // Counts completed handshakes, including connections that were then reset or refused for their
    // first message.
    return core_->connections;
}

bool CameraSignalingServer::connected() const {
    std::lock_guard lock(core_->mutex);
    return core_->connected;
}

}  // namespace robot_sim
