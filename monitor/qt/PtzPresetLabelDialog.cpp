#include "monitor/qt/PtzPresetLabelDialog.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/StringTable.h"
#include "monitor/qt/QtText.h"

namespace monitor {

PtzPresetLabelDialog::PtzPresetLabelDialog(int index, const std::string& label, const app::StringTable& texts,
                                           QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("ptzPresetLabel"));
    // The caption is a format with the preset's number; only its "%d" is filled, so a language
    // file's other "%" sequences show as they stand.
    QString caption = qtText(texts.getString("IDS_PTZ_PRESET_WITH_ID"));
    caption.replace(QStringLiteral("%d"), QString::number(index + 1));
    setWindowTitle(caption);

    _edit = new QLineEdit(this);  // a child of the dialog
    _edit->setObjectName(QStringLiteral("label"));
    _edit->setMaxLength(kMaxLabelLength);
    _edit->setText(qtText(label));
    auto* ok = new QPushButton(qtText(texts.getString("IDS_OK")), this);  // children of the dialog
    auto* cancel = new QPushButton(qtText(texts.getString("IDS_CANCEL")), this);
    ok->setObjectName(QStringLiteral("ok"));
    cancel->setObjectName(QStringLiteral("cancel"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout();  // owned by the dialog's layout
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* column = new QVBoxLayout(this);  // owned by the dialog
    column->addWidget(_edit);
    column->addLayout(buttons);
}

std::string PtzPresetLabelDialog::label() const {
    return _edit->text().toStdString();
}

void PtzPresetLabelDialog::showEvent(QShowEvent* event) {
    if (QWidget* over = parentWidget(); over != nullptr) {
        const QPoint centre = over->mapToGlobal(over->rect().center());
        move(centre - QPoint(width() / 2, height() / 2));
    }
    QDialog::showEvent(event);
}

}  // namespace monitor
