#pragma once

namespace app {

class AbstractDatabaseRecord;

// Told of every change a data table made. The notice runs on the writing thread while the
// table's SQL mutex is held, after the statement committed and before the container's cache
// changes; the record is the caller's and lives only for the call. A listener must not write
// to the same table from inside the notice.
class IDatabaseListener {
public:
    static constexpr int kInserted = 0;
    static constexpr int kUpdated = 1;
    static constexpr int kRemoved = 2;

    virtual ~IDatabaseListener() = default;
    virtual void onDatabaseChanged(int change, const AbstractDatabaseRecord& record) = 0;
};

}  // namespace app
