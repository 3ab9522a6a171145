#pragma once

#include <cstdint>

namespace storage {

class Storage;

// One step of the format migration: brings a storage to its target version. Steps form a
// chain from the newest down through their next (older) step; a writable open that repairs
// runs the chain from the newest, so that every step whose target lies above the stored
// version runs, oldest first. Steps keep no state of their own and may serve any storage.
class StorageMigrator {
public:
    explicit StorageMigrator(StorageMigrator* next = nullptr) : _next(next) {}
    virtual ~StorageMigrator() = default;
    StorageMigrator(const StorageMigrator&) = delete;
    StorageMigrator& operator=(const StorageMigrator&) = delete;

    // False when the storage cannot be brought to the target version; nothing changed then.
    virtual bool migrate(Storage& storage) = 0;
    virtual std::uint32_t targetVersion() const = 0;

    // Runs the steps above the stored version, oldest first, logging "[MIGRATE] to ver.%u"
    // after each; false at the first step that refuses.
    bool migrateChain(Storage& storage);

    StorageMigrator* next() const { return _next; }

private:
    StorageMigrator* _next;
};

// Version 2 kept its free-page list page only in the superblock's free page number; from
// version 3 on a "FREE" entry of the track list names it.
class StorageMigratorV3 final : public StorageMigrator {
public:
    StorageMigratorV3() : StorageMigrator(nullptr) {}

    bool migrate(Storage& storage) override;
    std::uint32_t targetVersion() const override { return 3; }
};

// The process's one chain of migration steps, newest first.
StorageMigrator& storageMigrator();

}  // namespace storage
