#pragma once

class QComboBox;

namespace dialogs {

// Makes an editable drop-down of account names keep the text exactly as the operator typed it.
// Recorder and program accounts are matched with case, so Qt's inline completion, which fills
// in a suggestion and on leaving the field swaps the typed text for a suggestion equal to it
// but for case, would store a name the operator never chose. The suggestions stay in the list;
// only picking one there replaces the text. Call on the UI thread, once, after setEditable.
void keepTypedName(QComboBox& box);

}  // namespace dialogs
