#pragma once
// A TLS server on 127.0.0.1 inside the test process, with a CA and server
// certificates made at test time, for the update check's tests. It serves one
// connection the way a case asks (reply in pieces, close early, stay silent)
// and records the request it received.

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

/// A key and a certificate, freed with the object.
struct KvTestIdentity
{
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;

    KvTestIdentity() = default;
    KvTestIdentity(const KvTestIdentity&) = delete;
    KvTestIdentity& operator=(const KvTestIdentity&) = delete;
    ~KvTestIdentity()
    {
        X509_free(cert);
        EVP_PKEY_free(key);
    }

    /// A CA when issuer is nullptr (self-signed), else a server certificate
    /// for altNames (e.g. "DNS:localhost,IP:127.0.0.1") signed by issuer.
    void make(const char* commonName, const KvTestIdentity* issuer, const char* altNames = nullptr)
    {
        key = EVP_EC_gen("P-256");
        cert = X509_new();
        if (!key || !cert) throw std::runtime_error("no key");
        X509_set_version(cert, 2);
        static long serial = 1;
        ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
        X509_set_pubkey(cert, key);
        X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
        X509* signer = issuer ? issuer->cert : cert;
        X509_set_issuer_name(cert, X509_get_subject_name(signer));
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, signer, cert, nullptr, nullptr, 0);
        if (!issuer)
        {
            extend(context, NID_basic_constraints, "critical,CA:TRUE");
            extend(context, NID_key_usage, "critical,keyCertSign,cRLSign");
            extend(context, NID_subject_key_identifier, "hash");
        }
        else
        {
            extend(context, NID_basic_constraints, "CA:FALSE");
            extend(context, NID_ext_key_usage, "serverAuth");
            extend(context, NID_subject_key_identifier, "hash");
            extend(context, NID_authority_key_identifier, "keyid:always");
            if (altNames) extend(context, NID_subject_alt_name, altNames);
        }
        if (X509_sign(cert, issuer ? issuer->key : key, EVP_sha256()) == 0)
            throw std::runtime_error("cannot sign");
    }

    /// Writes the certificate as PEM to a new temporary file; returns its path.
    std::string writeTemporaryPem() const
    {
        char path[] = "/tmp/pt-test-ca-XXXXXX";
        const int fd = ::mkstemp(path);
        if (fd < 0) throw std::runtime_error("no temporary file");
        FILE* file = ::fdopen(fd, "w");
        PEM_write_X509(file, cert);
        std::fclose(file);
        return path;
    }

private:
    void extend(X509V3_CTX& context, int nid, const char* value)
    {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        if (!extension) throw std::runtime_error("bad extension");
        X509_add_ext(cert, extension, -1);
        X509_EXTENSION_free(extension);
    }
};

/// The CA the client trusts, a second CA it does not, and server certificates.
struct KvTestPki
{
    KvTestIdentity ca, strangerCa, server, wrongName, untrusted;
    std::string caFile;

    KvTestPki()
    {
        ca.make("Parvatone2 Test CA", nullptr);
        strangerCa.make("Stranger CA", nullptr);
        server.make("localhost", &ca, "DNS:localhost,IP:127.0.0.1");
        wrongName.make("other.example", &ca, "DNS:other.example");
        untrusted.make("localhost", &strangerCa, "DNS:localhost,IP:127.0.0.1");
        caFile = ca.writeTemporaryPem();
    }
    ~KvTestPki() { ::unlink(caFile.c_str()); }
};

class KvTlsTestServer
{
public:
    enum class Mode
    {
        reply,            // handshake, read the request, send the reply, close
        replyAndStayOpen, // as reply, but keep the connection open until stopped
        closeAfterHandshake,
        closeAtAccept, // TCP accepted and closed at once, no TLS
        silent,        // TCP accepted, nothing ever sent or read
        noListener     // the port is closed before the client connects
    };

    /// replyParts are written with one SSL_write each (one TLS record or more each).
    KvTlsTestServer(const KvTestIdentity& identity, Mode mode, std::vector<std::string> replyParts)
        : mode(mode), replyParts(std::move(replyParts))
    {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener, 4) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("no listener");
        port = ntohs(address.sin_port);
        if (mode == Mode::noListener)
        {
            ::close(listener);
            listener = -1;
            served.store(true);
            return;
        }
        context = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(context, identity.cert);
        SSL_CTX_use_PrivateKey(context, identity.key);
        // No session tickets: they would reach the client's reads as extra records.
        SSL_CTX_set_num_tickets(context, 0);
        thread = std::thread([this] { serve(); });
    }

    ~KvTlsTestServer()
    {
        stopping.store(true);
        if (thread.joinable()) thread.join();
        if (listener >= 0) ::close(listener);
        SSL_CTX_free(context);
    }

    std::uint16_t port = 0;

    /// What the server received and saw; read after the client finished.
    std::string request() const
    {
        waitUntilServed();
        return received;
    }
    /// The name the client sent for SNI, empty when none.
    std::string serverName() const
    {
        waitUntilServed();
        return sniName;
    }

private:
    void waitUntilServed() const
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!served.load() && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    bool waitReadable(int fd)
    {
        while (!stopping.load())
        {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 10) > 0) return true;
        }
        return false;
    }

    void serve()
    {
        // Our own writes to a client that left must not end the test process;
        // the block is this thread's alone, the client's threads keep SIGPIPE.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        if (waitReadable(listener))
        {
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
            {
                serveConnection(fd);
                ::close(fd);
            }
        }
        served.store(true);
        ERR_clear_error();
    }

    void serveConnection(int fd)
    {
        if (mode == Mode::closeAtAccept) return;
        if (mode == Mode::silent)
        {
            while (!stopping.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return;
        }
        timeval limit{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        SSL* ssl = SSL_new(context);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1)
        {
            if (const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name))
                sniName = name;
            if (mode != Mode::closeAfterHandshake) exchange(ssl, fd);
        }
        SSL_free(ssl);
    }

    void exchange(SSL* ssl, int fd)
    {
        char buffer[1024];
        while (received.find("\r\n\r\n") == std::string::npos)
        {
            const int got = SSL_read(ssl, buffer, sizeof buffer);
            if (got <= 0) return;
            received.append(buffer, static_cast<std::size_t>(got));
        }
        for (const std::string& part : replyParts)
            if (SSL_write(ssl, part.data(), static_cast<int>(part.size())) <= 0) return;
        if (mode == Mode::replyAndStayOpen) waitReadable(fd);
        SSL_shutdown(ssl);
    }

    Mode mode;
    std::vector<std::string> replyParts;
    int listener = -1;
    SSL_CTX* context = nullptr;
    std::string received;
    std::string sniName;
    std::atomic<bool> served{false};
    std::atomic<bool> stopping{false};
    std::thread thread;
};
