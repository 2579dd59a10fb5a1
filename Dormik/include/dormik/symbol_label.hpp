// A symbol followed by a plain-text line that wraps: the app's warning,
// notice and lock labels. Main thread only.
#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

#include "dormik/symbol.hpp"

class QLabel;

namespace dormik {

class SymbolLabel : public QWidget {
    Q_OBJECT
public:
    // The symbol is drawn in `symbolColor` at the text's height; the text is
    // never read as rich text.
    SymbolLabel(Symbol symbol, const QColor& symbolColor, const QString& text, QWidget* parent = nullptr);

    QString text() const;
    Symbol symbol() const { return m_symbol; }
    QColor symbolColor() const { return m_symbolColor; }
    QLabel* textLabel() const { return m_text; }

    // Font of the text (and size of the symbol), and the text's colour.
    void setTextFont(const QFont& font);
    void setTextColor(const QColor& color);
    // On by default.
    void setWordWrap(bool wrap);

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

private:
    void paintSymbol();

    Symbol m_symbol;
    QColor m_symbolColor;
    QLabel* m_icon;
    QLabel* m_text;
};

}  // namespace dormik
