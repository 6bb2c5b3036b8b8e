#pragma once
// Asks the maker's update server whether a newer release exists: one HTTPS
// GET, a token scan of the reply and a ready-made message for the user. The
// exchange blocks its caller up to the endpoint's time limit, so the editor
// runs it through KvUpdateChecker, never on the UI thread itself.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

class KvCancelSignal;

struct UpdateCheckResult
{
    /// 0 the check failed, 1 the server names another release, 2 this release is the newest.
    std::int32_t status = 0;
    /// Shown to the user as it is: always as the argument of a "%s".
    std::string message;
};

struct KvUpdateEndpoint
{
    /// DNS name or IPv4 literal; empty: no server, the check fails at once.
    std::string host;
    std::uint16_t port = 443;
    /// PEM file of trusted CAs; empty: the system's CA store.
    std::string caFile;
    /// One limit for look-up, connect, handshake, request and reply together.
    std::chrono::milliseconds timeLimit{5000};
};

/// This release's build number, sent with every check.
inline constexpr const char* kvReleaseBuild = "602";
/// The longest version or build text taken from a reply.
inline constexpr std::size_t kvUpdateTokenLimit = 32;
/// The most reply bytes read; a longer reply fails the check.
inline constexpr std::size_t kvUpdateReplyLimit = 64 * 1024;

/// The product's server, port and CA file, and the page that offers the
/// download; all build settings.
KvUpdateEndpoint kvDefaultUpdateEndpoint();
const char* kvUpdateDownloadPage();

/// The whole exchange on the calling thread; returns within the endpoint's time
/// limit, or soon after cancel (may be nullptr) is raised.
UpdateCheckResult runUpdateCheck(const KvUpdateEndpoint& endpoint, const std::string& name,
                                 const std::string& version,
                                 const KvCancelSignal* cancel = nullptr);

/// @name Steps of the check, for the tests
std::string updateRequest(const std::string& host, const std::string& name,
                          const std::string& version);
/// True once reply holds a whole HTTP response: by Content-Length or the last
/// chunk (a server may keep the connection open), by the peer's close when the
/// reply declares neither, or at once for a status other than 200.
bool updateReplyComplete(const std::string& reply, bool peerClosed);
/// The result for a whole reply; status 0 unless its status line is 200 and it
/// names both a version and a build.
UpdateCheckResult evaluateUpdateReply(const std::string& reply, const std::string& version);
