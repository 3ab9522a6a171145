/*
 * Keeps the list of announced recorders and passes changes to its listeners batch by batch.
 * processResult() lets the library call browseReply(), and takeAnswer() collects records in _added
 * and _removed until an answer comes without the more-coming flag; endBatch() then tells the
 * listeners and brings _found up to date. The browser owns the records while listeners receive
 * bare pointers, so a recorder they have seen is reported lost before its record is deleted.
 * stop() keeps the same order for the whole list.
 */
#include "seams/ZeroconfServiceBrowser.h"

#include <algorithm>
#include <exception>

#include "foundation/Exception.h"
#include "foundation/Trace.h"
#include "seams/IZeroconfServiceBrowserListener.h"
#include "seams/Zeroconf.h"

namespace monitor {
namespace {

// The interface is part of the identity: a recorder announced on two interfaces has two records,
// and each is withdrawn on its own.
bool sameService(const ZeroconfService& one, const ZeroconfService& other) {
    return one.interfaceIndex() == other.interfaceIndex() && one.rawName() == other.rawName();
}

}  // namespace

ZeroconfServiceBrowser::ZeroconfServiceBrowser(Zeroconf& zeroconf, IResolveWaiter& waiter,
                                               std::chrono::milliseconds pass)
    : _zeroconf(zeroconf), _waiter(waiter), _pass(pass) {}

ZeroconfServiceBrowser::~ZeroconfServiceBrowser() {
    stop();
}

bool ZeroconfServiceBrowser::start() {
    // The earlier reference and its records go first, so listeners hear of the loss even when the
    // new browse then fails.
    stop();
    const dnssd::DnsSdApi* api = _zeroconf.api();
    if (api == nullptr) {
        return false;
    }
    dnssd::DNSServiceRef ref = nullptr;
    const dnssd::DNSServiceErrorType error = api->DNSServiceBrowse(
        &ref, 0, 0, ZeroconfService::kServiceType, nullptr, &ZeroconfServiceBrowser::browseReply, this);
    if (error != dnssd::kDNSServiceErr_NoError) {
        foundation::tracePrint("DNS SERVICE ERROR: %d", error);
        return false;
    }
    // Stored only on success, so that running() and socket() do not report a browse that failed to
    // start.
    _browseRef = ref;
    return true;
}

void ZeroconfServiceBrowser::stop() {
    if (_browseRef != nullptr) {
        // A reference exists only if start() found the table, and a loaded Zeroconf stays loaded,
        // so api() needs no null check here.
        _zeroconf.api()->DNSServiceRefDeallocate(_browseRef);
        _browseRef = nullptr;
    }
    // Answers of an unfinished batch are dropped without a word, since no listener has been told
    // of them.
    _added.clear();
    _removed.clear();
    if (!_found.empty()) {
        // The list is emptied before the listeners are told, so found() called from a listener no
        // longer returns these records. They live on in the local until tell() has returned; their
        // deletion then ends a resolve() still waiting on the stack.
        Records lost = std::move(_found);
        _found.clear();
        tell(lost, {});
    }
}

int ZeroconfServiceBrowser::socket() const {
    return _browseRef != nullptr ? _zeroconf.api()->DNSServiceRefSockFD(_browseRef) : -1;
}

bool ZeroconfServiceBrowser::processResult() {
    if (_browseRef == nullptr) {
        return false;
    }
    // The callback runs inside this call, so listeners may already have been told of a batch by
    // the time it returns.
    const dnssd::DNSServiceErrorType error = _zeroconf.api()->DNSServiceProcessResult(_browseRef);
    if (error != dnssd::kDNSServiceErr_NoError) {
        foundation::tracePrint("DNS SERVICE ERROR: %d", error);
        return false;
    }
    return true;
}

void ZeroconfServiceBrowser::addListener(IZeroconfServiceBrowserListener& listener) {
    if (std::find(_listeners.begin(), _listeners.end(), &listener) == _listeners.end()) {
        _listeners.push_back(&listener);
    }
}

void ZeroconfServiceBrowser::removeListener(IZeroconfServiceBrowserListener& listener) {
    std::erase(_listeners, &listener);
}

std::vector<ZeroconfService*> ZeroconfServiceBrowser::found() const {
    std::vector<ZeroconfService*> records;
    records.reserve(_found.size());
    for (const auto& record : _found) {
        records.push_back(record.get());
    }
    return records;
}

void ZeroconfServiceBrowser::browseReply(dnssd::DNSServiceRef, dnssd::DNSServiceFlags flags,
                                         std::uint32_t interfaceIndex, dnssd::DNSServiceErrorType errorCode,
                                         const char* serviceName, const char*, const char*, void* context) {
    // Nothing may unwind into the library's C frames.
    try {
        static_cast<ZeroconfServiceBrowser*>(context)->takeAnswer(flags, interfaceIndex, errorCode,
                                                                  serviceName);
    } catch (const foundation::Exception& error) {
        foundation::tracePrint("BROWSE ANSWER LOST: %s", error.getMessage());
    } catch (const std::exception& error) {
        foundation::tracePrint("BROWSE ANSWER LOST: %s", error.what());
    }
}

void ZeroconfServiceBrowser::takeAnswer(dnssd::DNSServiceFlags flags, std::uint32_t interfaceIndex,
                                        dnssd::DNSServiceErrorType errorCode, const char* serviceName) {
    if (errorCode != dnssd::kDNSServiceErr_NoError) {
        foundation::tracePrint("DNS SERVICE ERROR: %d", errorCode);
        return;
    }
    // A withdrawal gets a record too, as the carrier of the interface and raw name to compare
    // with.
    auto record =
        std::make_unique<ZeroconfService>(ResolveTools{*_zeroconf.api(), _waiter, _pass}, interfaceIndex,
                                          serviceName != nullptr ? serviceName : "");
    // Order within a batch matters. An announcement followed by its withdrawal leaves no trace in
    // either list, while a withdrawal followed by a new announcement stays in both, and listeners
    // then hear of the loss first and the find second.
    if ((flags & dnssd::kDNSServiceFlagsAdd) != 0) {
        _added.push_back(std::move(record));
    } else {
        // A withdrawal of a recorder announced earlier in this batch cancels that announcement:
        // no listener has seen it, and none must be handed a record deleted in the same batch.
        const auto announced = std::find_if(_added.begin(), _added.end(), [&record](const auto& added) {
            return sameService(*added, *record);
        });
        if (announced != _added.end()) {
            _added.erase(announced);
        } else {
            _removed.push_back(std::move(record));
        }
    }
    if ((flags & dnssd::kDNSServiceFlagsMoreComing) == 0) {
        endBatch();
    }
}

void ZeroconfServiceBrowser::endBatch() {
    // The batch moves into locals first, so that answers arriving while a listener runs are
    // collected as a new batch.
    const Records removed = std::move(_removed);
    _removed.clear();
    Records added = std::move(_added);
    _added.clear();
    // The lost pointers lead to the records built for the withdrawals, not to those in _found, so
    // their addresses differ from the ones announced earlier; interface and raw name are what
    // identifies the recorder.
    tell(removed, added);
    // Withdrawn recorders leave the found list only now that every listener let go of them.
    for (const auto& lost : removed) {
        const auto match = std::find_if(_found.begin(), _found.end(),
                                        [&lost](const auto& found) { return sameService(*found, *lost); });
        // A withdrawal that matches nothing is passed over, and one that matches takes out a
        // single record.
        if (match != _found.end()) {
            _found.erase(match);
        }
    }
    // Joining after the removal keeps the new record of a recorder that was withdrawn and
    // announced again in one batch. Only the unique pointers move, so the addresses the listeners
    // were just given stay valid.
    std::move(added.begin(), added.end(), std::back_inserter(_found));
}

void ZeroconfServiceBrowser::tell(const Records& lost, const Records& found) {
    const auto pointers = [](const Records& records) {
        std::vector<ZeroconfService*> list;
        list.reserve(records.size());
        for (const auto& record : records) {
            list.push_back(record.get());
        }
        return list;
    };
    const std::vector<ZeroconfService*> lostList = pointers(lost);
    const std::vector<ZeroconfService*> foundList = pointers(found);
    // Looping over a copy lets a listener add or remove listeners during its call without
    // invalidating the iteration; one added meanwhile is not told of this batch.
    const std::vector<IZeroconfServiceBrowserListener*> listeners = _listeners;
    for (IZeroconfServiceBrowserListener* listener : listeners) {
        // A listener may have gone in an earlier listener's call.
        if (std::find(_listeners.begin(), _listeners.end(), listener) == _listeners.end()) {
            continue;
        }
        try {
            if (!lostList.empty()) {
                listener->onServicesLost(lostList);
            }
            if (!foundList.empty()) {
                listener->onServicesFound(foundList);
            }
        } catch (const foundation::Exception& error) {
            foundation::tracePrint("DISCOVERY LISTENER FAILED: %s", error.getMessage());
        } catch (const std::exception& error) {
            foundation::tracePrint("DISCOVERY LISTENER FAILED: %s", error.what());
        }
    }
}

}  // namespace monitor
