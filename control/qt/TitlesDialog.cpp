#include "control/qt/TitlesDialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <string>

#include "foundation/Utf8.h"

namespace velmora {

TitlesDialog::TitlesDialog(const network::TitleInfo& titles, const TextLookup& texts, QWidget* parent)
    : QDialog(parent), _titles(titles), _ok(new QPushButton(this)), _cancel(new QPushButton(this)) {
    setModal(true);
    auto* grid = new QGridLayout;
    const int inUse = titlesInUse();
    for (int i = 0; i < kEdits; ++i) {
        auto* label = new QLabel(QString::number(i + 1) + QLatin1Char('.'), this);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* edit = new QLineEdit(this);
        edit->setMaxLength(kEditLength);
        if (i < inUse) {
            // Recorder text: mended once here, and cut to what the edit holds at a character
            // boundary, since the edit's own cut may split a surrogate pair.
            const std::string title = foundation::repairUtf8(_titles.title(i));
            const std::string_view shown = foundation::cutUtf16Units(title, kEditLength);
            edit->setText(QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size())));
        } else {
            edit->setEnabled(false);
        }
        label->setBuddy(edit);
        grid->addWidget(label, i, 0);
        grid->addWidget(edit, i, 1);
        _edits[static_cast<std::size_t>(i)] = edit;
    }

    const auto text = [&texts](int id) { return texts ? texts(id) : QString(); };
    setWindowTitle(text(kCaptionText));
    _ok->setText(text(kOkText));
    _cancel->setText(text(kCancelText));
    _ok->setDefault(true);
    connect(_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(_ok);
    buttons->addWidget(_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
}

int TitlesDialog::titlesInUse() const {
    return std::min(_titles.count(), kEdits);
}

void TitlesDialog::accept() {
    const int inUse = titlesInUse();
    for (int i = 0; i < inUse; ++i) {
        QString typed = edit(i).text();
        // The edit's length limit cuts typed or pasted text by units and may leave the first
        // half of a pair at the end, which would reach the recorder as '?'.
        if (!typed.isEmpty() && typed.back().isHighSurrogate()) {
            typed.chop(1);
        }
        const std::string text = typed.toStdString();
        const std::string_view units = foundation::cutUtf16Units(text, kMaxTitleUnits);
        _titles.setTitle(i, foundation::cutUtf8Bytes(units, network::TitleInfo::kTitleBytes));
    }
    QDialog::accept();
}

}  // namespace velmora
