#pragma once

#include <cstdint>
#include <memory>

#include "app/SetupDefaults.h"
#include "app/oem/Oem.h"

namespace app {

// The edition codes, in the order the "oem" names are matched.
enum OemCode : std::uint32_t {
    kOemBLANK11 = 0x101,
    kOemBLANK12 = 0x102,
    kOemHOLVANTE = 0x103,
    kOemZORPA = 0x104,
    kOemPELTA = 0x105,
    kOemRUV = 0x106,
    kOemQX = 0x107,
    kOemKARVO = 0x108,
};

class AbstractOemFactory {
public:
    virtual ~AbstractOemFactory() = default;
    // The edition object of code, owned by the caller; null for an unknown code.
    virtual std::unique_ptr<Oem> create(std::uint32_t code) = 0;
};

// Makes the editions of one program and sets the settings defaults the edition changes, in the
// record given (the process's own unless a test passes its own), which must outlive the factory.
class OemFactory : public AbstractOemFactory {
public:
    explicit OemFactory(Program program, SetupDefaults& defaults = SetupDefaults::process())
        : _program(program), _defaults(defaults) {}

    std::unique_ptr<Oem> create(std::uint32_t code) override;

private:
    Program _program;
    SetupDefaults& _defaults;
};

}  // namespace app
