/*
 * Builds a centred column from a 48-pixel symbol, a large title, a wrapping description and an
 * optional button, with a stretch above and below. The symbol is drawn once in the constructor.
 * The description and the action can be changed later through setDescription and setAction.
 */
#include "empty_state_view.hpp"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "kit/label_kind.hpp"
#include "symbols.hpp"

namespace velto::ui {

EmptyStateView::EmptyStateView(const QString& symbol, const QString& title, const QString& description,
                               QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    auto* icon = new QLabel(this);
    icon->setPixmap(Symbols::pixmap(symbol, 48, Tint::secondary, devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    m_title = plainLabel(title, {LabelKind::largeTitle}, this);
    m_title->setObjectName("emptyStateTitle");
    m_title->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_title);
    m_description = plainLabel(description, {LabelKind::secondary}, this);
    m_description->setObjectName("emptyStateDescription");
    m_description->setAlignment(Qt::AlignCenter);
    m_description->setWordWrap(true);
    layout->addWidget(m_description);
    m_action = new QPushButton(this);
    m_action->setObjectName("emptyStateAction");
    // The button stays hidden until setAction gives it non-empty text.
    m_action->hide();
    // The handler is read at click time, so a later setAction changes what the same button does.
    // An empty function makes the click do nothing.
    connect(m_action, &QPushButton::clicked, this, [this] {
        if (m_onAction) m_onAction();
    });
    layout->addWidget(m_action, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    layout->setContentsMargins(40, 20, 40, 20);
}

void EmptyStateView::setAction(const QString& text, std::function<void()> action) {
    m_onAction = std::move(action);
    m_action->setText(text);
    // Empty text hides the button, but the function passed in is still stored.
    m_action->setVisible(!text.isEmpty());
}

void EmptyStateView::setDescription(const QString& description) { m_description->setText(description); }

}  // namespace velto::ui
