/*
 * Lets the user pick a date and minute for a one-off backup of an instance and adds it to the run
 * service on Schedule. ScheduleSheetContent::of gives the title, the earliest allowed moment and
 * the initial choice, measured from the model's clock. showEvent raises the minimum to the present
 * again, so time passing between construction and showing cannot leave a past moment pickable.
 * accept converts the editor's time back to the model's clock type before adding the schedule and
 * closing. Times cross between the two types as milliseconds since the epoch.
 */
#include "schedule_sheet.hpp"

#include <chrono>

#include <QDateTime>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <veltomodel/app_model.hpp>
#include <veltomodel/schedule_sheet_content.hpp>

#include "kit/label_kind.hpp"

namespace velto::ui {

namespace {

// duration_cast truncates to whole milliseconds; a time 1,234,567 microseconds after the epoch
// becomes 1,234 ms.
QDateTime toQt(orlim::SysTime time) {
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count());
}

// The reverse step gives the model's time type from the editor's milliseconds, so a round trip
// keeps the millisecond.
orlim::SysTime fromQt(const QDateTime& time) {
    return orlim::SysTime(std::chrono::milliseconds(time.toMSecsSinceEpoch()));
}

}  // namespace

ScheduleSheet::ScheduleSheet(AppModel& model, InstanceConfig instance, QWidget* parent)
    : QDialog(parent), m_model(model), m_instance(std::move(instance)) {
    setObjectName("scheduleSheet");
    setWindowModality(Qt::WindowModal);
    setWindowTitle("Schedule a Backup");
    const ScheduleSheetContent content = ScheduleSheetContent::of(m_instance, m_model.now());

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(16);

    m_title = plainLabel(QString::fromStdString(content.title), {LabelKind::sheetTitle}, this);
    m_title->setObjectName("scheduleTitle");
    m_title->setWordWrap(true);
    stack->addWidget(m_title);

    auto* form = new QFormLayout;
    form->setContentsMargins(0, 0, 0, 0);
    m_date = new QDateTimeEdit(this);
    m_date->setObjectName("scheduleDate");
    m_date->setCalendarPopup(true);
    // Hours and minutes: the seconds of the start are not the user's to pick.
    QString time = QLocale().timeFormat(QLocale::ShortFormat);
    // The regular expression drops a seconds field together with its separator; a short format of
    // "HH:mm:ss" becomes "HH:mm", and a format with no seconds is left unchanged.
    time.remove(QRegularExpression("[:.]s+"));
    m_date->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat) + " " + time);
    // The minimum is set before the initial value, so the editor judges the initial choice against
    // it.
    m_date->setMinimumDateTime(toQt(content.earliest));
    m_date->setDateTime(toQt(content.initialDate));
    form->addRow("Start at", m_date);
    stack->addLayout(form);

    auto* note = plainLabel(QString::fromUtf8(ScheduleSheetContent::kNote.data(), ScheduleSheetContent::kNote.size()),
                            {LabelKind::caption, LabelKind::secondary}, this);
    note->setWordWrap(true);
    stack->addWidget(note);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton("Cancel", this);
    m_cancel->setObjectName("scheduleCancel");
    m_cancel->setAutoDefault(false);
    m_schedule = new QPushButton("Schedule", this);
    m_schedule->setObjectName("scheduleConfirm");
    // Schedule is the default button, so Return schedules; Cancel has auto-default off so focusing
    // it does not take that role.
    m_schedule->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_schedule);
    stack->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Schedule goes through the accept override, which adds the run before closing.
    connect(m_schedule, &QPushButton::clicked, this, &QDialog::accept);
    // A fixed width; the height follows the wrapped texts.
    setFixedSize(kWidth, stack->hasHeightForWidth() ? stack->heightForWidth(kWidth) : sizeHint().height());
}

void ScheduleSheet::showEvent(QShowEvent* event) {
    // Nothing before the present can be picked, however long the sheet was
    // built before it shows.
    m_date->setMinimumDateTime(toQt(m_model.now()));
    QDialog::showEvent(event);
}

void ScheduleSheet::accept() {
    // The run is added before the dialog closes, so the schedule exists by the time accepted is
    // emitted.
    m_model.runService().addSchedule(fromQt(m_date->dateTime()), m_instance);
    QDialog::accept();
}

}  // namespace velto::ui
