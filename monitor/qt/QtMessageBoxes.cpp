/*
 * Shows a modal box and answers, in the program's own enums, which button closed it. The way in
 * maps icon and button set to Qt's values and replaces the captions with texts of the current
 * language; the way out maps the clicked button back. A result that is none of the four known
 * buttons is answered by closedAnswer from the button set that was shown.
 */
#include "monitor/qt/QtMessageBoxes.h"

#include "monitor/qt/QtText.h"

#include "app/LanguageIdentifier.h"
#include "app/StringTable.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QString>

namespace monitor {

namespace {

QMessageBox::Icon qtIcon(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::information:
            return QMessageBox::Information;
        case MessageIcon::question:
            return QMessageBox::Question;
        case MessageIcon::warning:
            return QMessageBox::Warning;
        case MessageIcon::error:
            return QMessageBox::Critical;
    }
    // Reached by a value that no case names. The switch has no default, so a compiler that checks
    // enum switches can report an enumerator left out.
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons qtButtons(MessageButtons buttons) {
    switch (buttons) {
        case MessageButtons::ok:
            return QMessageBox::Ok;
        case MessageButtons::okCancel:
            return QMessageBox::Ok | QMessageBox::Cancel;
        case MessageButtons::yesNo:
            return QMessageBox::Yes | QMessageBox::No;
        case MessageButtons::yesNoCancel:
            return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

// What closing the box without a button means for these buttons.
MessageAnswer closedAnswer(MessageButtons buttons) {
    switch (buttons) {
        case MessageButtons::ok:
            return MessageAnswer::ok;
        case MessageButtons::yesNo:
            // This set has no Cancel, so closing the box counts as declining; callers that offer
            // yesNo never have to handle cancel.
            return MessageAnswer::no;
        case MessageButtons::okCancel:
        case MessageButtons::yesNoCancel:
            return MessageAnswer::cancel;
    }
    return MessageAnswer::cancel;
}

}  // namespace

MessageAnswer QtMessageBoxes::show(MessageIcon icon, std::string_view text, std::string_view title,
                                   MessageButtons buttons) {
    QMessageBox box(qtIcon(icon), qtText(title), qtText(text), qtButtons(buttons), _parent);
    // Qt's own button captions are English; the box speaks the program's language.
    const app::StringTable& texts = app::LanguageIdentifier::getInstance().getStringTable();
    // These are the four buttons qtButtons can offer. Another button there needs a caption here
    // and a case in the switch on the result.
    const std::pair<QMessageBox::StandardButton, const char*> captions[] = {
        {QMessageBox::Ok, "IDS_OK"},
        {QMessageBox::Cancel, "IDS_CANCEL"},
        {QMessageBox::Yes, "IDS_YES"},
        {QMessageBox::No, "IDS_NO"}};
    for (const auto& [which, key] : captions) {
        const std::string& caption = texts.getString(key);
        // A box answers null for a button it does not have, so a yesNo box takes just the Yes and
        // No captions. Where the table has no text, Qt's own caption stays.
        if (QAbstractButton* button = box.button(which);
            button != nullptr && caption != app::StringTable::kMissing)
            button->setText(qtText(caption));
    }
    // For a standard button exec answers its StandardButton value, so the result can be compared
    // with the values passed in.
    switch (box.exec()) {
        case QMessageBox::Ok:
            return MessageAnswer::ok;
        case QMessageBox::Cancel:
            return MessageAnswer::cancel;
        case QMessageBox::Yes:
            return MessageAnswer::yes;
        case QMessageBox::No:
            return MessageAnswer::no;
        default:
            return closedAnswer(buttons);
    }
}

}  // namespace monitor
