/*
 * A scripted HTTP/1.1 server on a loopback address for testing a client: it records every request
 * and answers each target from a list of canned answers, or with a default 404. The constructor
 * binds a free port and starts an accept thread, which starts one thread per connection. m_mutex
 * guards the scripts, the recorded requests, the open sockets and the stop flag, and m_changed
 * wakes tests waiting for requests or dripped bytes as well as connections holding an answer back.
 * The destructor sets m_stopping, shuts every socket down to unblock those threads, then joins
 * them all.
 */
#include "common/TestHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <strings.h>

namespace trvtest {

namespace {

// Caps the request head that is read; a longer head is parsed only as far as it got.
constexpr size_t kMaxRequestBytes = 64 * 1024;

const char* reasonOf(int status)
{
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

bool sendAll(int fd, const std::string& data)
{
    size_t sent = 0;
    while (sent < data.size()) {
        // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising
        // SIGPIPE.
        ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// The path of an absolute-form target ("http://host:port/p" -> "/p"); other targets unchanged.
std::string pathOf(const std::string& target)
{
    size_t scheme = target.find("://");
    if (scheme == std::string::npos)
        return target;
    size_t slash = target.find('/', scheme + 3);
    return slash == std::string::npos ? "/" : target.substr(slash);
}

RecordedRequest parseRequest(const std::string& head)
{
    RecordedRequest r;
    // A head whose first byte is not an upper-case letter is recorded as "<not http>" with an
    // empty target, which serve answers with 400.
    if (head.empty() || !std::isupper(static_cast<unsigned char>(head[0]))) {
        r.requestLine = "<not http>";
        return r;
    }
    size_t pos = 0;
    bool first = true;
    while (pos < head.size()) {
        size_t end = head.find("\r\n", pos);
        if (end == std::string::npos)
            end = head.size();
        std::string line = head.substr(pos, end - pos);
        // When the last line has no CRLF, pos passes head.size() and the loop ends.
        pos = end + 2;
        if (line.empty())
            break;
        if (first) {
            r.requestLine = line;
            size_t a = line.find(' ');
            // Example: "GET /a HTTP/1.1" gives a = 3, b = 6 and target "/a"; a line with only one
            // space leaves the target empty.
            size_t b = line.find(' ', a == std::string::npos ? a : a + 1);
            if (a != std::string::npos && b != std::string::npos)
                r.target = line.substr(a + 1, b - a - 1);
            first = false;
        } else {
            r.headerLines.push_back(line);
        }
    }
    return r;
}

}  // namespace

std::string patternBody(size_t bytes)
{
    std::string body(bytes, '\0');
    // A repeating pattern that a test can rebuild to check the bytes it received: byte 0 is 7,
    // byte 1 is 38, and the pattern repeats every 251 bytes.
    for (size_t i = 0; i < bytes; ++i)
        body[i] = static_cast<char>((i * 31 + 7) % 251);
    return body;
}

HttpAnswer HttpAnswer::ok(std::string body)
{
    HttpAnswer a;
    a.body = std::move(body);
    return a;
}

HttpAnswer HttpAnswer::withStatus(int status, std::string body)
{
    HttpAnswer a;
    a.status = status;
    a.body = std::move(body);
    return a;
}

HttpAnswer HttpAnswer::redirect(const std::string& location, int status)
{
    HttpAnswer a;
    a.status = status;
    a.headers.push_back("Location: " + location);
    return a;
}

HttpAnswer HttpAnswer::bodyOfSize(size_t bytes, ContentLength contentLength)
{
    HttpAnswer a;
    a.body = patternBody(bytes);
    a.contentLength = contentLength;
    return a;
}

HttpAnswer HttpAnswer::lyingLength(uint64_t claimed, size_t actualBytes)
{
    // The header states `claimed` while only actualBytes of body are sent.
    HttpAnswer a = bodyOfSize(actualBytes, ContentLength::Sent);
    a.claimedLength = claimed;
    return a;
}

HttpAnswer HttpAnswer::hang()
{
    HttpAnswer a;
    a.kind = Kind::Hang;
    return a;
}

HttpAnswer HttpAnswer::drip(size_t chunkBytes)
{
    HttpAnswer a;
    a.kind = Kind::Drip;
    a.dripChunkBytes = chunkBytes;
    return a;
}

HttpAnswer HttpAnswer::dripAfter(std::string opening, char fill, size_t chunkBytes)
{
    // The opening goes out once, together with the head; chunks of `fill` follow after it.
    HttpAnswer a = drip(chunkBytes);
    a.body = std::move(opening);
    a.dripFill = fill;
    return a;
}

HttpAnswer HttpAnswer::heldUntilRelease(HttpAnswer answer)
{
    answer.held = true;
    return answer;
}

std::optional<std::string> RecordedRequest::header(const std::string& name) const
{
    for (const std::string& line : headerLines) {
        size_t colon = line.find(':');
        // Requiring colon == name.size() makes the match exact in length, so "Host" does not match
        // a "Hostname:" line; case is ignored.
        if (colon == name.size() && strncasecmp(line.c_str(), name.c_str(), colon) == 0) {
            size_t start = line.find_first_not_of(' ', colon + 1);
            // Spaces after the colon are skipped, and a header with an empty value gives an empty
            // string.
            return start == std::string::npos ? std::string() : line.substr(start);
        }
    }
    return std::nullopt;
}

TestHttpServer::TestHttpServer(const std::string& loopbackAddress)
    : m_address(loopbackAddress)
{
    // Targets without a script get 404 unless setDefault changes that.
    m_default = HttpAnswer::withStatus(404);
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    socklen_t len = sizeof addr;
    // The port in addr is 0, so bind picks a free one, and getsockname reads back which.
    if (inet_pton(AF_INET, loopbackAddress.c_str(), &addr.sin_addr) != 1
        || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        // On any failure the socket is closed and no accept thread starts, so nothing is ever
        // answered.
        return;
    }
    m_listenFd = fd;
    m_port = ntohs(addr.sin_port);
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

TestHttpServer::~TestHttpServer()
{
    std::vector<std::thread> connections;
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock before the shutdowns, so a thread that wakes sees m_stopping and
        // leaves instead of serving or waiting again.
        m_stopping = true;
        // Wakes a blocked accept() and every blocked recv(); the owning thread closes its descriptor.
        if (m_listenFd >= 0)
            ::shutdown(m_listenFd, SHUT_RDWR);
        for (int fd : m_openFds)
            ::shutdown(fd, SHUT_RDWR);
        m_changed.notify_all();
    }
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    {
        std::lock_guard lock(m_mutex);
        // Taken only after the accept thread has ended, so no connection thread can be added while
        // these are being joined.
        connections = std::move(m_connections);
    }
    for (std::thread& t : connections)
        t.join();
    // Closed only after every thread has been joined, so the descriptor number cannot be reused
    // while acceptLoop might still hold it.
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

std::string TestHttpServer::url(const std::string& path, const std::string& scheme) const
{
    return scheme + "://" + m_address + ":" + std::to_string(m_port) + path;
}

void TestHttpServer::script(const std::string& target, std::vector<HttpAnswer> answers)
{
    std::lock_guard lock(m_mutex);
    // Setting a script resets its count, so the first answer in the new list comes next.
    m_scripts[target] = std::move(answers);
    m_served[target] = 0;
}

void TestHttpServer::setDefault(HttpAnswer answer)
{
    std::lock_guard lock(m_mutex);
    m_default = std::move(answer);
}

void TestHttpServer::release()
{
    std::lock_guard lock(m_mutex);
    m_released = true;
    m_changed.notify_all();
}

size_t TestHttpServer::requestCount() const
{
    std::lock_guard lock(m_mutex);
    return m_requests.size();
}

std::vector<RecordedRequest> TestHttpServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

bool TestHttpServer::awaitRequests(size_t count, uint32_t guardMs) const
{
    std::unique_lock lock(m_mutex);
    // guardMs only ends a wait that would hang; false means fewer than `count` requests arrived in
    // time.
    return m_changed.wait_for(lock, std::chrono::milliseconds(guardMs), [&] { return m_requests.size() >= count; });
}

bool TestHttpServer::awaitDripped(uint64_t bytes, uint32_t guardMs) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(guardMs), [&] { return m_dripped >= bytes; });
}

void TestHttpServer::acceptLoop()
{
    for (;;) {
        int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        // The lock is taken only after accept4 returns, so the destructor can take it to set
        // m_stopping and shut the socket down, which wakes the call.
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            if (fd >= 0)
                ::close(fd);
            return;
        }
        if (fd < 0) {
            // Interrupted or aborted accepts are retried; any other error ends the loop, and no
            // more connections are taken.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        // Registered under the same lock as the stop check, so the destructor's shutdown loop
        // reaches every socket that will be served.
        m_openFds.push_back(fd);
        m_connections.emplace_back([this, fd] { serve(fd); });
    }
}

void TestHttpServer::serve(int fd)
{
    std::string head;
    char buffer[4096];
    // Reads until the blank line that ends the head or until the size cap; body bytes are only
    // drained and discarded after the answer.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxRequestBytes) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        head.append(buffer, static_cast<size_t>(n));
        if (!std::isupper(static_cast<unsigned char>(head[0])))
            break;  // not a request: answer at once rather than wait for a header end that never comes
    }
    RecordedRequest request = parseRequest(head);
    // An empty target, from an unreadable request line or none at all, gets 400 without a look at
    // the scripts.
    HttpAnswer answer = request.target.empty() ? HttpAnswer::withStatus(400) : answerFor(request.target);
    {
        std::lock_guard lock(m_mutex);
        // Recorded before the answer is sent, so awaitRequests can return while a held or hanging
        // answer is still pending.
        m_requests.push_back(std::move(request));
        m_changed.notify_all();
    }
    // A connection that sent nothing is still recorded but gets no answer.
    if (!head.empty())
        sendAnswer(fd, answer);
    // Reads what the client still sends until it closes, so that closing never resets an answer it has yet to
    // read.
    ::shutdown(fd, SHUT_WR);
    while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
    std::lock_guard lock(m_mutex);
    std::erase(m_openFds, fd);
    ::close(fd);
}

HttpAnswer TestHttpServer::answerFor(const std::string& target)
{
    std::lock_guard lock(m_mutex);
    for (const std::string& key : {target, pathOf(target)}) {
        auto it = m_scripts.find(key);
        if (it == m_scripts.end() || it->second.empty())
            continue;
        size_t& served = m_served[key];
        // The answers advance one per request and the last one repeats: with {A, B}, requests get
        // A, B, B, B.
        const HttpAnswer& answer = it->second[std::min(served, it->second.size() - 1)];
        ++served;
        // Returned by value, so the caller keeps its copy after the lock is released and a later
        // script() cannot change it.
        return answer;
    }
    return m_default;
}

bool TestHttpServer::waitWhileRunning(bool untilRelease)
{
    std::unique_lock lock(m_mutex);
    // Returns false once the server is stopping; with untilRelease false it waits for nothing
    // else.
    m_changed.wait(lock, [&] { return m_stopping || (untilRelease && m_released); });
    return !m_stopping;
}

void TestHttpServer::sendAnswer(int fd, const HttpAnswer& answer)
{
    // A held answer waits for release(); if the server stops first, nothing is sent.
    if (answer.held && !waitWhileRunning(true))
        return;
    if (answer.kind == HttpAnswer::Kind::Hang) {
        // A hang sends nothing and keeps the connection open until the server stops.
        waitWhileRunning(false);
        return;
    }
    if (answer.kind == HttpAnswer::Kind::Drip) {
        drip(fd, answer);
        return;
    }
    std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " " + reasonOf(answer.status) + "\r\n";
    if (answer.contentLength == ContentLength::Sent)
        out += "Content-Length: " + std::to_string(answer.claimedLength.value_or(answer.body.size())) + "\r\n";
    for (const std::string& h : answer.headers)
        out += h + "\r\n";
    // Every answer closes the connection, so a body without Content-Length ends when the socket
    // closes.
    out += "Connection: close\r\n\r\n";
    out += answer.body;
    sendAll(fd, out);
}

void TestHttpServer::drip(int fd, const HttpAnswer& answer)
{
    // A drip ignores the status and headers: it always answers 200 without a length and sends the
    // opening right after the head.
    if (!sendAll(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + answer.body))
        return;
    // With dripFill zero the chunks carry the pattern body instead of a single repeated byte.
    const std::string chunk = answer.dripFill ? std::string(answer.dripChunkBytes, answer.dripFill)
                                              : patternBody(answer.dripChunkBytes);
    for (;;) {
        if (!sendAll(fd, chunk))
            return;
        std::unique_lock lock(m_mutex);
        // m_dripped counts chunk bytes across all dripping connections, not the head or the
        // opening.
        m_dripped += chunk.size();
        m_changed.notify_all();
        // The pause makes it slow; it is the server's pace, nothing a test measures.
        if (m_changed.wait_for(lock, std::chrono::milliseconds(2), [&] { return m_stopping; }))
            return;
    }
}

}  // namespace trvtest
