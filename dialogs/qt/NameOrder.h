#pragma once

#include <QString>
#include <string_view>

namespace dialogs {

// The one name order of the site, favorite and connection dialogs: UTF-8 names compared by Qt
// with letter case ignored, ties broken by the exact text so that the order is total. Negative,
// zero or positive as a is before, equal to or after b.
int compareNames(std::string_view a, std::string_view b);
// The same for names already converted, for sorting many.
int compareQtNames(const QString& a, const QString& b);

// Two names a user cannot tell apart in the dialogs' order: equal with letter case ignored.
// Every unique-name check of these dialogs uses it; logins keep their exact names elsewhere.
bool namesClash(std::string_view a, std::string_view b);

}  // namespace dialogs
