// One note of the instance page: a tinted symbol beside a wrapping line of
// plain text. Hidden while it has no note. Also the tint of the model's tones.
#pragma once

#include <optional>

#include <QFont>
#include <QLabel>
#include <QWidget>

#include <veltomodel/instance_page_notes.hpp>
#include <veltomodel/section_line.hpp>

#include "symbols.hpp"

namespace velto::ui {

Tint tintOf(SectionLine::Tone tone);

class InstancePageNote final : public QWidget {
    Q_OBJECT
public:
    explicit InstancePageNote(QWidget* parent = nullptr);

    void setNote(const std::optional<InstancePageNotes::Note>& note);
    const QString& symbolName() const { return m_symbolName; }

private:
    QLabel* m_icon;
    QLabel* m_text;
    QString m_symbolName;
    std::optional<InstancePageNotes::Note> m_note;
};

}  // namespace velto::ui
