#pragma once

#include <filesystem>
#include <memory>

#include "app/lnf/Lnf.h"
#include "app/oem/OemIdentifier.h"
#include "foundation/thread/Singleton.h"

namespace app {

// The windowed programs' start-up of the edition: reads the look-and-feel folder's Lnf.xml,
// keeps the Lnf (through which every window reaches the look), and names the edition in the
// OemIdentifier from the file's "oem" text.
//
// The process's one is getInstance() on the process's OemIdentifier; tests construct their own
// on their own identifier, which must outlive this object. UI thread only.
class LnfIdentifier : public foundation::ISingleton {
public:
    LnfIdentifier() : LnfIdentifier(OemIdentifier::getInstance()) {}
    explicit LnfIdentifier(OemIdentifier& oemIdentifier) : _oemIdentifier(oemIdentifier) {}
    static LnfIdentifier& getInstance();

    // Reads folder/Lnf.xml (its errors throw Exception and leave the identifiers as they were),
    // keeps the Lnf, then initialises the OemIdentifier with its "oem" text, whose refusal
    // ("OEM undefined") also throws but leaves the Lnf kept.
    void init(AbstractOemFactory& factory, const std::filesystem::path& folder);
    // Deletes the Lnf and resets the OemIdentifier.
    void reset();

    // Null before init.
    const Lnf* getLnf() const { return _lnf.get(); }
    OemIdentifier& getOemIdentifier() const { return _oemIdentifier; }

private:
    OemIdentifier& _oemIdentifier;
    std::unique_ptr<Lnf> _lnf;
};

}  // namespace app
