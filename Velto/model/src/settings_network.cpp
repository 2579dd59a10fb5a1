/*
 * Exposes the network limits (concurrent requests, requests per second, concurrent downloads) as
 * resolved managed values with user-value setters, and formats a request rate for display. The
 * setters store the value as given, with no clamping.
 */
#include "veltomodel/settings_network.hpp"

#include <cmath>

#include <kelvar/managed_config_keys.hpp>

namespace velto {

using kelvar::ManagedConfigKeys;

NetworkSettings::NetworkSettings(const AppSettings& settings) : m_settings(settings) {}

kelvar::ResolvedValue<std::int64_t> NetworkSettings::maxConcurrentRequests() const {
    return m_settings.config().resolve(ManagedConfigKeys::maxConcurrentRequests);
}

kelvar::ResolvedValue<double> NetworkSettings::maxRequestsPerSecond() const {
    return m_settings.config().resolve(ManagedConfigKeys::maxRequestsPerSecond);
}

kelvar::ResolvedValue<std::int64_t> NetworkSettings::maxConcurrentDownloads() const {
    return m_settings.config().resolve(ManagedConfigKeys::maxConcurrentDownloads);
}

void NetworkSettings::setMaxConcurrentRequests(std::int64_t value) const {
    m_settings.config().setUserValue<std::int64_t>(value, ManagedConfigKeys::maxConcurrentRequests);
}

void NetworkSettings::setMaxRequestsPerSecond(double value) const {
    m_settings.config().setUserValue<double>(value, ManagedConfigKeys::maxRequestsPerSecond);
}

void NetworkSettings::setMaxConcurrentDownloads(std::int64_t value) const {
    m_settings.config().setUserValue<std::int64_t>(value, ManagedConfigKeys::maxConcurrentDownloads);
}

std::string NetworkSettings::rateText(double rate) {
    // A rate of zero means no limit.
    if (rate == 0) {
        return "unlimited";
    }
    if (!SettingsStepper::hasWholePart(rate)) {
        // When SettingsStepper::hasWholePart is false, the config codec's text for the double is
        // shown.
        return kelvar::codec::encodeDouble(rate);
    }
    // Otherwise the rate is truncated toward zero, so any fraction is dropped; 5.0 shows as "5".
    return std::to_string(static_cast<std::int64_t>(std::trunc(rate)));
}

}  // namespace velto
