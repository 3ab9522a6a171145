#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "app/oem/OemFactory.h"
#include "foundation/thread/Singleton.h"

namespace app {

// The edition the programs run as, named by the look-and-feel file's "oem" text. Code without Qt
// reads it here; the windowed programs fill it through LnfIdentifier::init.
//
// The process's one is getInstance(); tests construct their own. UI thread only.
class OemIdentifier : public foundation::ISingleton {
public:
    OemIdentifier() = default;
    static OemIdentifier& getInstance();

    // Maps oemText (any case) to its edition code and keeps the edition factory makes of it;
    // throws Exception "OEM undefined" for any other text, leaving the identifier as it was.
    void init(AbstractOemFactory& factory, std::string_view oemText);
    // Forgets the code and deletes the edition.
    void reset();

    // 0 before init.
    std::uint32_t getCode() const { return _code; }
    // Null before init.
    const Oem* getOem() const { return _oem.get(); }

    // The code of an "oem" text, 0 for none.
    static std::uint32_t codeOf(std::string_view oemText);

private:
    std::uint32_t _code = 0;
    std::unique_ptr<Oem> _oem;
};

}  // namespace app
