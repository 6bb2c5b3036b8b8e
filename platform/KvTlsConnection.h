#pragma once
// One TLS client connection over a non-blocking TCP socket. Every step (name
// look-up, connect, handshake, each write and read) shares one deadline and
// stops at once when its cancel signal is raised, so the thread that owns the
// connection can always be joined quickly. Not for the audio thread.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct bio_method_st;
struct bio_st;
struct ssl_ctx_st;
struct ssl_st;

/// Raised from any thread; wakes a connection that waits on the network.
class KvCancelSignal
{
public:
    KvCancelSignal();
    ~KvCancelSignal();
    KvCancelSignal(const KvCancelSignal&) = delete;
    KvCancelSignal& operator=(const KvCancelSignal&) = delete;

    void raise();
    bool raised() const { return flag.load(std::memory_order_acquire); }
    /// Readable once raised (-1 when no descriptor could be made; then waits poll the flag).
    int fd() const { return eventFd; }

private:
    std::atomic<bool> flag{false};
    int eventFd = -1;
};

class KvTlsConnection
{
public:
    using Clock = std::chrono::steady_clock;

    /// cancel may be nullptr; it must outlive the connection.
    KvTlsConnection(Clock::time_point deadline, const KvCancelSignal* cancel);
    /// Sends close_notify when the connection is healthy; frees socket, TLS object
    /// and context on every path.
    ~KvTlsConnection();
    KvTlsConnection(const KvTlsConnection&) = delete;
    KvTlsConnection& operator=(const KvTlsConnection&) = delete;

    /// Resolves host (IPv4, first address), connects and completes the handshake.
    /// The server's chain is verified against caFile, or the system's CA store when
    /// caFile is empty, and its certificate must name host (a DNS name, sent as SNI,
    /// or an IP literal, matched against the certificate's IP entries).
    bool openTlsConnection(const std::string& host, std::uint16_t port, const std::string& caFile);
    /// Sends all of data; false on error, deadline or cancel.
    bool writeAll(std::string_view data);

    enum class Read
    {
        data,   // bytes were appended
        closed, // the peer ended the stream
        failed  // error, deadline, cancel, or more than maxTotal bytes
    };
    /// Appends what arrives next to out, keeping out at most maxTotal bytes long.
    Read readSome(std::string& out, std::size_t maxTotal);

    /// Our socket reads and writes; public for the tests of the socket layer.
    struct SocketState
    {
        int fd = -1;
        bool eof = false;
    };
    /// A socket BIO that never raises SIGPIPE (send with MSG_NOSIGNAL). The method
    /// must outlive every BIO made from it.
    static bio_method_st* makeSocketMethod();
    static bio_st* makeSocketBio(bio_method_st* method, SocketState* state);

private:
    bool resolve(const std::string& host, std::uint16_t port, void* address);
    bool connectSocket(const void* address);
    bool setUpTls(const std::string& host, const std::string& caFile);
    bool handshake();
    /// After an SSL call answered ret <= 0: waits for what it wants; false when
    /// the connection failed.
    bool awaitRetry(int ret);
    /// Waits until fd is ready for events; false on deadline, cancel or error.
    bool wait(short events);
    bool expired() const;

    Clock::time_point deadline;
    const KvCancelSignal* cancel;
    SocketState socket;
    bio_method_st* method = nullptr;
    ssl_ctx_st* context = nullptr;
    ssl_st* ssl = nullptr;
    bool healthy = false;
};
