/*
 * Alert holds the texts and options of one message box: of and message fill it, make turns it into
 * a plain-text, window-modal QMessageBox that reports which button closed it through a callback,
 * and open also shows it.
 */
#include "kit/alert.hpp"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <veltomodel/instance_page_alert.hpp>

namespace velto::ui {

namespace {

QMessageBox::Icon boxIcon(Alert::Icon icon) {
    switch (icon) {
        case Alert::Icon::information: return QMessageBox::Information;
        case Alert::Icon::warning: return QMessageBox::Warning;
        case Alert::Icon::none: break;
    }
    // Icon::none and any value not listed give no icon.
    return QMessageBox::NoIcon;
}

}  // namespace

Alert Alert::of(const InstancePageAlert& alert) {
    Alert made;
    made.icon = alert.destructive ? Icon::warning : Icon::information;
    made.title = QString::fromStdString(alert.title);
    // The title doubles as the headline, with the model's message under it.
    made.text = made.title;
    made.informative = QString::fromStdString(alert.message);
    made.accept = QString::fromStdString(alert.accept);
    made.destructive = alert.destructive;
    made.cancel = QString::fromStdString(alert.cancel);
    return made;
}

Alert Alert::message(Icon icon, const QString& title, const QString& text, const QString& objectName) {
    Alert made;
    made.icon = icon;
    made.title = title;
    made.text = text;
    made.objectName = objectName;
    return made;
}

QMessageBox* Alert::make(QWidget* parent, std::function<void(bool accepted)> answered) const {
    // Made with empty text, and the text is set only after the format is plain.
    auto* box = new QMessageBox(boxIcon(icon), title, {}, QMessageBox::NoButton, parent);
    box->setObjectName(objectName);
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    if (!informative.isEmpty()) {
        box->setInformativeText(informative);
        // QMessageBox reads its informative text as rich text when it looks like markup.
        if (auto* label = box->findChild<QLabel*>("qt_msgbox_informativelabel")) label->setTextFormat(Qt::PlainText);
    }
    QPushButton* acceptButton = nullptr;
    if (!accept.isEmpty()) {
        acceptButton = box->addButton(accept, destructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
    }
    // A cancel button is always added and Escape presses it; for message() it is the only button,
    // labelled OK by default.
    QPushButton* cancelButton = box->addButton(cancel, QMessageBox::RejectRole);
    box->setEscapeButton(cancelButton);
    // Return never destroys anything.
    box->setDefaultButton(acceptButton && !destructive ? acceptButton : cancelButton);
    if (deleteOnClose) box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    if (answered) {
        // Fires on every closing; it reports true only when an accept button exists and was the
        // one clicked, so cancel, Escape or closing the window give false. The box is the context,
        // so the connection dies with it.
        QObject::connect(box, &QMessageBox::finished, box, [box, acceptButton, answered = std::move(answered)] {
            answered(acceptButton && box->clickedButton() == acceptButton);
        });
    }
    return box;
}

QMessageBox* Alert::open(QWidget* parent, std::function<void(bool accepted)> answered) const {
    QMessageBox* box = make(parent, std::move(answered));
    // Opening returns at once; the answer comes later through answered.
    box->open();
    return box;
}

}  // namespace velto::ui
