/*
 * Implements the generic property access of the data objects on top of the table each class
 * returns from properties(). get and put look the DISPID up first, so read and write run only for
 * properties in that table, and put also converts the value before it calls write. Construction
 * and destruction keep a library-wide count of live objects.
 */
#include "control/automation/ComObject.h"

#include <algorithm>
#include <atomic>
#include <cctype>

#include "control/automation/Coerce.h"

namespace velmora {

namespace {

// Relaxed order is enough, because the number guards no other data.
std::atomic<std::size_t> liveCount{0};

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // Texts of different length compare unequal. The casts keep tolower defined for characters
    // above 127, which are negative where char is signed.
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// The result carries exactly the property's type, so write need not check it. A type without a
// case here gives nullopt, which put reports as TypeMismatch.
std::optional<Variant> convert(const Variant& value, VarType type) {
    switch (type) {
        case VarType::I2:
            if (auto v = coerce::toI2(value)) {
                return Variant::i2(*v);
            }
            break;
        case VarType::I4:
            if (auto v = coerce::toI4(value)) {
                return Variant::i4(*v);
            }
            break;
        case VarType::UI4:
            if (auto v = coerce::toUI4(value)) {
                return Variant::ui4(*v);
            }
            break;
        case VarType::I8:
            if (auto v = coerce::toI8(value)) {
                return Variant::i8(*v);
            }
            break;
        case VarType::Bool:
            if (auto v = coerce::toBool(value)) {
                return Variant::boolean(*v);
            }
            break;
        case VarType::Date:
            if (auto v = coerce::toDate(value)) {
                return Variant::date(*v);
            }
            break;
        case VarType::Str:
            if (auto v = coerce::toText(value)) {
                return Variant::str(*v);
            }
            break;
        default:
            break;
    }
    return std::nullopt;
}

}  // namespace

ComObject::ComObject() {
    liveCount.fetch_add(1, std::memory_order_relaxed);
}

ComObject::~ComObject() {
    liveCount.fetch_sub(1, std::memory_order_relaxed);
}

std::size_t ComObject::liveObjects() {
    return liveCount.load(std::memory_order_relaxed);
}

const ComObject::Property* ComObject::find(int dispid) const {
    for (const Property& property : properties()) {
        if (property.dispid == dispid) {
            // Points into the storage behind the span, so properties() must return a view of a
            // table that outlives the call.
            return &property;
        }
    }
    return nullptr;
}

HResult ComObject::get(int dispid, Variant& value) const {
    // An unknown DISPID leaves value as the caller passed it.
    if (find(dispid) == nullptr) {
        return HResult::MemberNotFound;
    }
    value = read(dispid);
    return HResult::Ok;
}

HResult ComObject::put(int dispid, const Variant& value) {
    const Property* property = find(dispid);
    // A read-only property is answered just like an unknown one.
    if (property == nullptr || property->readOnly) {
        return HResult::MemberNotFound;
    }
    const std::optional<Variant> converted = convert(value, property->type);
    if (!converted) {
        return HResult::TypeMismatch;
    }
    write(dispid, *converted);
    return HResult::Ok;
}

std::optional<int> ComObject::dispidOfName(std::string_view name) const {
    for (const Property& property : properties()) {
        // The first match wins, so names that differ only in case would hide one another.
        if (equalsIgnoringCase(property.name, name)) {
            return property.dispid;
        }
    }
    return std::nullopt;
}

// Discards the value. put still returns Ok after it, so a class with a writable property has to
// override this.
void ComObject::write(int /*dispid*/, const Variant& /*value*/) {}

}  // namespace velmora
