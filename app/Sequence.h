#pragma once

#include <cstdint>

#include "app/AbstractDatabaseRecord.h"
#include "foundation/UniqueID.h"

namespace app {

// One step of the live sequence: a site (type 0) or a favorite (type 1), named by its
// identifier. Held by value.
class Sequence : public AbstractDatabaseRecord {
public:
    static constexpr int kSite = 0;
    static constexpr int kFavorite = 1;

    // A new own identifier, type 0, a new random target.
    Sequence() = default;
    // A new own identifier.
    Sequence(int type, const foundation::UniqueID& target) : _type(type), _target(target) {}
    Sequence(const Sequence&) = default;
    Sequence& operator=(const Sequence&) = default;
    bool operator==(const Sequence& other) const {
        return _id == other._id && _type == other._type && _target == other._target;
    }

    const foundation::UniqueID& getId() const { return _id; }
    int getType() const { return _type; }
    const foundation::UniqueID& getTarget() const { return _target; }

    // Columns 0 to 2 of "sequences": id, type, target_id.
    void load(const foundation::RowSet& row) override;

private:
    foundation::UniqueID _id;
    std::int32_t _type = kSite;
    foundation::UniqueID _target;
};

}  // namespace app
