// One section of a backup row's details: its status symbol, title and
// detail text, with the section's message as the tooltip.
#pragma once

#include <QLabel>
#include <QWidget>

#include <veltomodel/section_line.hpp>

namespace velto::ui {

class BackupListSectionLine final : public QWidget {
    Q_OBJECT
public:
    BackupListSectionLine(const SectionLine& line, QWidget* parent = nullptr);

private:
    QLabel* m_title;
    QLabel* m_detail;
};

}  // namespace velto::ui
