/*
 * Loads the look first, because its oem text is what names the edition.
 */
#include "app/lnf/LnfIdentifier.h"

namespace app {

LnfIdentifier& LnfIdentifier::getInstance() {
    return foundation::getInstance<LnfIdentifier>();
}

void LnfIdentifier::init(AbstractOemFactory& factory, const std::filesystem::path& folder) {
    // The new Lnf is built before the assignment, so a throw keeps the old one.
    _lnf = std::make_unique<Lnf>(folder);
    _oemIdentifier.init(factory, _lnf->getOem());
}

void LnfIdentifier::reset() {
    _lnf.reset();
    _oemIdentifier.reset();
}

}  // namespace app
