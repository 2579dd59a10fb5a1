// The few looks the app's windows share: sizes in points (one point is one
// device-independent pixel), the caption font, the secondary and tertiary
// text colours and the status colours. Main thread only, like all widgets.
#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

class QLabel;
class QWidget;

namespace dormik {

inline const QColor kStatusGreen{52, 168, 83};
inline const QColor kStatusOrange{230, 126, 0};
inline const QColor kStatusRed{215, 48, 39};

// The application font at `points` size, with the given weight.
QFont fontOfSize(double points, QFont::Weight weight = QFont::Normal);
// The small text under a control.
QFont captionFont();

QColor secondaryTextColor(const QPalette& palette);
QColor tertiaryTextColor(const QPalette& palette);

// Paints the label's text in the secondary or tertiary colour.
void setSecondary(QLabel* label);
void setTertiary(QLabel* label);

// A plain-text, word-wrapping caption in the secondary colour.
QLabel* makeCaption(const QString& text, QWidget* parent = nullptr);

}  // namespace dormik
