// The looks of the views' texts, set in one place: the sizes and weights of
// titles, headlines and captions, and the secondary and error colours.
// Widgets take them with setLabelKind, delegates that paint text with
// labelFont and labelColor. Main thread only.
#pragma once

#include <initializer_list>

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

#include "kit/plain_text.hpp"

class QLabel;
class QWidget;

namespace velto::ui {

enum class LabelKind {
    // Sizes and weights.
    largeTitle,   // an empty state's or an object's title
    title,        // an instance page's name
    sheetTitle,   // the first line of a sheet
    boxTitle,     // the first line of a box that reports a run
    headline,     // the first line of a box, a sheet or a text block
    groupHeader,  // a sidebar's group above its rows
    emphasis,     // a row's main text
    callout,      // facts beside a title
    caption,      // small text under or beside a control, small buttons
    code,         // fixed-width text
    codeCaption,  // fixed-width small text: excerpts, byte counts
    // Colours.
    secondary,
    error,
};

// `base` in the kind's size and weight; a colour kind leaves it as it is.
QFont labelFont(LabelKind kind, const QFont& base);
// The kind's text colour; a size kind has the palette's text colour.
QColor labelColor(LabelKind kind, const QPalette& palette);
// Gives the widget (a label, a button) the kind's font or colour; each kind
// once, as a size kind scales the widget's present font.
void setLabelKind(QWidget* widget, LabelKind kind);
void setLabelKind(QWidget* widget, std::initializer_list<LabelKind> kinds);
// A plain-text label of these kinds.
QLabel* plainLabel(const QString& text, std::initializer_list<LabelKind> kinds, QWidget* parent = nullptr);

}  // namespace velto::ui
