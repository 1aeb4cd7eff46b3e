#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace trvtest {

enum class ContentLength { Sent, Omitted };

// One scripted answer of TestHttpServer. Every answer closes the connection after it.
struct HttpAnswer {
    enum class Kind {
        Reply,  // status line, headers, body
        Hang,   // accepts, reads the request and never answers (until the server ends)
        Drip,   // 200 without Content-Length, then `body`, then `dripChunkBytes` at a time with a short pause, endlessly
    };
    Kind kind = Kind::Reply;
    int status = 200;
    std::string body;
    ContentLength contentLength = ContentLength::Sent;
    std::optional<uint64_t> claimedLength;  // a Content-Length that differs from the body
    std::vector<std::string> headers;       // extra header lines, without CRLF
    size_t dripChunkBytes = 16;
    char dripFill = 0;                      // the byte of every drip chunk; 0: the pattern bytes
    bool held = false;                      // waits for TestHttpServer::release() before answering

    static HttpAnswer ok(std::string body);
    static HttpAnswer withStatus(int status, std::string body = {});
    static HttpAnswer redirect(const std::string& location, int status = 302);
    // `bytes` bytes of patternBody, with or without a Content-Length header.
    static HttpAnswer bodyOfSize(size_t bytes, ContentLength contentLength);
    static HttpAnswer lyingLength(uint64_t claimed, size_t actualBytes);
    static HttpAnswer hang();
    static HttpAnswer drip(size_t chunkBytes = 16);
    // `opening`, then `fill` bytes without end: a well-formed start that never completes.
    static HttpAnswer dripAfter(std::string opening, char fill, size_t chunkBytes = 16);
    static HttpAnswer heldUntilRelease(HttpAnswer answer);
};

// The pattern bodyOfSize sends: byte i is (i * 31 + 7) mod 251.
std::string patternBody(size_t bytes);

struct RecordedRequest {
    std::string requestLine;  // e.g. "GET /x HTTP/1.1", or "<not http>" for bytes that are no request
    std::string target;
    std::vector<std::string> headerLines;

    // The value of the first header of that name (case-insensitive), nullopt when absent.
    std::optional<std::string> header(const std::string& name) const;
};

// A small HTTP/1.1 server on a loopback address and an ephemeral port, answering each request from a script.
// It also serves as a forward proxy: a request target in absolute form is matched by its path as well, and
// anything unscripted gets the default answer. Bytes that are no HTTP request (a TLS handshake) get a 400.
class TestHttpServer {
public:
    explicit TestHttpServer(const std::string& loopbackAddress);
    // Ends every connection, also hanging ones, and joins all threads.
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    bool listening() const { return m_listenFd >= 0; }
    uint16_t port() const { return m_port; }
    const std::string& address() const { return m_address; }
    // "http://address:port" followed by `path`.
    std::string url(const std::string& path, const std::string& scheme = "http") const;

    // Answers for requests to `target` (a path, or an absolute URL), given in order; the last one repeats.
    void script(const std::string& target, std::vector<HttpAnswer> answers);
    // The answer to anything unscripted (404 unless set).
    void setDefault(HttpAnswer answer);
    // Lets every held answer go out, now and later.
    void release();

    size_t requestCount() const;
    std::vector<RecordedRequest> requests() const;
    // Waits until `count` requests arrived; false after the guard (a hung test, not a measurement).
    bool awaitRequests(size_t count, uint32_t guardMs = 60'000) const;
    // Waits until drip answers sent at least `bytes` body bytes in all.
    bool awaitDripped(uint64_t bytes, uint32_t guardMs = 60'000) const;

private:
    void acceptLoop();
    void serve(int fd);
    HttpAnswer answerFor(const std::string& target);
    void sendAnswer(int fd, const HttpAnswer& answer);
    void drip(int fd, const HttpAnswer& answer);
    // Waits until the server ends or, with `untilRelease`, until release(). False when the server ends.
    bool waitWhileRunning(bool untilRelease);

    std::string m_address;
    int m_listenFd = -1;
    uint16_t m_port = 0;
    std::thread m_acceptThread;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    bool m_stopping = false;                                  // guarded by m_mutex
    bool m_released = false;                                  // guarded by m_mutex
    std::map<std::string, std::vector<HttpAnswer>> m_scripts; // guarded by m_mutex
    std::map<std::string, size_t> m_served;                   // guarded by m_mutex: answers used per target
    HttpAnswer m_default;                                     // guarded by m_mutex
    std::vector<RecordedRequest> m_requests;                  // guarded by m_mutex
    uint64_t m_dripped = 0;                                   // guarded by m_mutex
    std::vector<int> m_openFds;                               // guarded by m_mutex
    std::vector<std::thread> m_connections;                   // guarded by m_mutex
};

}  // namespace trvtest
