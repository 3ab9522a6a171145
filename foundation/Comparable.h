#pragma once

#include <compare>

namespace foundation {

// Equality of value types. T supplies equals(); the rest follows from it. Written as a base
// without a virtual table so that small values stay small.
template <class T>
class IEquatable {
public:
    bool notEquals(const T& other) const { return !self().equals(other); }

    friend bool operator==(const T& a, const T& b) { return a.equals(b); }

protected:
    IEquatable() = default;
    ~IEquatable() = default;

private:
    const T& self() const { return static_cast<const T&>(*this); }
};

// Order of value types. T supplies equals(), lessThan() and greaterThan(); the rest and the
// language operators follow from them, so the types serve as ordered-map keys. Values that
// compare equal need not be identical (a Time ignores its offset), hence a weak order.
template <class T>
class IComparable : public IEquatable<T> {
public:
    bool lessOrEqual(const T& other) const { return self().lessThan(other) || self().equals(other); }
    bool greaterOrEqual(const T& other) const { return self().greaterThan(other) || self().equals(other); }

    friend std::weak_ordering operator<=>(const T& a, const T& b) {
        if (a.lessThan(b)) {
            return std::weak_ordering::less;
        }
        return a.greaterThan(b) ? std::weak_ordering::greater : std::weak_ordering::equivalent;
    }

protected:
    IComparable() = default;
    ~IComparable() = default;

private:
    const T& self() const { return static_cast<const T&>(*this); }
};

}  // namespace foundation
