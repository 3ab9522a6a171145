#include "dialogs/qt/NameOrder.h"

#include <QString>

namespace monitor {

namespace {

QString qtName(std::string_view name) {
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

}  // namespace

int compareNames(std::string_view a, std::string_view b) {
    const int folded = QString::compare(qtName(a), qtName(b), Qt::CaseInsensitive);
    if (folded != 0)
        return folded;
    return a.compare(b);
}

bool namesClash(std::string_view a, std::string_view b) {
    return QString::compare(qtName(a), qtName(b), Qt::CaseInsensitive) == 0;
}

}  // namespace monitor
