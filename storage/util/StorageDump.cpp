#include "storage/util/StorageDump.h"

#include "foundation/BitMask.h"
#include "foundation/Trace.h"
#include "storage/pager/SuperBlock.h"
#include "storage/pager/TrackListItem.h"

namespace storage {

void dumpStorage(SuperBlock& superBlock) {
    dumpStorageInfo(superBlock);
    dumpTrackInfo(superBlock);
}

void dumpStorageInfo(SuperBlock& superBlock) {
    if (!foundation::isTracing()) {
        return;
    }
    const RecorderType recorderType = superBlock.recorderType();
    foundation::tracePrint("[Storage Info]---------------------------------------------");
    foundation::traceObject("Record Type      : ", &recorderType);
    foundation::tracePrintf("IO Block Size    : %u", superBlock.ioMinBlockSize());
    foundation::tracePrintf("Version          : %u", superBlock.version());
    foundation::tracePrintf("Endian           : %s",
                            superBlock.byteOrder() == 1 ? "Big Endian" : "Little Endian");
    foundation::tracePrintf("Page Size        : %uK", superBlock.pageSize() >> 10);
    foundation::tracePrintf("Page Count       : %u", superBlock.pageCount());
    foundation::traceObject("Repository ID    : ", &superBlock.repositoryId());
    foundation::traceObject("Stroage ID       : ", &superBlock.storageId());
    foundation::traceObject("Formatted Time   : ", &superBlock.formattedTime());
    foundation::tracePrintf("Description      : %s", superBlock.description().c_str());
    foundation::tracePrintf("First Page Offset: %u", superBlock.dataOffset());
    foundation::tracePrintf("Free Page Number : %u", superBlock.freePageNumber());
    foundation::tracePrintf("Track Count      : %u", superBlock.trackCount());
    foundation::tracePrint("-----------------------------------------------------------");
}

void dumpTrackInfo(SuperBlock& superBlock) {
    if (!foundation::isTracing()) {
        return;
    }
    foundation::tracePrint("[Track Info]-----------------------------------------------");
    if (superBlock.trackCount() == 0) {
        foundation::tracePrint(" NO TRACK");
    } else {
        TrackListItem item;
        // The count is read again for every entry.
        for (std::uint32_t i = 0; i < superBlock.trackCount() && superBlock.readTrack(i, item); ++i) {
            const PageType type = item.type();
            const foundation::BitMask32 mask(item.channelMask());
            foundation::tracePrintf(" [%u] ", i + 1);
            foundation::traceObject(&type);
            foundation::traceObject(" ", &mask);
            foundation::tracePrintf(" (%u:%u, %u:%u)", item.firstPage(), item.firstPageChecksum(),
                                    item.lastPage(), item.lastPageChecksum());
        }
    }
    foundation::tracePrint("-----------------------------------------------------------");
}

}  // namespace storage
