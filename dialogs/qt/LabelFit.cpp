/*
 * Measures whether texts fit their controls and widens the controls where they do not.
 * textWidthNeeded is the measure the rest builds on; its 0 for a widget without a text to measure
 * never exceeds a width, so such widgets count as fitting. The widening works from the geometry
 * the widgets already have, so it must run after they are placed.
 */
#include "dialogs/qt/LabelFit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QWidget>
#include <algorithm>

namespace dialogs {

namespace {

// TextShowMnemonic leaves a shortcut's ampersand out of the width, so "&Open" measures as "Open".
int advance(const QWidget& widget, const QString& text) {
    return widget.fontMetrics().size(Qt::TextShowMnemonic, text).width();
}

// The label's whole text in one line, or nothing for a picture, a rich or a wrapping label.
bool measuredLabel(const QLabel& label) {
    return !label.text().isEmpty() && !label.wordWrap() && label.textFormat() != Qt::RichText &&
           !Qt::mightBeRichText(label.text());
}

// isVisibleTo does not ask whether root itself is on screen, so a dialog can be checked before it
// is shown.
bool shown(const QWidget& widget, const QWidget& root) {
    return &widget == &root || widget.isVisibleTo(&root);
}

// The free room right of widget in its parent: up to the parent's edge or the nearest sibling
// that shares some of its rows.
int roomOnTheRight(const QWidget& widget) {
    const QWidget* parent = widget.parentWidget();
    if (parent == nullptr)
        return widget.width();
    const QRect place = widget.geometry();
    // QRect::right() is the last pixel inside, so right here is one past it. With the widget at
    // 20, the parent's edge at 200 and a neighbour starting at 110, the room is 110 - 20 = 90.
    int right = parent->contentsRect().right() + 1;
    for (const QObject* child : parent->children()) {
        const auto* sibling = qobject_cast<const QWidget*>(child);
        if (sibling == nullptr || sibling == &widget || sibling->isWindow() || !sibling->isVisibleTo(parent))
            continue;
        const QRect other = sibling->geometry();
        const bool sameRows = other.top() <= place.bottom() && other.bottom() >= place.top();
        if (sameRows && other.left() >= place.right())
            right = std::min(right, other.left());
    }
    // Never less than the present width, so fitTexts cannot shrink a widget that already touches
    // its neighbour.
    return std::max(right - place.left(), widget.width());
}

}  // namespace

int textWidthNeeded(const QWidget& widget) {
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
        if (!measuredLabel(*label))
            return 0;
        const QMargins margins = label->contentsMargins();
        return advance(*label, label->text()) + margins.left() + margins.right() + 2 * label->margin() +
               (label->indent() > 0 ? label->indent() : 0);
    }
    const auto* button = qobject_cast<const QAbstractButton*>(&widget);
    if (button == nullptr || button->text().isEmpty())
        return 0;
    const QStyle* style = button->style();
    const int text = advance(*button, button->text());
    if (qobject_cast<const QCheckBox*>(button) != nullptr)
        return text + style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, button) +
               style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, button) + 2;
    if (qobject_cast<const QRadioButton*>(button) != nullptr)
        return text + style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, button) +
               style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, button) + 2;
    // Margin and frame count on both sides: text 40, margin 6 and frame 2 give 40 + 2 * (3 + 2) =
    // 50.
    if (qobject_cast<const QPushButton*>(button) != nullptr)
        return text + 2 * (style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) / 2 +
                           style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button));
    return 0;
}

QStringList clippedTexts(const QWidget& root) {
    QStringList clipped;
    QList<const QWidget*> widgets{&root};
    for (const QWidget* child : root.findChildren<const QWidget*>())
        widgets.push_back(child);
    for (const QWidget* widget : widgets) {
        if (!shown(*widget, root))
            continue;
        const int needed = textWidthNeeded(*widget);
        if (needed > widget->width()) {
            // Only labels and buttons get a width above 0, so what is not a label here is a button
            // and the cast holds.
            const QString text = qobject_cast<const QLabel*>(widget) != nullptr
                                     ? static_cast<const QLabel*>(widget)->text()
                                     : static_cast<const QAbstractButton*>(widget)->text();
            clipped.push_back(QStringLiteral("%1 '%2': needs %3 px, has %4 px")
                                  .arg(QString::fromUtf8(widget->metaObject()->className()), text)
                                  .arg(needed)
                                  .arg(widget->width()));
        }
    }
    return clipped;
}

void fitTexts(QWidget& root) {
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        if (widget->isWindow())
            continue;
        const int needed = textWidthNeeded(*widget);
        if (needed <= widget->width())
            continue;
        const int width = std::min(needed, roomOnTheRight(*widget));
        // Equal limits mean a fixed width, which resize alone could not exceed, so the limits must
        // move too.
        if (widget->minimumWidth() == widget->maximumWidth())
            widget->setFixedWidth(width);
        else
            widget->resize(width, widget->height());
    }
}

void fitRow(std::span<QWidget* const> row, int gap) {
    if (row.empty())
        return;
    int left = row.front()->x();
    for (QWidget* widget : row) {
        // At x 10 with gap 4, a button 50 wide that needs 70 becomes 70 and the next one starts at
        // 84. The parent's edge is not considered.
        const int width = std::max(widget->width(), textWidthNeeded(*widget));
        widget->setGeometry(left, widget->y(), width, widget->height());
        left += width + gap;
    }
}

void widenLabelColumn(QWidget& page) {
    QList<QLabel*> column;
    int right = 0;
    int extra = 0;
    for (QLabel* label : page.findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        if ((label->alignment() & Qt::AlignRight) == 0 || label->isHidden())
            continue;
        column.push_back(label);
        right = std::max(right, label->geometry().right() + 1);
        // The largest shortage sets one amount for the whole column: labels 60 wide whose widest
        // text needs 85 give 25.
        extra = std::max(extra, textWidthNeeded(*label) - label->width());
    }
    if (extra <= 0)
        return;
    for (QWidget* child : page.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Only what starts at or beyond the column's right edge moves, which keeps its distance
        // from the labels.
        if (!child->isWindow() && child->x() >= right)
            child->move(child->x() + extra, child->y());
    }
    // Labels that already fit grow as well, so that their right edges stay in line.
    for (QLabel* label : column)
        label->resize(label->width() + extra, label->height());
}

}  // namespace dialogs
