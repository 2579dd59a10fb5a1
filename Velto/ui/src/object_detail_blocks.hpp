// The parts of the object detail pane, each built from the model's plain
// value: the header, the error line, the changes, the facts, a capped list, a
// text block with its Copy button and the outline whose rows are filled when
// they are opened. Server texts are always plain text.
#pragma once

#include <vector>

#include <QGroupBox>
#include <QTreeWidget>
#include <QWidget>

#include <veltomodel/object_detail_content.hpp>

class QLabel;
class QToolButton;

namespace velto::ui {

class StoredTextView;

namespace detailblocks {

QWidget* header(const ObjectDetailContent::Header& header, QWidget* parent);
QWidget* errorLine(const std::string& error, QWidget* parent);
QGroupBox* changes(const ObjectDetailContent& content, QWidget* parent);
QGroupBox* facts(const std::vector<ObjectDescription::Fact>& facts, QWidget* parent);
QGroupBox* list(const ObjectDetailContent::List& list, QWidget* parent);

}  // namespace detailblocks

// One text block: a title, a disclosure that starts open and a Copy button
// that puts the text alone on the clipboard. The text is shown in a
// read-only fixed-width view without wrapping; a long one arrives in pieces,
// and one over PiecewiseText::kShownBytes is shown in part, with a line under
// it that says so (Copy and Export still give all of it).
class ObjectDetailTextBlock final : public QGroupBox {
    Q_OBJECT
public:
    static constexpr int kMaximumBodyHeight = 360;

    ObjectDetailTextBlock(ObjectDetailContent::Text text, QWidget* parent = nullptr);

private:
    ObjectDetailContent::Text m_text;
    QToolButton* m_disclosure;
    QToolButton* m_copy;
    StoredTextView* m_body;
    QLabel* m_shown;
};

// "All fields": one level shown at first; a row's children are made when it
// is opened for the first time.
class ObjectDetailOutline final : public QTreeWidget {
    Q_OBJECT
public:
    ObjectDetailOutline(std::vector<ObjectDetailContent::OutlineRow> rows, QWidget* parent = nullptr);

private:
    void addRows(QTreeWidgetItem* parent, std::vector<ObjectDetailContent::OutlineRow> rows);
    void open(QTreeWidgetItem* item);

    std::vector<ObjectDetailContent::OutlineRow> m_rows;  // by the index an item keeps
};

}  // namespace velto::ui
