/*
 * Supplies the default batch write on top of the virtual write(): each SystemException becomes
 * that transfer's own error, so the loop reaches the rest.
 */
#include "storage/aio/IoBackend.h"

#include "foundation/Exception.h"

namespace storage {

void IoBackend::writeTogether(std::span<IoTransfer> transfers) {
    for (IoTransfer& transfer : transfers) {
        try {
            transfer.done = write(transfer.offset, transfer.bytes);
            transfer.error = 0;
        } catch (const foundation::SystemException& failure) {
            transfer.done = 0;
            transfer.error = failure.getCode();
        }
    }
}

}  // namespace storage
