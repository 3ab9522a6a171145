/*
 * Turns an edition code into its edition object through one switch, each object built for the
 * program the factory was made for. Two of the codes also write to the shared defaults record
 * before their edition is built, so a call can change settings as well as return an object.
 */
#include "app/oem/OemFactory.h"

#include "app/oem/Editions.h"

namespace app {

std::unique_ptr<Oem> OemFactory::create(std::uint32_t code) {
    switch (code) {
        case kOemBLANK11:
            return std::make_unique<OemBLANK11>(_program);
        case kOemBLANK12:
            return std::make_unique<OemBLANK12>(_program);
        case kOemHOLVANTE:
            return std::make_unique<OemHOLVANTE>(_program);
        case kOemZORPA:
            return std::make_unique<OemZORPA>(_program);
        case kOemPELTA:
            // The notification program has no panels to show.
            if (_program == Program::Monitoring) {
                _defaults.sitePanelVisible = 1;
                _defaults.toolPanelVisible = 0;
            }
            return std::make_unique<OemPELTA>(_program);
        case kOemRUV:
            // Starts in Japanese with its own date and time formats.
            _defaults.language = 1041;
            _defaults.dateFormat = 2;
            _defaults.timeFormat = 1;
            return std::make_unique<OemRUV>(_program);
        case kOemQX:
            return std::make_unique<OemQX>(_program);
        case kOemKARVO:
            return std::make_unique<OemKARVO>(_program);
        default:
            // Any other code, 0 included, gives null and leaves the defaults as they were.
            return nullptr;
    }
}

}  // namespace app
