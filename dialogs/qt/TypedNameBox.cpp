#include "dialogs/qt/TypedNameBox.h"

#include <QComboBox>
#include <QLineEdit>

namespace dialogs {

void keepTypedName(QComboBox& box) {
    // Without a completer the box also matches its items with case when editing ends, so a
    // typed name replaces the current item only when it is that item's exact text.
    box.setCompleter(nullptr);
}

}  // namespace dialogs
