#pragma once

#include <string>
#include <vector>

#include "app/AbstractDatabaseTable.h"
#include "app/Sequence.h"
#include "foundation/thread/Mutex.h"
#include "foundation/thread/Singleton.h"

namespace app {

// Table "sequences" of the data file (app.db): the live sequence, held in memory as a list in
// sequence order. It is only ever replaced whole.
//
// Callers hold _cacheMutex while they read _cache themselves. open, close, setAll and getAll take
// it on their own, before the table's SQL mutex; it is recursive, so a caller already holding it
// may call them. setAll tells its listeners with both held.
class SequenceContainer : public foundation::ISingleton, public AbstractDatabaseTable {
public:
    static constexpr int kMaxCount = 0x7FFFFFFF;

    SequenceContainer();

    static SequenceContainer& getInstance();

    // False, with the failure traced, when the file or the table cannot be opened.
    bool open(const std::string& path);
    void close() noexcept;

    // Replaces the stored sequence by steps, in one transaction: the table is made anew and
    // every step inserted in list order. After the commit the cache becomes a copy of steps
    // and listeners hear change 0 for each step in order. A failure answers false and leaves
    // table and cache as they were.
    bool setAll(const std::vector<Sequence>& steps);
    // Replaces steps' content by a copy of the cached steps in order.
    void getAll(std::vector<Sequence>& steps) const;

    mutable foundation::Mutex _cacheMutex;
    std::vector<Sequence> _cache GUARDED_BY(_cacheMutex);

protected:
    void createTable() REQUIRES(_mutex) override;
    void insertRow(AbstractDatabaseRecord& record) REQUIRES(_mutex) override;
    void replaceRow(const AbstractDatabaseRecord&) REQUIRES(_mutex) override {}
    void deleteRow(const AbstractDatabaseRecord&) REQUIRES(_mutex) override {}
    int selectRows() REQUIRES(_mutex, _cacheMutex) override;
    void configureConnection() REQUIRES(_mutex) override;

private:
    void insertStep(foundation::Statement& statement, const Sequence& step);
};

}  // namespace app
