// The node's HTTP transport (Boost.Beast on Boost.Asio): a fixed pool of
// threads reads and writes every connection asynchronously, so an idle or
// slow client holds a connection slot only, never a thread; a thread runs
// Api::handle for a complete request itself (it may block briefly; the
// others go on serving), which spares each request a hand-over to another
// thread. Every request has a deadline for its head and body, every answer
// one for its writing, and a connection without a request an idle timeout.
// Connections beyond the cap are answered 503 and closed.

#include "api.h"

#include "vantoro/logger.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <mutex>
#include <optional>
#include <vector>

namespace vantoro {
namespace nmos {
namespace api {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Response = http::response<http::string_body>;

void cors(Response& response)
{
    response.set("Access-Control-Allow-Origin", "*");
    response.set("Access-Control-Allow-Methods", "GET, PUT, POST, PATCH, HEAD, OPTIONS, DELETE");
    response.set("Access-Control-Allow-Headers", "Content-Type, Accept");
    response.set("Access-Control-Max-Age", "3600");
}

bool changes(const std::string& method)
{
    return method == "PATCH" || method == "POST" || method == "PUT" || method == "DELETE";
}

// An answer of the transport itself (a request it refuses), closing the
// connection.
Response refusal(int status, const char* text)
{
    Response response;
    response.version(11);
    response.result(static_cast<unsigned>(status));
    response.set(http::field::content_type, "application/json");
    if (status == 503)
        response.set(http::field::retry_after, "1");
    cors(response);
    response.keep_alive(false);
    response.body() = error(status, text).body;
    response.prepare_payload();
    return response;
}

// The server whose thread this is, if any.
thread_local const void* t_serving = nullptr;

} // namespace

struct Api::Server {
    class Session;

    Server(Api& owner, size_t connections) : api(owner), cap(connections) {}

    // Binds and listens; the port, or -1.
    int listen(const std::string& address, int port);
    // The acceptor's strand from here on (and before the threads start).
    void accept();
    // Any thread: a session has ended.
    void closed(bool refused);
    // A server thread: the answer of one request, reported and logged.
    Response answer(const std::string& method, const std::string& path, const std::string& body,
                    unsigned version, bool keepAlive, bool head);
    // The first thread: serves, and joins the others once they end.
    void runAll();
    // The acceptor's strand, at the first connection, while the first
    // thread is the only one: a node that is never asked runs one thread.
    void startOthers();
    void run();
    // Any thread; before the threads run too.
    void stop()
    {
        stopped.store(true);
        io.stop();
    }

    Api& api;
    const size_t cap;
    std::atomic<bool> stopped{false};
    std::mutex mutex;
    size_t open = 0;     // connections being served
    size_t refusing = 0; // connections being answered 503
    bool acceptPaused = false;
    // Destroyed in reverse: the context, and the sessions its queues still
    // hold, before the counts they update.
    asio::io_context io{Limits::kThreads};
    tcp::acceptor acceptor{asio::make_strand(io)};
    asio::steady_timer retry{acceptor.get_executor()};
    std::thread thread;
    bool othersStarted = false;      // the acceptor strand's
    std::vector<std::thread> others; // the first thread's
};

// One connection. Its steps run on its strand, one at a time, on any of
// the server's threads.
class Api::Server::Session : public std::enable_shared_from_this<Session> {
public:
    Session(Server& server, tcp::socket socket, bool refused)
        : m_server(server), m_stream(std::move(socket)), m_refused(refused)
    {
    }
    ~Session() { m_server.closed(m_refused); }

    asio::any_io_executor executor() { return m_stream.get_executor(); }
    void serve() { awaitRequest(); }
    void refuse(int status, const char* text)
    {
        m_response = refusal(status, text);
        write(false);
    }

private:
    // Waits for a request's first byte at most the idle time.
    void awaitRequest()
    {
        if (m_buffer.size() > 0)
            return readHead();
        m_stream.expires_after(std::chrono::seconds(Limits::kIdleSeconds));
        m_stream.async_read_some(m_buffer.prepare(4096),
                                 [self = shared_from_this()](beast::error_code ec, size_t n) {
                                     if (ec)
                                         return;
                                     self->m_buffer.commit(n);
                                     self->readHead();
                                 });
    }

    // From the first byte on, head and body share one deadline: a client
    // that trickles is cut when it passes.
    void readHead()
    {
        m_parser.emplace();
        m_parser->header_limit(static_cast<std::uint32_t>(Limits::kHead));
        m_parser->body_limit(static_cast<std::uint64_t>(Limits::kBody));
        m_stream.expires_after(std::chrono::seconds(Limits::kRequestSeconds));
        http::async_read_header(m_stream, m_buffer, *m_parser,
                                [self = shared_from_this()](beast::error_code ec, size_t) {
                                    if (ec)
                                        return self->failed(ec);
                                    self->headRead();
                                });
    }

    void headRead()
    {
        const auto& request = m_parser->get();
        if (m_parser->is_done() || !beast::iequals(request[http::field::expect], "100-continue"))
            return readBody();
        m_continue = http::response<http::empty_body>(http::status::continue_, request.version());
        http::async_write(m_stream, m_continue, [self = shared_from_this()](beast::error_code ec, size_t) {
            if (ec)
                return;
            self->readBody();
        });
    }

    void readBody()
    {
        if (m_parser->is_done())
            return dispatch();
        http::async_read(m_stream, m_buffer, *m_parser, [self = shared_from_this()](beast::error_code ec, size_t) {
            if (ec)
                return self->failed(ec);
            self->dispatch();
        });
    }

    void failed(beast::error_code ec)
    {
        // Gone, cut at the deadline, or closed mid-request: nobody to answer.
        if (ec == http::error::end_of_stream || ec == http::error::partial_message ||
            ec.category() != beast::http::make_error_code(http::error::bad_method).category())
            return;
        if (ec == http::error::body_limit)
            return refuse(413, "the body is larger than the node accepts");
        // The limit holds for the request line and for the headers apart:
        // a request line read means the headers went over it.
        if (ec == http::error::header_limit)
            return m_parser->get().target().empty()
                       ? refuse(414, "the request line is longer than the node accepts")
                       : refuse(431, "the request headers are larger than the node accepts");
        refuse(400, "the request could not be read");
    }

    void dispatch()
    {
        auto& request = m_parser->get();
        std::string method(request.method_string());
        std::string path = decodedPath(std::string(request.target()));
        std::string body = std::move(request.body());
        const unsigned version = request.version();
        const bool keepAlive = request.keep_alive() && ++m_served < Limits::kRequestsPerConnection;
        const bool head = request.method() == http::verb::head;
        m_parser.reset();
        try {
            m_response = m_server.answer(method, path, body, version, keepAlive, head);
        } catch (const std::exception& e) {
            logger::log(3, "nmos node: %s %s failed: %s\n", method.c_str(), path.c_str(), e.what());
            m_response = refusal(500, "the node could not answer");
        }
        write(m_response.keep_alive());
    }

    void write(bool keepAlive)
    {
        m_stream.expires_after(std::chrono::seconds(Limits::kWriteSeconds));
        http::async_write(m_stream, m_response, [self = shared_from_this(), keepAlive](beast::error_code ec, size_t) {
            if (ec)
                return;
            self->m_response = Response();
            if (keepAlive)
                return self->awaitRequest();
            self->linger();
        });
    }

    // Closing with unread bytes would reset the connection and could cost
    // the client the answer it has not read yet: the node stops sending
    // and reads until the client closes, a while at most.
    void linger()
    {
        beast::error_code ignored;
        m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        m_stream.expires_after(std::chrono::seconds(Limits::kLingerSeconds));
        drain();
    }

    void drain()
    {
        m_stream.async_read_some(asio::buffer(m_drain), [self = shared_from_this()](beast::error_code ec, size_t n) {
            self->m_drained += n;
            if (ec || self->m_drained > Limits::kBody)
                return;
            self->drain();
        });
    }

    Server& m_server;
    beast::tcp_stream m_stream;
    const bool m_refused;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
    http::response<http::empty_body> m_continue;
    Response m_response;
    unsigned m_served = 0;
    std::array<char, 4096> m_drain{};
    size_t m_drained = 0;
};

int Api::Server::listen(const std::string& address, int port)
{
    // An empty host would be every address of the machine.
    if (address.empty() || port < 0 || port > 65535)
        return -1;
    beast::error_code ec;
    tcp::resolver resolver(io);
    const auto endpoints = resolver.resolve(address, std::to_string(port),
                                            tcp::resolver::passive | tcp::resolver::numeric_service, ec);
    if (ec)
        return -1;
    for (const auto& entry : endpoints) {
        const tcp::endpoint endpoint = entry.endpoint();
        acceptor.open(endpoint.protocol(), ec);
        if (ec)
            continue;
        // Only SO_REUSEADDR: two nodes never share a port.
        acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
        if (!ec)
            acceptor.bind(endpoint, ec);
        if (!ec)
            acceptor.listen(Limits::kBacklog, ec);
        if (!ec)
            return acceptor.local_endpoint(ec).port();
        beast::error_code ignored;
        acceptor.close(ignored);
    }
    return -1;
}

void Api::Server::accept()
{
    acceptor.async_accept(asio::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
        if (stopped.load())
            return;
        if (ec) {
            if (ec == asio::error::operation_aborted)
                return;
            // Out of files, most likely: the backlog holds the clients
            // meanwhile.
            logger::log(2, "nmos node: cannot accept a connection: %s\n", ec.message().c_str());
            retry.expires_after(std::chrono::milliseconds(100));
            retry.async_wait([this](beast::error_code timer) {
                if (!timer && !stopped.load())
                    accept();
            });
            return;
        }
        // An answer goes out whole at once: with Nagle's algorithm a
        // client's delayed acknowledgement held each small answer back by
        // tens of ms.
        beast::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        if (!othersStarted)
            startOthers();
        bool refused = false;
        bool pause = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            refused = open >= cap;
            ++(refused ? refusing : open);
            // Past both, clients wait in the backlog until one closes.
            pause = acceptPaused = open + refusing >= cap + Limits::kRefusing;
        }
        const auto session = std::make_shared<Session>(*this, std::move(socket), refused);
        // The session's first step runs on its own strand.
        asio::dispatch(session->executor(), [session, refused] {
            if (refused)
                session->refuse(503, "the node serves as many connections as it can; try again");
            else
                session->serve();
        });
        if (!pause)
            accept();
    });
}

void Api::Server::closed(bool refused)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        --(refused ? refusing : open);
        if (!acceptPaused || stopped.load())
            return;
        acceptPaused = false;
    }
    asio::post(acceptor.get_executor(), [this] {
        if (!stopped.load())
            accept();
    });
}

Response Api::Server::answer(const std::string& method, const std::string& path, const std::string& body,
                             unsigned version, bool keepAlive, bool head)
{
    const bool reported = changes(method);
    if (reported)
        reportHttp(false, method, path, 0);
    Reply reply = api.handle(method, path, body);
    Response response;
    response.version(version);
    response.result(static_cast<unsigned>(reply.status));
    for (const auto& header : reply.headers)
        response.set(header.first, header.second);
    if (!reply.body.empty() || reply.contentType != "text/plain")
        response.set(http::field::content_type, reply.contentType);
    cors(response);
    response.keep_alive(keepAlive);
    // HEAD: the length of what GET would send, and no body.
    response.content_length(reply.body.size());
    if (!head)
        response.body() = std::move(reply.body);
    logger::log(reported ? 1 : 0, "nmos node: %s %s %d\n", method.c_str(), path.c_str(), reply.status);
    if (reported)
        reportHttp(true, method, path, reply.status);
    return response;
}

void Api::Server::startOthers()
{
    othersStarted = true;
    for (int i = 1; i < Limits::kThreads && !stopped.load(); ++i) {
        try {
            others.emplace_back([this] { run(); });
        } catch (const std::exception& e) {
            logger::log(2, "nmos node: the HTTP server runs on %d threads: %s\n", i, e.what());
            break;
        }
    }
}

void Api::Server::runAll()
{
    run();
    for (std::thread& other : others)
        other.join();
}

void Api::Server::run()
{
    t_serving = this;
    for (;;) {
        try {
            io.run();
            return;
        } catch (const std::exception& e) {
            logger::log(3, "nmos node: the HTTP server: %s\n", e.what());
        }
    }
}

void Api::ServerDelete::operator()(Server* server) const
{
    delete server;
}

bool Api::start(const std::string& address, int port, bool listen, size_t connections)
{
    m_scheduler = std::thread([this] { runScheduler(); });
    if (port < 0)
        port = m_nodePort;
    if (!listen) {
        // The resources name the port the node would serve on.
        std::lock_guard<std::mutex> lock(m_connMutex);
        m_address = address;
        m_port = port > 0 && port <= 65535 ? port : 0;
        return true;
    }
    std::unique_ptr<Server, ServerDelete> server(new Server(*this, connections ? connections : Limits::kConnections));
    const int bound = server->listen(address, port);
    if (bound <= 0) {
        logger::log(3, "nmos node: cannot serve HTTP on %s port %d\n", address.c_str(), port);
        reportReason("http_failed", "the node cannot serve HTTP on " + address + " port " + std::to_string(port) +
                                        " (in use, or not an address of this machine)");
        return false;
    }
    server->accept();
    Server* running = server.get();
    server->thread = std::thread([running] { running->runAll(); });
    {
        std::lock_guard<std::mutex> lock(m_connMutex);
        m_address = address;
        m_port = bound;
        m_server = std::move(server);
        // A stop asked for meanwhile; the loop ends even if it has not
        // begun yet.
        if (m_stopping)
            m_server->stop();
    }
    logger::log(1, "nmos node: serving the Node API and the Connection API on http://%s:%d/\n", address.c_str(),
                bound);
    return true;
}

void Api::requestStop()
{
    std::lock_guard<std::mutex> lock(m_connMutex);
    m_stopping = true;
    m_connCv.notify_all();
    if (m_server)
        m_server->stop();
}

void Api::join()
{
    const std::thread::id me = std::this_thread::get_id();
    // Requests being answered finish; the server's threads end with them.
    if (m_server && m_server->thread.joinable() && t_serving != m_server.get())
        m_server->thread.join();
    if (m_scheduler.joinable() && m_scheduler.get_id() != me)
        m_scheduler.join();
}

Api::~Api()
{
    requestStop();
    join();
}

} // namespace api
} // namespace nmos
} // namespace vantoro
