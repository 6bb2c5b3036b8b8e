/*
 * Performs one update check over HTTPS: it sends a GET, gathers the reply until it is whole and
 * turns it into a status with a message for the user. runUpdateCheck drives the steps:
 * updateRequest builds the text, KvTlsConnection carries it, updateReplyComplete is asked after
 * each successful read, and evaluateUpdateReply compares the release named in the reply with this
 * one. No state is kept between calls. The parsing helpers hand out views into the reply, so it
 * must not change while a view is in use.
 */
#include "platform/KvUpdateCheck.h"

#include "platform/KvTlsConnection.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <string_view>

#ifndef PT_UPDATE_HOST
#define PT_UPDATE_HOST ""
#endif
#ifndef PT_UPDATE_PORT
#define PT_UPDATE_PORT 443
#endif
#ifndef PT_UPDATE_CA_FILE
#define PT_UPDATE_CA_FILE ""
#endif
#ifndef PT_UPDATE_DOWNLOAD_PAGE
#define PT_UPDATE_DOWNLOAD_PAGE "https://www.korvane.com"
#endif

// The time limit is not set here, so it keeps the 5000 ms of its declaration.
KvUpdateEndpoint kvDefaultUpdateEndpoint()
{
    KvUpdateEndpoint endpoint;
    endpoint.host = PT_UPDATE_HOST;
    endpoint.port = PT_UPDATE_PORT;
    endpoint.caFile = PT_UPDATE_CA_FILE;
    return endpoint;
}

const char* kvUpdateDownloadPage()
{
    return PT_UPDATE_DOWNLOAD_PAGE;
}

namespace
{
constexpr std::string_view lineEnd = "\r\n";
constexpr std::string_view headerEnd = "\r\n\r\n";

UpdateCheckResult failed()
{
    return {0, "Unable to check for updates.\nMake sure you are connected to the Internet."};
}

bool statusOk(std::string_view reply)
{
    const std::string_view line = reply.substr(0, reply.find(lineEnd));
    if (!line.starts_with("HTTP/1.")) return false;
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return false;
    // For "HTTP/1.1 200 OK" this leaves "200 OK", which passes, as does a bare "200"; "2000" fails
    // because its fourth character is not a space.
    const std::string_view code = line.substr(space + 1);
    return code.starts_with("200") && (code.size() == 3 || code[3] == ' ');
}

bool sameLetters(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char x, char y)
                      {
                          // std::tolower is undefined for negative values other than EOF, which a
                          // plain char can hold, hence the casts.
                          return std::tolower(static_cast<unsigned char>(x)) ==
                                 std::tolower(static_cast<unsigned char>(y));
                      });
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// The value of the header called name (any case) within headers, without the
// status line.
std::optional<std::string_view> headerValue(std::string_view headers, std::string_view name)
{
    // Starts at the CRLF that ends the status line, so that line is never taken for a header. Each
    // round steps over one CRLF and leaves pos on the next, or at the end of the text, where the
    // loop stops.
    std::size_t pos = headers.find(lineEnd);
    while (pos != std::string_view::npos && pos + lineEnd.size() < headers.size())
    {
        pos += lineEnd.size();
        const std::size_t end = std::min(headers.find(lineEnd, pos), headers.size());
        const std::string_view line = headers.substr(pos, end - pos);
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && sameLetters(trimmed(line.substr(0, colon)), name))
            return trimmed(line.substr(colon + 1));
        pos = end;
    }
    return std::nullopt;
}

// Cuts at '\n'; empty pieces are no tokens.
template <typename Visit> void forEachToken(std::string_view line, Visit visit)
{
    while (!line.empty())
    {
        const std::size_t cut = std::min(line.find('\n'), line.size());
        if (cut > 0) visit(line.substr(0, cut));
        // The last token may have no '\n' after it; cut is then the whole size, and the clamp
        // keeps remove_prefix within the view.
        line.remove_prefix(std::min(cut + 1, line.size()));
    }
}

struct ServerRelease
{
    std::optional<std::string> version;
    std::optional<std::string> build;
};

// A line counts when it holds "version"; its tokens "version" and "build" each
// name the token after them. Text after the last CRLF is never looked at.
ServerRelease scanReply(std::string_view reply)
{
    ServerRelease found;
    for (std::size_t end; (end = reply.find(lineEnd)) != std::string_view::npos;
         reply.remove_prefix(end + lineEnd.size()))
    {
        const std::string_view line = reply.substr(0, end);
        if (line.size() < 7 || line.find("version") == std::string_view::npos) continue;
        bool versionNext = false, buildNext = false;
        // The line "version\n1.2\nbuild\n603" gives version "1.2" and build "603". The keywords
        // are tested first, so neither word can itself become a value. When a keyword turns up
        // again, here or in a later line, its new value replaces the earlier one.
        forEachToken(line,
                     [&](std::string_view token)
                     {
                         if (token == "version")
                             versionNext = true;
                         else if (token == "build")
                             buildNext = true;
                         else if (versionNext)
                         {
                             found.version = std::string(token.substr(0, kvUpdateTokenLimit));
                             versionNext = false;
                         }
                         else if (buildNext)
                         {
                             found.build = std::string(token.substr(0, kvUpdateTokenLimit));
                             versionNext = buildNext = false;
                         }
                     });
    }
    return found;
}
} // namespace

std::string updateRequest(const std::string& host, const std::string& name,
                          const std::string& version)
{
    return "GET /version-check?name=" + name + "&version=" + version + "&build=" + kvReleaseBuild +
           " HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
}

bool updateReplyComplete(const std::string& reply, bool peerClosed)
{
    const std::size_t headersEnd = reply.find(headerEnd);
    if (headersEnd == std::string::npos) return false;
    // No body is needed to reject such a reply, so reading ends here and evaluateUpdateReply
    // reports the failure.
    if (!statusOk(reply)) return true;
    const std::string_view headers = std::string_view(reply).substr(0, headersEnd + 2);
    const std::string_view body = std::string_view(reply).substr(headersEnd + headerEnd.size());
    if (const auto length = headerValue(headers, "Content-Length"))
    {
        std::size_t expected = 0;
        const auto [end, error] =
            std::from_chars(length->data(), length->data() + length->size(), expected);
        // A length with other characters in it, such as "12x", or one too large for size_t never
        // counts as complete, so the check fails once the peer closes or the read fails.
        if (error != std::errc() || end != length->data() + length->size()) return false;
        return body.size() >= expected;
    }
    if (const auto coding = headerValue(headers, "Transfer-Encoding");
        coding && coding->find("chunked") != std::string_view::npos)
        return body == "0\r\n\r\n" || body.ends_with("\r\n0\r\n\r\n");
    return peerClosed;
}

UpdateCheckResult evaluateUpdateReply(const std::string& reply, const std::string& version)
{
    if (!statusOk(reply)) return failed();
    const ServerRelease server = scanReply(reply);
    if (!server.version || !server.build) return failed();
    // Both parts must match. The order of releases is not looked at, so the same version with
    // build 603 against our 602 gives status 1, and so would build 601.
    if (*server.version == version && *server.build == kvReleaseBuild)
        return {2, "You're up-to-date!\n\n" + version + " Build " + *server.build +
                       " is currently the newest version available."};
    return {1, "A new version is available!\n\n" + *server.version + " Build " + *server.build +
                   " is now available,\nyou have " + version + " Build " + kvReleaseBuild +
                   ".\n\nWould you like to download it now?"};
}

UpdateCheckResult runUpdateCheck(const KvUpdateEndpoint& endpoint, const std::string& name,
                                 const std::string& version, const KvCancelSignal* cancel)
{
    if (endpoint.host.empty()) return failed();
    KvTlsConnection connection(KvTlsConnection::Clock::now() + endpoint.timeLimit, cancel);
    if (!connection.openTlsConnection(endpoint.host, endpoint.port, endpoint.caFile) ||
        !connection.writeAll(updateRequest(endpoint.host, name, version)))
        return failed();
    std::string reply;
    for (;;)
    {
        const auto read = connection.readSome(reply, kvUpdateReplyLimit);
        if (read == KvTlsConnection::Read::failed) return failed();
        const bool closed = read == KvTlsConnection::Read::closed;
        // Asked before closed is acted on, because the close itself completes a reply that
        // declares neither a length nor chunks.
        if (updateReplyComplete(reply, closed)) break;
        if (closed) return failed(); // cut short of its declared length
    }
    return evaluateUpdateReply(reply, version);
}
