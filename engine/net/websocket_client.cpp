/*
 * Runs a Boost.Beast WebSocket on a private io_context and thread, while callers stay on the main
 * thread. Public calls post work to Core, whose handlers run one at a time on the I/O thread and
 * hand results back through Deliver. Sends and closes share one queue with a single operation in
 * flight; receives use one buffer, one request at a time. Handlers and the thread hold shared
 * ownership of Core, so it can outlive the client. The destructor silences callbacks, posts
 * Shutdown and then waits for the thread for a limited time.
 */
#include "engine/net/websocket_client.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <deque>
#include <stdexcept>

#include "engine/core/world.hpp"
#include "engine/thread/background_thread.hpp"

namespace engine {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// Bounds the TCP connect only; name resolution runs before it is armed, and the handshake has its
// own timeout.
constexpr auto kConnectTimeout = std::chrono::seconds(30);
// Kept below kJoinLimit, so that a peer that never answers the close frame is cut off before the
// destructor stops waiting for the thread.
constexpr auto kCloseGrace = std::chrono::milliseconds(250);
constexpr auto kJoinLimit = std::chrono::milliseconds(1000);

struct ParsedUrl {
    std::string host;
    std::string port = "80";
    std::string target = "/";
};

// Empty error: `out` is filled.
std::string ParseUrl(const std::string& url, ParsedUrl& out) {
    for (const char c : url) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and be
        // refused as control characters.
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F) return "invalid URL: white space or control character";
    }
    const std::string scheme = "ws://";
    if (url.size() < scheme.size()) return "invalid URL: no ws:// scheme";
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i])
            return "invalid URL: no ws:// scheme";
    }
    const std::size_t authorityStart = scheme.size();
    std::size_t authorityEnd = url.find_first_of("/?#", authorityStart);
    if (authorityEnd == std::string::npos) authorityEnd = url.size();
    const std::string authority = url.substr(authorityStart, authorityEnd - authorityStart);
    if (authority.find('@') != std::string::npos || authority.find('\\') != std::string::npos)
        return "invalid URL: user information is not supported";
    std::string host = authority;
    std::string port;
    // A bracketed address is handled apart because its own colons would mislead the search for the
    // port.
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string::npos) return "invalid URL: unterminated IPv6 address";
        host = authority.substr(1, close - 1);
        const std::string rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return "invalid URL: junk after the IPv6 address";
            port = rest.substr(1);
        }
    } else if (const std::size_t colon = authority.rfind(':'); colon != std::string::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
        if (port.empty()) return "invalid URL: empty port";
    }
    if (host.empty()) return "invalid URL: empty host";
    if (!port.empty()) {
        // Five digits at most keep std::stoi from overflowing: the largest text it sees is
        // "99999", which the range check then refuses.
        if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
            return "invalid URL: bad port";
        const int value = std::stoi(port);
        if (value < 1 || value > 65535) return "invalid URL: port out of range";
        out.port = port;
    }
    // The checks are over by now, so a refused URL leaves `out` untouched.
    out.host = host;
    const std::size_t fragment = url.find('#', authorityEnd);
    std::string target = url.substr(
        authorityEnd, fragment == std::string::npos ? std::string::npos : fragment - authorityEnd);
    if (target.empty() || target.front() != '/') target.insert(target.begin(), '/');
    out.target = target;
    return {};
}

}  // namespace

struct WebSocketClient::Core : std::enable_shared_from_this<WebSocketClient::Core> {
    // One entry of the write queue. A close is queued like a message, so it leaves after the sends
    // requested before it.
    struct Pending {
        std::string data;
        MessageType type = MessageType::Text;
        bool close = false;
        Done done;
    };

    explicit Core(Poster p)
        : poster(std::move(p)),
          work(asio::make_work_guard(ioc)),
          resolver(ioc),
          ws(ioc),
          closeTimer(ioc) {}

    Poster poster;
    // Held apart from Core, so that an action waiting in the poster can test it without keeping
    // Core and its socket alive.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
    // Atomic because the main thread sets Connecting and reads it in state(), while the I/O thread
    // makes the later changes.
    std::atomic<State> state{State::None};
    bool connectRequested = false;    // main thread
    std::size_t maxMessageBytes = 0;  // 0: the WebSocket stack's own limit

    // Declared before the guard, resolver, stream and timer: they are built on it and must be
    // destroyed first.
    asio::io_context ioc;
    // Keeps run() from returning while no operation is pending, such as on an idle open
    // connection. Shutdown drops it.
    asio::executor_work_guard<asio::io_context::executor_type> work;
    tcp::resolver resolver;
    websocket::stream<beast::tcp_stream> ws;
    asio::steady_timer closeTimer;
    std::deque<Pending> writes;
    // True while the front of `writes` is in an asynchronous operation; the stream allows only one
    // write at a time.
    bool writing = false;
    bool reading = false;
    bool shuttingDown = false;
    std::vector<std::uint8_t> readBuffer;

    // Runs `action` on the main thread unless the client is gone by then.
    void Deliver(std::function<void()> action) {
        // The flag is tested when the action runs, not when it is posted. For the test to hold
        // throughout the action, the client must be destroyed on the thread that runs posted
        // actions.
        poster([alive = alive, action = std::move(action)] {
            if (alive->load()) action();
        });
    }
    void Fail(const Done& done, const std::string& error) {
        state = State::Aborted;
        Deliver([done, error] {
            if (done) done(error);
        });
    }

    // Resolve, TCP connect and handshake each start from the handler of the step before. The first
    // error ends the chain through Fail, so `done` is delivered once, and `self` keeps Core alive
    // between steps.
    void Connect(const ParsedUrl& url, Done done) {
        auto self = shared_from_this();
        resolver.async_resolve(
            url.host, url.port,
            [self, url, done](beast::error_code ec, tcp::resolver::results_type results) {
                if (ec) return self->Fail(done, "resolve " + url.host + ": " + ec.message());
                beast::get_lowest_layer(self->ws).expires_after(kConnectTimeout);
                beast::get_lowest_layer(self->ws).async_connect(
                    results, [self, url, done](beast::error_code ec, tcp::endpoint) {
                        if (ec) return self->Fail(done, "connect: " + ec.message());
                        // The TCP stream's timer has to be off before the WebSocket layer's
                        // timeouts take over, or the connect deadline would go on running against
                        // the open connection.
                        beast::get_lowest_layer(self->ws).expires_never();
                        // The suggested client settings limit the handshake but set no idle
                        // timeout, so a quiet connection stays open.
                        self->ws.set_option(
                            websocket::stream_base::timeout::suggested(beast::role_type::client));
                        if (self->maxMessageBytes != 0)
                            self->ws.read_message_max(self->maxMessageBytes);
                        self->ws.async_handshake(url.host + ":" + url.port, url.target,
                                                 [self, done](beast::error_code ec) {
                                                     if (ec)
                                                         return self->Fail(
                                                             done, "handshake: " + ec.message());
                                                     self->state = State::Open;
                                                     self->Deliver([done] {
                                                         if (done) done({});
                                                     });
                                                 });
                    });
            });
    }

    void Receive(std::size_t maxBytes, Received done) {
        // The pieces of one request share readBuffer, so an overlapping request is refused instead
        // of queued.
        if (reading) {
            Deliver([done] { done("a receive is already pending", {}); });
            return;
        }
        if (state != State::Open) {
            Deliver([done] { done("the connection is not open", {}); });
            return;
        }
        reading = true;
        // The buffer's size is the request's limit, which ReadPiece tests against.
        readBuffer.assign(maxBytes, 0);
        ReadPiece(0, std::move(done));
    }

    // Fills the buffer until the message ends or the buffer is full.
    void ReadPiece(std::size_t filled, Received done) {
        auto self = shared_from_this();
        ws.async_read_some(
            asio::buffer(readBuffer.data() + filled, readBuffer.size() - filled),
            [self, filled, done](beast::error_code ec, std::size_t n) mutable {
                // A close by the peer is a normal result with an empty error, not a failure. Bytes
                // gathered for this request so far are not delivered.
                if (ec == websocket::error::closed) {
                    self->reading = false;
                    self->state = State::Closed;
                    self->Deliver([done] {
                        ReceiveResult result;
                        result.messageType = MessageType::Close;
                        done({}, std::move(result));
                    });
                    return;
                }
                if (ec) {
                    self->reading = false;
                    self->state = State::Aborted;
                    const std::string error =
                        ec == websocket::error::message_too_big
                            ? "receive: the message is longer than " +
                                  std::to_string(self->ws.read_message_max()) + " bytes"
                            : "receive: " + ec.message();
                    self->Deliver([done, error] { done(error, {}); });
                    return;
                }
                filled += n;
                // One read may return less than was asked, so it goes on until the message ends or
                // the buffer is full. With maxBytes 4, a 10-byte message takes three requests,
                // giving 4, 4 and 2 bytes, and only the last has endOfMessage set.
                if (!self->ws.is_message_done() && filled < self->readBuffer.size())
                    return self->ReadPiece(filled, std::move(done));
                // Cleared before the result is delivered, since the callback may ask for the next
                // receive at once and would otherwise be told that one is pending.
                self->reading = false;
                ReceiveResult result;
                result.messageType = self->ws.got_text() ? MessageType::Text : MessageType::Binary;
                result.data.assign(self->readBuffer.begin(),
                                   self->readBuffer.begin() + static_cast<std::ptrdiff_t>(filled));
                result.endOfMessage = self->ws.is_message_done();
                self->Deliver(
                    [done, result = std::move(result)]() mutable { done({}, std::move(result)); });
            });
    }

    void Enqueue(Pending pending) {
        writes.push_back(std::move(pending));
        // When a write is in flight, its completion handler calls WriteNext and picks this entry
        // up, which keeps the order of the requests.
        if (!writing) WriteNext();
    }

    void WriteNext() {
        // Nothing is held back for a later connection: a message queued while still Connecting is
        // dropped here and its callback gets the error. The same loop empties the queue after a
        // close or a failure.
        while (!writes.empty() && (state != State::Open || shuttingDown)) {
            Pending& dropped = writes.front();
            Deliver([done = std::move(dropped.done)] {
                if (done) done("the connection is not open");
            });
            writes.pop_front();
        }
        if (writes.empty()) {
            writing = false;
            return;
        }
        writing = true;
        Pending& next = writes.front();
        auto self = shared_from_this();
        // Common end of a send and a close. It takes the finished entry off the queue, reports it
        // and starts the next one.
        const auto finished = [self](beast::error_code ec, const char* what) {
            Pending done = std::move(self->writes.front());
            self->writes.pop_front();
            std::string error;
            if (ec) {
                error = std::string(what) + ": " + ec.message();
                // Changes Open only, so a Closed or Aborted state already recorded by a read or by
                // the close handler is kept.
                if (self->state == State::Open) self->state = State::Aborted;
            }
            self->Deliver([done = std::move(done.done), error] {
                if (done) done(error);
            });
            self->WriteNext();
        };
        if (next.close) {
            // Set before the close starts, so state() shows it while the peer's answer is awaited.
            // Entries added meanwhile wait behind the close and are then dropped by WriteNext.
            state = State::CloseSent;
            ws.async_close(websocket::close_code::normal, [self, finished](beast::error_code ec) {
                // Must come before finished(), whose call to WriteNext looks at the state.
                self->state = ec ? State::Aborted : State::Closed;
                finished(ec, "close");
            });
            return;
        }
        // The text flag belongs to the stream and stays set, so it is chosen anew for each
        // message.
        ws.text(next.type == MessageType::Text);
        // The write refers to the string inside the queue entry without copying it. The entry must
        // stay at the front until the handler runs; push_back on a deque does not move it.
        ws.async_write(asio::buffer(next.data),
                       [finished](beast::error_code ec, std::size_t) { finished(ec, "send"); });
    }

    // Last work of the I/O thread: a close frame when possible, then the end of every
    // operation so that run() returns.
    void Shutdown() {
        // Stops WriteNext from starting another queued message when the write in flight ends.
        shuttingDown = true;
        work.reset();
        resolver.cancel();
        auto self = shared_from_this();
        // Closing the socket makes pending connects, reads and writes complete with an error, so
        // their handlers run out and run() can return.
        const auto closeTcp = [self] {
            beast::error_code ignored;
            beast::get_lowest_layer(self->ws).socket().close(ignored);
        };
        // A close frame is itself a write, so it is tried only when none is in flight; otherwise
        // the connection is cut directly.
        if (state == State::Open && !writing) {
            state = State::CloseSent;
            closeTimer.expires_after(kCloseGrace);
            closeTimer.async_wait([closeTcp](beast::error_code ec) {
                // Cancelling the timer also calls this handler, with an error set; only a real
                // expiry after 250 ms cuts the connection.
                if (!ec) closeTcp();
            });
            ws.async_close(websocket::close_code::normal, [self, closeTcp](beast::error_code) {
                self->closeTimer.cancel();
                self->state = State::Closed;
                closeTcp();
            });
        } else {
            closeTcp();
        }
    }
};

WebSocketClient::WebSocketClient(Poster poster) {
    if (!poster) {
        World* world = World::Current();
        if (world == nullptr) throw std::logic_error("WebSocketClient needs a World or a poster");
        // Keeps a plain pointer, so the World must outlive Core, which can last longer than the
        // client if the join times out.
        poster = [world](std::function<void()> action) { world->Post(std::move(action)); };
    }
    core_ = std::make_shared<Core>(std::move(poster));
}

WebSocketClient::~WebSocketClient() {
    // Comes first, so that completions already waiting in the poster, and those the shutdown
    // itself causes, do nothing.
    core_->alive->store(false);
    if (!thread_) return;
    asio::post(core_->ioc, [core = core_] { core->Shutdown(); });
    thread_->JoinFor(kJoinLimit);
}

void WebSocketClient::StartThread() {
    if (thread_) return;
    // The thread captures core_ and not `this`, so it can go on after the client is gone.
    thread_ = std::make_unique<BackgroundThread>(
        BackgroundThread::Start("WebSocketIO", ThreadPriority::Normal, [core = core_] {
            for (;;) {
                try {
                    // An exception from a handler leaves the context unstopped, so run() can be
                    // entered again without a restart. A normal return means that no work is left,
                    // and the thread ends.
                    core->ioc.run();
                    return;
                } catch (const std::exception&) {
                    // A handler must never end the thread; go on with the others.
                }
            }
        }));
}

// Once a connect has been accepted the call has no effect; a refused URL does not count as one.
void WebSocketClient::SetMaxMessageBytes(std::size_t maxBytes) {
    // Read by the I/O thread only once the connect has been posted.
    if (!core_->connectRequested) core_->maxMessageBytes = maxBytes;
}

// A bad URL leaves connectRequested unset, so the caller may try again with another. Refusals go
// through the poster like other results.
void WebSocketClient::ConnectAsync(const std::string& url, Done done) {
    ParsedUrl parsed;
    std::string error =
        core_->connectRequested ? "connect was already requested" : ParseUrl(url, parsed);
    if (!error.empty()) {
        core_->Deliver([done, error] {
            if (done) done(error);
        });
        return;
    }
    core_->connectRequested = true;
    // Set before the post; afterwards it could overwrite a state that the I/O thread has already
    // reached.
    core_->state = State::Connecting;
    StartThread();
    asio::post(core_->ioc, [core = core_, parsed, done] { core->Connect(parsed, done); });
}

void WebSocketClient::SendAsync(std::string message, MessageType type, Done done) {
    StartThread();
    Core::Pending pending{std::move(message), type, false, std::move(done)};
    // The lambda is mutable so that the message text can be moved on into the queue instead of
    // copied.
    asio::post(core_->ioc, [core = core_, pending = std::move(pending)]() mutable {
        core->Enqueue(std::move(pending));
    });
}

void WebSocketClient::ReceiveAsync(std::size_t maxBytes, Received done) {
    if (maxBytes == 0) {
        core_->Deliver([done] { done("a receive needs a buffer of at least one byte", {}); });
        return;
    }
    StartThread();
    asio::post(core_->ioc,
               [core = core_, maxBytes, done] { core->Receive(maxBytes, std::move(done)); });
}

// On a connection that is not open, the queued entry is dropped and `done` gets an error.
void WebSocketClient::CloseAsync(Done done) {
    StartThread();
    Core::Pending pending{{}, MessageType::Close, true, std::move(done)};
    asio::post(core_->ioc, [core = core_, pending = std::move(pending)]() mutable {
        core->Enqueue(std::move(pending));
    });
}

WebSocketClient::State WebSocketClient::state() const {
    return core_->state.load();
}

std::string WebSocketClient::CheckUrl(const std::string& url) {
    ParsedUrl ignored;
    return ParseUrl(url, ignored);
}

std::string WebSocketClient::UrlHost(const std::string& url) {
    ParsedUrl parsed;
    // An empty result is unambiguous, since ParseUrl refuses a URL with an empty host.
    return ParseUrl(url, parsed).empty() ? parsed.host : std::string();
}

const char* ToString(WebSocketClient::State state) {
    switch (state) {
        case WebSocketClient::State::None:
            return "None";
        case WebSocketClient::State::Connecting:
            return "Connecting";
        case WebSocketClient::State::Open:
            return "Open";
        case WebSocketClient::State::CloseSent:
            return "CloseSent";
        case WebSocketClient::State::CloseReceived:
            return "CloseReceived";
        case WebSocketClient::State::Closed:
            return "Closed";
        case WebSocketClient::State::Aborted:
            return "Aborted";
    }
    // Reached only for a value outside the enumerators; with no default label, compilers can warn
    // about a state left out of the switch.
    return "Unknown";
}

}  // namespace engine
