#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "control/automation/HResult.h"
#include "control/automation/Identities.h"
#include "control/automation/Ref.h"
#include "control/automation/Variant.h"

namespace velmora {

// Base of the data objects: reference counted, with its properties reachable by DISPID for
// generic hosts. The typed getters and setters of each class are what the control uses. The
// objects' code lives in the library alone; a host holding only the face reaches it through the
// virtual functions (and the inline getters), so it runs the library's one copy. Its type
// information is the one thing of it the library exports (velmora.map): a host built with the
// undefined-behaviour checks refers to it wherever it casts a data object to this class.
class [[gnu::visibility("default")]] ComObject : public RefCounted {
public:
    struct Property {
        int dispid;
        std::string_view name;
        VarType type;
        bool readOnly;
    };

    virtual const identity::ClassIdentity& classInfo() const = 0;
    virtual std::span<const Property> properties() const = 0;

    // The property's value; MemberNotFound for an unknown DISPID.
    virtual HResult get(int dispid, Variant& value) const;
    // Ok after storing; MemberNotFound for an unknown DISPID or a read-only property,
    // TypeMismatch when the value does not convert to the property's type. A refused put
    // changes nothing.
    virtual HResult put(int dispid, const Variant& value);
    // The DISPID of a property named without regard to case.
    virtual std::optional<int> dispidOfName(std::string_view name) const;

    // Data objects alive in the library, for its unload check (a host asks VelmoraCanUnloadNow).
    static std::size_t liveObjects();

protected:
    ComObject();
    ~ComObject() override;

    virtual Variant read(int dispid) const = 0;
    // Called with a value already converted to the property's type.
    virtual void write(int dispid, const Variant& value);

private:
    const Property* find(int dispid) const;
};

}  // namespace velmora
