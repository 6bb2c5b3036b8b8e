/*
 * Runs a TLS client over a non-blocking IPv4 socket, with its waits bounded by one deadline and an
 * optional cancel signal. openTlsConnection looks up the host, connects, sets up OpenSSL and
 * shakes hands, and stops at the first step that fails; writeAll and readSome then carry the data.
 * OpenSSL reaches the socket through a BIO made here, whose retry flags tell it that a call would
 * block. awaitRetry turns that into a poll in wait, after which the same call is made again. The
 * flag healthy is set by the handshake and cleared by a failed read or write.
 */
#include "platform/KvTlsConnection.h"

#include "platform/KvHostLookup.h"

#include <arpa/inet.h>
#include <cerrno>
#include <mutex>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

KvCancelSignal::KvCancelSignal() : eventFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

KvCancelSignal::~KvCancelSignal()
{
    if (eventFd >= 0) ::close(eventFd);
}

void KvCancelSignal::raise()
{
    // The flag is set before the descriptor is written, so a waiter that wakes finds it raised.
    // wait() never reads the counter, which therefore stays readable and ends later waits too.
    flag.store(true, std::memory_order_release);
    const std::uint64_t one = 1;
    if (eventFd >= 0) (void)!::write(eventFd, &one, sizeof one);
}

namespace
{
KvTlsConnection::SocketState* stateOf(BIO* bio)
{
    return static_cast<KvTlsConnection::SocketState*>(BIO_get_data(bio));
}

// EINTR counts as well: the retry then passes through wait(), which looks at the deadline and the
// cancel signal first.
bool wouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

// MSG_NOSIGNAL: a peer that closed early gives EPIPE here, never a SIGPIPE
// that would end the host.
int socketWrite(BIO* bio, const char* data, int size)
{
    BIO_clear_retry_flags(bio);
    const ssize_t sent = ::send(stateOf(bio)->fd, data, static_cast<size_t>(size), MSG_NOSIGNAL);
    if (sent >= 0) return static_cast<int>(sent);
    // The flag makes OpenSSL report WANT_WRITE for this -1; without it the same result would be a
    // fatal error.
    if (wouldBlock(errno)) BIO_set_retry_write(bio);
    return -1;
}

int socketRead(BIO* bio, char* data, int size)
{
    BIO_clear_retry_flags(bio);
    KvTlsConnection::SocketState* state = stateOf(bio);
    const ssize_t got = ::recv(state->fd, data, static_cast<size_t>(size), 0);
    if (got > 0) return static_cast<int>(got);
    if (got == 0)
    {
        // Kept for the BIO_CTRL_EOF query below, by which OpenSSL tells an end of stream from a
        // failure.
        state->eof = true;
        return 0;
    }
    if (wouldBlock(errno)) BIO_set_retry_read(bio);
    return -1;
}

long socketControl(BIO* bio, int command, long, void*)
{
    switch (command)
    {
    // Data goes straight to send, so there is nothing to flush. The answer must still be 1,
    // because OpenSSL takes 0 for a failed flush and the handshake would stop.
    case BIO_CTRL_FLUSH:
        return 1;
    case BIO_CTRL_EOF:
        return stateOf(bio)->eof ? 1 : 0;
    default:
        return 0;
    }
}

void initOpenSsl()
{
    // Never undone: the host may use OpenSSL itself.
    static std::once_flag once;
    std::call_once(once,
                   [] {
                       OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS |
                                            OPENSSL_INIT_LOAD_CRYPTO_STRINGS,
                                        nullptr);
                   });
}

bool isIpLiteral(const std::string& host)
{
    // Sized for IPv6, so the four bytes of an IPv4 address fit too.
    unsigned char buffer[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
           ::inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}
} // namespace

bio_method_st* KvTlsConnection::makeSocketMethod()
{
    const int index = BIO_get_new_index();
    if (index < 0) return nullptr;
    BIO_METHOD* method = BIO_meth_new(index | BIO_TYPE_SOURCE_SINK, "Parvatone2 socket");
    if (!method) return nullptr;
    if (BIO_meth_set_write(method, socketWrite) != 1 ||
        BIO_meth_set_read(method, socketRead) != 1 || BIO_meth_set_ctrl(method, socketControl) != 1)
    {
        BIO_meth_free(method);
        return nullptr;
    }
    return method;
}

bio_st* KvTlsConnection::makeSocketBio(bio_method_st* method, SocketState* state)
{
    BIO* bio = BIO_new(method);
    if (!bio) return nullptr;
    // The BIO only borrows the state and has no destroy callback, so SSL_free leaves the
    // descriptor open for the destructor to close.
    BIO_set_data(bio, state);
    // OpenSSL refuses to read or write through a BIO that is not marked as initialised.
    BIO_set_init(bio, 1);
    return bio;
}

// The deadline is a point in time for the whole connection, not a limit for each call. The cancel
// signal is borrowed and must outlive this object.
KvTlsConnection::KvTlsConnection(Clock::time_point deadline, const KvCancelSignal* cancel)
    : deadline(deadline), cancel(cancel)
{
}

KvTlsConnection::~KvTlsConnection()
{
    // The order matters: the shutdown still sends through the socket, and SSL_free releases the
    // BIO, which uses the method. So the method goes after ssl and the socket last.
    if (ssl)
    {
        // One close_notify, never waiting for the peer's.
        ERR_clear_error();
        // OpenSSL does not allow a shutdown after a failed handshake or a fatal error, which is
        // what healthy rules out.
        if (healthy) SSL_shutdown(ssl);
        SSL_free(ssl);
    }
    if (context) SSL_CTX_free(context);
    if (method) BIO_meth_free(method);
    if (socket.fd >= 0) ::close(socket.fd);
    // The error queue belongs to the thread, not to this object; entries left in it could confuse
    // other OpenSSL users there.
    ERR_clear_error();
}

bool KvTlsConnection::openTlsConnection(const std::string& host, std::uint16_t port,
                                        const std::string& caFile)
{
    sockaddr_in address{};
    // A step runs only if the one before it succeeded. What a failed step leaves behind is
    // released by the destructor.
    return !ssl && resolve(host, port, &address) && connectSocket(&address) &&
           setUpTls(host, caFile) && handshake();
}

bool KvTlsConnection::resolve(const std::string& host, std::uint16_t port, void* address)
{
    auto* in = static_cast<sockaddr_in*>(address);
    in->sin_family = AF_INET;
    in->sin_port = htons(port);
    return kvLookUpIPv4(host, deadline, cancel, in->sin_addr);
}

bool KvTlsConnection::connectSocket(const void* address)
{
    socket.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (socket.fd < 0) return false;
    const int one = 1;
    ::setsockopt(socket.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(socket.fd, static_cast<const sockaddr*>(address), sizeof(sockaddr_in)) == 0)
        return true;
    // A non-blocking connect usually goes on in the background. The socket turns writable when it
    // is settled either way, so SO_ERROR has to tell success from refusal.
    if (errno != EINPROGRESS || !wait(POLLOUT)) return false;
    int error = 0;
    socklen_t length = sizeof error;
    return ::getsockopt(socket.fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

bool KvTlsConnection::setUpTls(const std::string& host, const std::string& caFile)
{
    initOpenSsl();
    ERR_clear_error();
    method = makeSocketMethod();
    context = SSL_CTX_new(TLS_client_method());
    if (!method || !context) return false;
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    // A peer that closes without close_notify ends the stream; the reply's own
    // framing decides whether it came whole.
    SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF);
    // Makes the handshake fail on a certificate that does not verify; the name or address set
    // below is part of that check.
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    const int trusted = caFile.empty()
                            ? SSL_CTX_set_default_verify_paths(context)
                            : SSL_CTX_load_verify_locations(context, caFile.c_str(), nullptr);
    if (trusted != 1) return false;

    ssl = SSL_new(context);
    if (!ssl) return false;
    if (isIpLiteral(host))
    {
        // No SNI for addresses; the certificate must carry the address itself.
        if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) != 1) return false;
    }
    else
    {
        // A wildcard must fill its whole label: *.name can match, w*.name cannot.
        SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        // Two separate things: the first tells the server which name is wanted, the second is the
        // name its certificate is checked against.
        if (SSL_set_tlsext_host_name(ssl, host.c_str()) != 1 ||
            SSL_set1_host(ssl, host.c_str()) != 1)
            return false;
    }
    BIO* bio = makeSocketBio(method, &socket);
    if (!bio) return false;
    // ssl takes over the BIO here, so it must not be freed separately. Passing it for both
    // directions uses up a single reference.
    SSL_set_bio(ssl, bio, bio);
    return true;
}

bool KvTlsConnection::handshake()
{
    for (;;)
    {
        // SSL_get_error also looks at the thread's error queue, so an old entry would turn a plain
        // retry into a failure.
        ERR_clear_error();
        const int result = SSL_connect(ssl);
        if (result == 1) return healthy = true;
        if (!awaitRetry(result)) return false;
    }
}

bool KvTlsConnection::writeAll(std::string_view data)
{
    std::size_t done = 0;
    while (healthy && done < data.size())
    {
        ERR_clear_error();
        std::size_t written = 0;
        // After a retry done is unchanged, so the call repeats with the same pointer and length,
        // as OpenSSL demands. Empty data sends nothing and just answers healthy.
        const int result = SSL_write_ex(ssl, data.data() + done, data.size() - done, &written);
        if (result == 1)
            done += written;
        else if (!awaitRetry(result))
            healthy = false;
    }
    return healthy;
}

KvTlsConnection::Read KvTlsConnection::readSome(std::string& out, std::size_t maxTotal)
{
    char buffer[4096];
    // The size test also keeps the subtraction below from wrapping. At exactly maxTotal one more
    // read is made, so that the peer's close can still be seen.
    while (healthy && out.size() <= maxTotal)
    {
        ERR_clear_error();
        std::size_t got = 0;
        const int result = SSL_read_ex(ssl, buffer, sizeof buffer, &got);
        if (result == 1)
        {
            // A piece that does not fit is refused whole: with maxTotal 10000 and 8000 held, 2500
            // more bytes fail the read and out stays at 8000.
            if (got > maxTotal - out.size()) break;
            out.append(buffer, got);
            return Read::data;
        }
        // healthy stays true here, so the destructor still answers with its own close_notify.
        if (SSL_get_error(ssl, result) == SSL_ERROR_ZERO_RETURN) return Read::closed;
        if (!awaitRetry(result)) break;
    }
    healthy = false;
    return Read::failed;
}

// Must directly follow the failed call, whose result it looks up. The direction comes from
// OpenSSL, as a read may need to write first and a write may need to read.
bool KvTlsConnection::awaitRetry(int ret)
{
    switch (SSL_get_error(ssl, ret))
    {
    case SSL_ERROR_WANT_READ:
        return wait(POLLIN);
    case SSL_ERROR_WANT_WRITE:
        return wait(POLLOUT);
    default:
        return false;
    }
}

bool KvTlsConnection::expired() const
{
    return (cancel && cancel->raised()) || Clock::now() >= deadline;
}

bool KvTlsConnection::wait(short events)
{
    using namespace std::chrono;
    while (!expired())
    {
        // The cast rounds down, so 0.4 ms left would become 0 and spin; the added millisecond
        // prevents that. The cap keeps the count within an int, and the loop waits again if time
        // remains.
        auto left = std::min(duration_cast<milliseconds>(deadline - Clock::now()) + milliseconds(1),
                             milliseconds(60000));
        // Without a cancel descriptor the flag is polled in short slices.
        if (!cancel || cancel->fd() < 0) left = std::min(left, milliseconds(10));
        // poll ignores a negative descriptor, so the second entry does no harm without a cancel
        // signal. When that signal fires, the first entry stays 0 and the loop condition ends the
        // wait.
        pollfd fds[2] = {{socket.fd, events, 0}, {cancel ? cancel->fd() : -1, POLLIN, 0}};
        const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) return false;
        // An error or hang-up counts as ready: the next call reports it.
        if (ready > 0 && fds[0].revents != 0) return true;
    }
    return false;
}
