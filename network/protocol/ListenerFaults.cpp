#include "network/protocol/ListenerFaults.h"

#include <algorithm>
#include <exception>
#include <typeinfo>

#include "foundation/Exception.h"
#include "foundation/Trace.h"

namespace network {

bool ListenerFaults::firstOf(const std::type_info& kind) {
    const std::type_index index(kind);
    if (std::find(_traced.begin(), _traced.end(), index) != _traced.end()) {
        return false;
    }
    _traced.push_back(index);
    return true;
}

void ListenerFaults::failed(int handle) noexcept {
    _count.fetch_add(1, std::memory_order_relaxed);
    try {
        try {
            throw;
        } catch (const foundation::Exception& e) {
            if (firstOf(typeid(e))) {
                foundation::tracePrintf("%s: handle[%d] listener failed, frame dropped\n", _thread, handle);
                foundation::traceObject(&e);
            }
        } catch (const std::exception& e) {
            if (firstOf(typeid(e))) {
                foundation::tracePrintf("%s: handle[%d] listener failed, frame dropped: %s\n", _thread,
                                        handle, e.what());
            }
        } catch (...) {
            if (firstOf(typeid(void))) {
                foundation::tracePrintf("%s: handle[%d] listener failed, frame dropped\n", _thread, handle);
            }
        }
    } catch (...) {
        // Remembering the kind needed memory there was none of: the count holds all the same.
    }
}

}  // namespace network
