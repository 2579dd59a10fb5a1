/*
 * Builds the instance sheet on top of an InstanceEditorState, which holds the form values, the
 * connection test and the save. Each field writes its text into one form member through a
 * pointer-to-member and then calls refresh. refresh redraws the buttons, the URL problem row, the
 * test result line and the error from the state, then resizes the dialog to fit. Test and save go
 * to the state. Every way of closing passes through done, which discards a pending test.
 */
#include "instance_editor.hpp"

#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <veltomodel/app_model.hpp>

#include "kit/label_kind.hpp"
#include "kit/plain_text.hpp"
#include "symbols.hpp"

namespace velto::ui {
namespace {

// A wrapping caption in secondary style. It is used for the footer under the mount path and for
// the read-only help.
QLabel* captionLabel(const QString& text, QWidget* parent) {
    QLabel* label = plainLabel(text, {LabelKind::caption, LabelKind::secondary}, parent);
    label->setWordWrap(true);
    return label;
}

// One group of the form: a panel with its rows.
QFrame* group(QWidget* parent) {
    // A StyledPanel frame filled with the palette's Base colour, so each group reads as a panel
    // apart from the dialog background.
    auto* frame = new QFrame(parent);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setAutoFillBackground(true);
    frame->setBackgroundRole(QPalette::Base);
    return frame;
}

// The labels of both field groups share one width, so their fields line up.
QLabel* fieldLabel(const QString& text, QWidget* parent) {
    QLabel* label = plainLabel(text, parent);
    // The width is measured from the longest label text plus 4 pixels of slack. The two groups use
    // separate form layouts that don't share column widths, so each label gets the same width.
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance("File share mount path") + 4);
    return label;
}

QFormLayout* formLayout(QFrame* frame) {
    auto* form = new QFormLayout(frame);
    form->setContentsMargins(12, 10, 12, 10);
    // AllNonFixedFieldsGrow lets the line edits stretch across the fixed dialog width.
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return form;
}

}  // namespace

InstanceEditor::InstanceEditor(AppModel& model, std::optional<InstanceConfig> instance,
                               std::optional<InstanceConfig> prefill, QWidget* parent)
    : QDialog(parent), m_state(model, std::move(instance), std::move(prefill)) {
    setObjectName("instanceEditor");
    // WindowModal blocks only the parent window, not the whole application.
    setWindowModality(Qt::WindowModal);
    const QString title = QString::fromStdString(m_state.form.title());
    setWindowTitle(title);
    // The width is fixed, so refresh changes only the height.
    setFixedWidth(kWidth);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    QLabel* heading = plainLabel(title, {LabelKind::sheetTitle}, this);
    heading->setObjectName("titleLabel");
    heading->setContentsMargins(20, 20, 20, 0);
    layout->addWidget(heading);
    layout->addWidget(buildForm());

    m_resultLine = new QWidget(this);
    auto* resultLayout = new QHBoxLayout(m_resultLine);
    resultLayout->setContentsMargins(20, 0, 20, 0);
    resultLayout->setSpacing(6);
    m_resultIcon = new QLabel(m_resultLine);
    m_resultIcon->setObjectName("testResultSymbol");
    m_resultText = plainLabel(QString(), {LabelKind::callout}, m_resultLine);
    m_resultText->setObjectName("testResultLabel");
    m_resultText->setWordWrap(true);
    resultLayout->addWidget(m_resultIcon, 0, Qt::AlignTop);
    resultLayout->addWidget(m_resultText, 1);
    layout->addWidget(m_resultLine);

    m_error = plainLabel(QString(), {LabelKind::callout, LabelKind::error}, this);
    m_error->setObjectName("errorLabel");
    m_error->setWordWrap(true);
    m_error->setContentsMargins(20, 6, 20, 0);
    layout->addWidget(m_error);

    layout->addWidget(buildButtons());
    // Runs last because refresh uses every widget pointer set above: m_urlRows and m_urlProblem
    // from buildForm, and m_test, m_spinner and m_save from buildButtons.
    refresh();
}

QWidget* InstanceEditor::buildForm() {
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(20, 14, 20, 4);
    column->setSpacing(6);

    const InstanceEditorForm& form = m_state.form;
    QFrame* fields = group(body);
    QFormLayout* rows = formLayout(fields);
    rows->addRow(fieldLabel("Name", fields),
                 addField("nameField", form.name, InstanceEditorForm::kNamePlaceholder, &InstanceEditorForm::name));
    rows->addRow(fieldLabel("Jamf Pro URL", fields),
                 addField("urlField", form.url, InstanceEditorForm::kURLPlaceholder, &InstanceEditorForm::url));
    // Kept so that refresh can hide the URL problem row with setRowVisible.
    m_urlRows = rows;
    m_urlProblem = plainLabel(QString(), {LabelKind::caption, LabelKind::error}, fields);
    m_urlProblem->setWordWrap(true);
    m_urlProblem->setObjectName("urlProblemLabel");
    // An empty label keeps the problem text in the field column, directly under the URL.
    rows->addRow(fieldLabel({}, fields), m_urlProblem);
    rows->addRow(fieldLabel("Client ID", fields),
                 addField("clientIDField", form.clientID, "", &InstanceEditorForm::clientID));
    // The secret field starts empty whatever is stored, with the form's placeholder shown in its
    // place. form.secret changes only when the user types.
    QLineEdit* secret = addField("secretField", "", form.secretPlaceholder(), &InstanceEditorForm::secret);
    secret->setEchoMode(QLineEdit::Password);
    rows->addRow(fieldLabel("Client secret", fields), secret);
    column->addWidget(fields);

    column->addSpacing(8);
    QFrame* share = group(body);
    formLayout(share)->addRow(fieldLabel("File share mount path", share),
                              addField("mountPathField", form.mountPath, InstanceEditorForm::kMountPathPlaceholder,
                                       &InstanceEditorForm::mountPath));
    column->addWidget(share);
    QLabel* footer = captionLabel(InstanceEditorForm::kMountPathFooter, body);
    footer->setObjectName("mountPathFooter");
    footer->setContentsMargins(4, 0, 4, 0);
    column->addWidget(footer);

    column->addSpacing(8);
    QFrame* help = group(body);
    auto* helpLayout = new QVBoxLayout(help);
    helpLayout->setContentsMargins(12, 10, 12, 10);
    QLabel* helpText = captionLabel(InstanceEditorForm::kReadOnlyHelp, help);
    helpText->setObjectName("readOnlyHelp");
    helpLayout->addWidget(helpText);
    column->addWidget(help);
    return body;
}

QLineEdit* InstanceEditor::addField(const QString& objectName, const std::string& text, const std::string& placeholder,
                                    std::string InstanceEditorForm::*field) {
    // The starting text is set before the textChanged connection exists, so building a field
    // neither writes back to the form nor calls refresh before the buttons exist.
    auto* edit = new QLineEdit(QString::fromStdString(text), this);
    edit->setObjectName(objectName);
    edit->setPlaceholderText(QString::fromStdString(placeholder));
    // The pointer-to-member lets one helper serve every string field. For example, a keystroke in
    // urlField stores the new text in m_state.form.url and redraws.
    connect(edit, &QLineEdit::textChanged, this, [this, field](const QString& value) {
        m_state.form.*field = value.toStdString();
        refresh();
    });
    return edit;
}

QWidget* InstanceEditor::buildButtons() {
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(20, 20, 20, 20);
    m_test = new QPushButton("Test Connection", bar);
    m_test->setObjectName("testButton");
    // With autoDefault off, Enter in a field presses only the default Save button, never Test or
    // Cancel.
    m_test->setAutoDefault(false);
    connect(m_test, &QPushButton::clicked, this, &InstanceEditor::test);
    row->addWidget(m_test, 0, Qt::AlignVCenter);
    m_spinner = new QProgressBar(bar);
    m_spinner->setObjectName("testSpinner");
    // A 0..0 range makes QProgressBar show a busy indicator instead of a percentage.
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setFixedSize(48, 10);
    row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    row->addStretch(1);
    auto* cancel = new QPushButton("Cancel", bar);
    cancel->setObjectName("cancelButton");
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(cancel, 0, Qt::AlignVCenter);
    m_save = new QPushButton(QString::fromStdString(m_state.form.confirmTitle()), bar);
    m_save->setObjectName("saveButton");
    m_save->setDefault(true);
    connect(m_save, &QPushButton::clicked, this, &InstanceEditor::save);
    row->addWidget(m_save, 0, Qt::AlignVCenter);
    return bar;
}

void InstanceEditor::test() {
    // The test may finish after the dialog is gone; the QPointer turns that late callback into a
    // no-op. The refresh that follows at once shows the spinner and sets Test's enabled state from
    // canTest.
    m_state.test([editor = QPointer<InstanceEditor>(this)] {
        if (editor) editor->refresh();
    });
    refresh();
}

void InstanceEditor::save() {
    // When the save fails, the dialog stays open and refresh shows the state's error.
    if (m_state.save()) {
        accept();
    } else {
        refresh();
    }
}

void InstanceEditor::done(int result) {
    // done is the common path for accept, reject and Escape, so a test result can't arrive after
    // the sheet has closed.
    m_state.discardPendingTest();
    QDialog::done(result);
}

void InstanceEditor::refresh() {
    m_test->setEnabled(m_state.canTest());
    m_spinner->setVisible(m_state.testing());
    m_save->setEnabled(m_state.form.canSave());

    const std::optional<std::string> urlProblem = m_state.form.urlProblem();
    m_urlProblem->setText(urlProblem ? QString::fromStdString(*urlProblem) : QString());
    // setRowVisible hides the whole row, label included, so no blank gap remains while the URL has
    // no problem.
    m_urlRows->setRowVisible(m_urlProblem, urlProblem.has_value());

    const std::optional<std::string>& result = m_state.testResult();
    m_resultLine->setVisible(result.has_value());
    if (result) {
        // The symbol name is kept so that resultSymbol() can report it; it is cleared when no
        // result shows.
        m_resultSymbol = m_state.testFailed() ? "xmark.octagon" : "checkmark.circle";
        m_resultIcon->setPixmap(Symbols::pixmap(m_resultSymbol, 16, m_state.testFailed() ? Tint::red : Tint::green,
                                                devicePixelRatioF()));
        m_resultText->setText(QString::fromStdString(*result));
    } else {
        m_resultSymbol.clear();
    }
    const std::optional<std::string>& error = m_state.error();
    m_error->setVisible(error.has_value());
    m_error->setText(error ? QString::fromStdString(*error) : QString());
    // The sheet's height follows what it shows.
    layout()->activate();
    // The layout is activated first, so the rows just shown or hidden count toward the height.
    // When heightForWidth gives no usable height (zero or less), the size hint's height is used
    // instead.
    const int height = heightForWidth(kWidth);
    resize(kWidth, height > 0 ? height : sizeHint().height());
}

}  // namespace velto::ui
