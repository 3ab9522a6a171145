/*
 * Compares names by their text. compareQtNames decides by case-folded text first and uses exact
 * text only for ties, so "Gate" and "gate" have a fixed order and yet clash in namesClash.
 */
#include "dialogs/qt/NameOrder.h"

#include <QString>

namespace dialogs {

namespace {

QString qtName(std::string_view name) {
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

}  // namespace

int compareQtNames(const QString& a, const QString& b) {
    const int folded = QString::compare(a, b, Qt::CaseInsensitive);
    if (folded != 0)
        return folded;
    return QString::compare(a, b, Qt::CaseSensitive);
}

int compareNames(std::string_view a, std::string_view b) {
    return compareQtNames(qtName(a), qtName(b));
}

bool namesClash(std::string_view a, std::string_view b) {
    return QString::compare(qtName(a), qtName(b), Qt::CaseInsensitive) == 0;
}

}  // namespace dialogs
