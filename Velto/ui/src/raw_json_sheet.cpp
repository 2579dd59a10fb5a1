/*
 * Shows the raw JSON of an index item in a window-modal dialog driven by a RawJSONModel. The
 * dialog has a title, a variant picker, a StoredTextView that PiecewiseText fills, a note when
 * only part of the text fits, and Show File and Done buttons. Picking a variant calls select on
 * the model. Every change of the model's text runs showText again, and showText also runs once at
 * construction for the text already there. The answer to locate is guarded by a QPointer, so it is
 * dropped if the sheet has closed.
 */
#include "raw_json_sheet.hpp"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <veltomodel/file_opener.hpp>

#include "kit/label_kind.hpp"
#include "piecewise_text.hpp"
#include "stored_text_view.hpp"

namespace velto::ui {

RawJsonSheet::RawJsonSheet(std::shared_ptr<const BackupReader> reader, IndexItem item, FileOpener& opener,
                           QWidget* parent)
    : QDialog(parent), m_opener(opener) {
    setObjectName("rawJsonSheet");
    setWindowModality(Qt::WindowModal);
    setWindowTitle("JSON");
    setMinimumSize(kMinimumSize);
    m_model = std::make_unique<RawJSONModel>(m_main, std::move(reader), std::move(item));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout;
    m_title = plainLabel(QString::fromStdString(m_model->title()), {LabelKind::headline}, this);
    m_title->setObjectName("rawJsonTitle");
    header->addWidget(m_title, 1);

    m_picker = new QWidget(this);
    m_picker->setObjectName("rawJsonPicker");
    m_picker->setAccessibleName("Variant");
    auto* segments = new QHBoxLayout(m_picker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    m_variants = new QButtonGroup(this);
    m_variants->setObjectName("rawJsonVariants");
    m_variants->setExclusive(true);
    // One checkable button per variant, carrying its key in the "variant" property. The exclusive
    // group keeps one checked, starting with the model's current variant.
    for (const RawJSONModel::Variant& variant : m_model->variants()) {
        auto* segment = new QPushButton(QString::fromStdString(variant.title), m_picker);
        segment->setCheckable(true);
        // Not auto-default, so Enter goes to Done, the sheet's default button.
        segment->setAutoDefault(false);
        segment->setProperty("variant", QString::fromStdString(variant.key));
        segment->setChecked(variant.key == *m_model->variant);
        m_variants->addButton(segment);
        segments->addWidget(segment);
    }
    connect(m_variants, &QButtonGroup::buttonClicked, this, [this](QAbstractButton* button) {
        m_model->select(button->property("variant").toString().toStdString());
    });
    // With only one variant the picker is hidden.
    m_picker->setVisible(m_model->offersChoice());
    header->addWidget(m_picker);
    layout->addLayout(header);

    m_body = new StoredTextView(this);
    m_body->setObjectName("rawJsonBody");
    setLabelKind(m_body, LabelKind::code);
    layout->addWidget(m_body, 1);
    m_shown = plainLabel(QString(), {LabelKind::secondary}, this);
    m_shown->setObjectName("rawJsonShown");
    m_shown->setWordWrap(true);
    m_shown->hide();
    layout->addWidget(m_shown);

    auto* buttons = new QHBoxLayout;
    m_showFile = new QPushButton("Show File in Finder", this);
    m_showFile->setObjectName("rawJsonShowFile");
    m_showFile->setAutoDefault(false);
    connect(m_showFile, &QPushButton::clicked, this, [this] {
        QPointer<RawJsonSheet> self(this);
        // Locate answers with an optional path. Nothing is shown when there is no path or the
        // sheet is gone.
        m_model->locate([self](std::optional<std::filesystem::path> where) {
            if (self && where) self->m_opener.showItems({*where});
        });
    });
    buttons->addWidget(m_showFile);
    buttons->addStretch(1);
    m_done = new QPushButton("Done", this);
    m_done->setObjectName("rawJsonDone");
    m_done->setDefault(true);
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(m_done);
    layout->addLayout(buttons);

    m_observations.watch(m_model->text, [this](const auto&) { showText(); });
    showText();
}

void RawJsonSheet::showText() {
    const auto& text = m_model->text.get();
    // The placeholder only while reading: an object that cannot be read stays empty.
    m_body->setPlaceholderText(text ? QString() : QString(kPlaceholder));
    // A null text clears the view, and any earlier feeder is deleted before new pieces start.
    PiecewiseText::show(m_body, text);
    const QString note = text ? PiecewiseText::shownNote(*text) : QString();
    // The note tells that Export still saves the full object, not just the part the view shows.
    m_shown->setText(note.isEmpty() ? note : note + " Export saves the whole object as JSON.");
    m_shown->setVisible(!note.isEmpty());
}

}  // namespace velto::ui
