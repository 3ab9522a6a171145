#pragma once

#include <QTimeEdit>

namespace dialogs {

// The dialogs' time of day field. Qt's edit types into one section at a time: over a whole
// selected text it kept the first section and spread the typing over the rest ("10:00:00 AM"
// typed over "02:15:07 PM" gave "02:00:00  A"). Here typing over the whole text starts at the
// first section, so a time typed whole in the field's format is the time it holds. UI thread.
class TimeField final : public QTimeEdit {
public:
    explicit TimeField(QWidget* parent = nullptr) : QTimeEdit(parent) {}

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace dialogs
