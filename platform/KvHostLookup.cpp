/*
 * Resolves a host name to an IPv4 address with glibc's asynchronous getaddrinfo_a, waiting in
 * short slices so that a deadline or a cancel can end the wait. Each request lives in its own heap
 * object. If glibc still works on it when the wait ends, ownership moves to a shared list, which
 * later look-ups clear of finished requests.
 */
#include "platform/KvHostLookup.h"

#include "platform/KvTlsConnection.h"

#include <algorithm>
#include <arpa/inet.h>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <vector>

namespace
{
// One asynchronous request; glibc writes into it until gai_error stops
// answering EAI_INPROGRESS, so it must stay alive until then.
struct Lookup
{
    // The request points into name and hints of this same object, so a Lookup must not be moved or
    // copied once built.
    explicit Lookup(const std::string& host) : name(host)
    {
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        request.ar_name = name.c_str();
        request.ar_request = &hints;
    }
    ~Lookup()
    {
        if (request.ar_result) ::freeaddrinfo(request.ar_result);
    }
    bool finished() { return ::gai_error(&request) != EAI_INPROGRESS; }

    std::string name;
    addrinfo hints{};
    gaicb request{};
};

// Requests we stopped waiting for, freed once glibc is done with them.
class AbandonedLookups
{
public:
    ~AbandonedLookups()
    {
        reap();
        // Still in flight at unload: glibc's own thread may write into them yet.
        for (auto& lookup : lookups)
            (void)lookup.release();
    }
    void add(std::unique_ptr<Lookup> lookup)
    {
        std::lock_guard<std::mutex> lock(mutex);
        lookups.push_back(std::move(lookup));
    }
    void reap()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::erase_if(lookups, [](const std::unique_ptr<Lookup>& l) { return l->finished(); });
    }

private:
    std::mutex mutex;
    std::vector<std::unique_ptr<Lookup>> lookups;
};

AbandonedLookups& abandoned()
{
    static AbandonedLookups lookups;
    return lookups;
}

bool stopWaiting(std::chrono::steady_clock::time_point deadline, const KvCancelSignal* cancel)
{
    return (cancel && cancel->raised()) || std::chrono::steady_clock::now() >= deadline;
}

bool firstAddress(const addrinfo* list, in_addr& address)
{
    for (const addrinfo* a = list; a; a = a->ai_next)
        if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in))
        {
            address = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr;
            return true;
        }
    return false;
}
} // namespace

bool kvLookUpIPv4(const std::string& host, std::chrono::steady_clock::time_point deadline,
                  const KvCancelSignal* cancel, in_addr& address)
{
    if (host.empty()) return false;
    if (::inet_pton(AF_INET, host.c_str(), &address) == 1) return true;
    abandoned().reap();

    auto lookup = std::make_unique<Lookup>(host);
    gaicb* list[1] = {&lookup->request};
    if (::getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0) return false;
    // gai_suspend cannot wait on the cancel signal: short slices keep a cancel prompt.
    constexpr auto slice = std::chrono::milliseconds(10);
    while (!lookup->finished() && !stopWaiting(deadline, cancel))
    {
        // With 25 ms left this waits 10 ms, with 4 ms left it waits 4. A deadline passed since the
        // loop's check gives a negative value, raised to 0 below.
        const auto left = std::min<std::chrono::steady_clock::duration>(
            deadline - std::chrono::steady_clock::now(), slice);
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        const timespec wait{0, std::max<long>(ns, 0)};
        ::gai_suspend(list, 1, &wait);
    }
    // Looked at again after the loop: an answer that came during the last slice is used even if
    // the deadline has passed.
    if (lookup->finished())
        return ::gai_error(&lookup->request) == 0 &&
               firstAddress(lookup->request.ar_result, address);
    ::gai_cancel(&lookup->request);
    // A request that could be cancelled now counts as finished and is freed on return; one already
    // being worked on must outlive this call.
    if (!lookup->finished()) abandoned().add(std::move(lookup));
    return false;
}
