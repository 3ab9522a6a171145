#pragma once

#include <QString>
#include <string_view>

namespace monitor {

// A UTF-8 text of the monitoring program as Qt shows it.
inline QString qtText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace monitor
