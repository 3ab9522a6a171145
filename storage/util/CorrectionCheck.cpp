/*
 * Turns a failed repair condition into an exception on threads where the checks are switched on,
 * and sends repair messages to the storage log, an exception being rendered as text first.
 */
#include "storage/util/CorrectionCheck.h"

#include "foundation/Exception.h"
#include "foundation/Formatable.h"
#include "storage/Storage.h"

namespace storage {

void correctionCheck(bool holds, std::string_view condition, std::source_location where) {
    if (assertionsEnabled && !holds) {
        throw foundation::AssertionFailException(condition, where);
    }
}

void correctionLog(Storage& storage, std::string_view text) {
    storage.logInfo(text, true);
}

void correctionLog(Storage& storage, const foundation::Exception& error) {
    foundation::FormatableString text;
    error.toString(text);
    storage.logInfo(text.str(), true);
}

}  // namespace storage
