#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "seams/DnsSdApi.h"
#include "seams/ZeroconfService.h"

// Recorder discovery's browse: from the main window's start to its end it keeps the list of
// recorders announced now and tells its listeners, at the end of each batch of answers, which
// recorders were withdrawn and then which were announced. A member of the main window; the
// window watches the browse socket and calls processResult when it is readable. Everything
// runs on the UI thread.
namespace monitor {

class IResolveWaiter;
class IZeroconfServiceBrowserListener;
class Zeroconf;

class ZeroconfServiceBrowser {
public:
    // The program's resolve pass.
    static constexpr std::chrono::milliseconds kResolvePass{100};

    // zeroconf and waiter must outlive the browser; pass: the length of one resolve pass.
    ZeroconfServiceBrowser(Zeroconf& zeroconf, IResolveWaiter& waiter,
                           std::chrono::milliseconds pass = kResolvePass);
    // stop.
    ~ZeroconfServiceBrowser();
    ZeroconfServiceBrowser(const ZeroconfServiceBrowser&) = delete;
    ZeroconfServiceBrowser& operator=(const ZeroconfServiceBrowser&) = delete;

    // Ends an earlier browse, then browses for kServiceType on every interface in the default
    // domains. True when the library is loaded and the browse started.
    bool start();
    // Releases the browse and empties the lists. The listeners are told first that every found
    // record is lost, so that none keeps a pointer to a deleted one.
    void stop();
    bool running() const { return _browseRef != nullptr; }
    // The browse socket while running, else -1.
    int socket() const;

    // The browse socket is readable or closed: runs the browse callback for each pending
    // answer. False, traced, when the library reports the browse broken: the caller stops
    // watching the socket (the found list stays).
    bool processResult();

    // Listeners must stay registered no longer than they live; a listener is held once.
    void addListener(IZeroconfServiceBrowserListener& listener);
    void removeListener(IZeroconfServiceBrowserListener& listener);

    // The records announced now, in the order they came.
    std::vector<ZeroconfService*> found() const;

private:
    using Records = std::vector<std::unique_ptr<ZeroconfService>>;

    static void browseReply(dnssd::DNSServiceRef sdRef, dnssd::DNSServiceFlags flags,
                            std::uint32_t interfaceIndex, dnssd::DNSServiceErrorType errorCode,
                            const char* serviceName, const char* regtype, const char* replyDomain,
                            void* context);
    void takeAnswer(dnssd::DNSServiceFlags flags, std::uint32_t interfaceIndex,
                    dnssd::DNSServiceErrorType errorCode, const char* serviceName);
    void endBatch();
    // Tells every listener still registered of the lost records, then of the found ones; a
    // listener that throws is traced and the rest go on.
    void tell(const Records& lost, const Records& found);

    Zeroconf& _zeroconf;
    IResolveWaiter& _waiter;
    std::chrono::milliseconds _pass;
    dnssd::DNSServiceRef _browseRef = nullptr;
    std::vector<IZeroconfServiceBrowserListener*> _listeners;
    Records _found;
    Records _added;
    Records _removed;
};

}  // namespace monitor
