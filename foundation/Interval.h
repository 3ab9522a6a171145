#pragma once

#include "foundation/DateTime.h"

namespace foundation {

// A range of DateTime values, both ends included. An unset end is open: an interval built
// without arguments contains every value.
class Interval : public IEquatable<Interval>, public IStringConvertable {
public:
    Interval() = default;
    Interval(const DateTime& from, const DateTime& to) : _from(from), _to(to) {}
    // [at, at].
    explicit Interval(const DateTime& at) : _from(at), _to(at) {}
    Interval(const Interval&) = default;
    Interval& operator=(const Interval&) = default;

    const DateTime& from() const { return _from; }
    const DateTime& to() const { return _to; }
    void setFrom(const DateTime& from) { _from = from; }
    void setTo(const DateTime& to) { _to = to; }

    bool contains(const DateTime& at) const;
    // other.from <= to and other.to >= from, an unset end of either being open.
    bool overlaps(const Interval& other) const;

    bool equals(const Interval& other) const { return _from.equals(other._from) && _to.equals(other._to); }

    // "[%d/%02d/%02d %02d:%02d:%02d, %d/%02d/%02d %02d:%02d:%02d]".
    void toString(IFormatable& sink) const override;

private:
    DateTime _from;
    DateTime _to;
};

}  // namespace foundation
