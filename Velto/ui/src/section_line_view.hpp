// One section's result on one line: its status mark, title and detail, with
// the section's message as the tooltip. Used by the run panel and the
// simulation sheet.
#pragma once

#include <QWidget>

#include <veltomodel/section_line.hpp>

#include "symbols.hpp"

class QLabel;

namespace velto::ui {

class SectionLineView final : public QWidget {
    Q_OBJECT
public:
    explicit SectionLineView(const SectionLine& line, QWidget* parent = nullptr);

    static Tint tint(SectionLine::Tone tone);

    QLabel* titleLabel() const { return m_title; }
    QLabel* detailLabel() const { return m_detail; }

private:
    QLabel* m_title = nullptr;
    QLabel* m_detail = nullptr;
};

}  // namespace velto::ui
