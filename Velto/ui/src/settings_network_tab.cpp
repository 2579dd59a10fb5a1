/*
 * Shows three network limits as steppers in one untitled group with a footer note, each stepper
 * wrapped in a lock badge. A box only announces a step. The handler writes the new value into
 * m_settings through writeSetting, and refresh() then reads all three values and their lock states
 * back. The boxes therefore show what the settings resolve to, not the value that was stepped to.
 */
#include "settings_network_tab.hpp"

#include <cmath>

#include <QVBoxLayout>

#include <dormik/managed_setting_badge.hpp>

#include "settings_group.hpp"
#include "settings_stepper_box.hpp"
#include "settings_write.hpp"

namespace velto::ui {

namespace {

// Integers come as doubles; one past 2^53 shows rounded, never wrongly cast.
QString wholeNumber(double value) {
    // A value for which hasWholePart is false is printed with 17 significant digits instead of
    // being cast to an integer.
    if (!SettingsStepper::hasWholePart(value)) {
        return QString::number(value, 'g', 17);
    }
    // A value with a whole part, such as 8.0, is truncated and printed as the integer "8".
    return QString::number(static_cast<qlonglong>(std::trunc(value)));
}

}  // namespace

SettingsNetworkTab::SettingsNetworkTab(NetworkSettings settings, QWidget* parent)
    : QWidget(parent), m_settings(std::move(settings)) {
    auto* group = new SettingsGroup(QString());

    m_requests = new SettingsStepperBox(NetworkSettings::kRequestsStepper, wholeNumber);
    m_requests->setObjectName("parallelRequestsStepper");
    connect(m_requests, &SettingsStepperBox::stepped, this, [this](double value) {
        // The counts are stored as integers, so the double from the box is cast toward zero.
        writeSetting([&] { m_settings.setMaxConcurrentRequests(static_cast<std::int64_t>(value)); });
        // Redrawing after the write shows the value the settings now resolve to, along with its
        // lock state.
        refresh();
    });
    m_requestsBadge = new dormik::ManagedSettingBadge(m_requests);
    m_requestsBadge->setObjectName("parallelRequestsBadge");
    group->addRow("Parallel requests", m_requestsBadge);

    m_rate = new SettingsStepperBox(NetworkSettings::kRateStepper,
                                    [](double value) { return QString::fromStdString(NetworkSettings::rateText(value)); });
    m_rate->setObjectName("requestRateStepper");
    connect(m_rate, &SettingsStepperBox::stepped, this, [this](double value) {
        // The rate stays a double and is stored as stepped. Its text comes from
        // NetworkSettings::rateText, not from wholeNumber.
        writeSetting([&] { m_settings.setMaxRequestsPerSecond(value); });
        refresh();
    });
    m_rateBadge = new dormik::ManagedSettingBadge(m_rate);
    m_rateBadge->setObjectName("requestRateBadge");
    group->addRow("Max requests per second", m_rateBadge);

    m_downloads = new SettingsStepperBox(NetworkSettings::kDownloadsStepper, wholeNumber);
    m_downloads->setObjectName("parallelDownloadsStepper");
    connect(m_downloads, &SettingsStepperBox::stepped, this, [this](double value) {
        writeSetting([&] { m_settings.setMaxConcurrentDownloads(static_cast<std::int64_t>(value)); });
        refresh();
    });
    m_downloadsBadge = new dormik::ManagedSettingBadge(m_downloads);
    m_downloadsBadge->setObjectName("parallelDownloadsBadge");
    group->addRow("Parallel file downloads", m_downloadsBadge);
    group->addNote(NetworkSettings::kFooter);

    auto* page = new SettingsPage;
    page->addGroup(group);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page->scrolling());
    // Fills the values and lock states before the tab is first shown. Until then each box shows
    // its stepper's lower bound.
    refresh();
}

void SettingsNetworkTab::refresh() {
    const auto requests = m_settings.maxConcurrentRequests();
    m_requests->setValue(static_cast<double>(requests.value));
    m_requestsBadge->setLocked(requests.isLocked());
    const auto rate = m_settings.maxRequestsPerSecond();
    m_rate->setValue(rate.value);
    m_rateBadge->setLocked(rate.isLocked());
    const auto downloads = m_settings.maxConcurrentDownloads();
    m_downloads->setValue(static_cast<double>(downloads.value));
    m_downloadsBadge->setLocked(downloads.isLocked());
}

}  // namespace velto::ui
