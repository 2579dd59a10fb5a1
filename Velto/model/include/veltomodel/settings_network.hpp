// What the Network tab of the settings window shows and writes: parallel
// requests, the request rate and parallel downloads. Every call resolves its
// keys again. Main thread only, like the settings.
#pragma once

#include <cstdint>
#include <string>

#include <kelvar/resolved_value.hpp>

#include "veltomodel/app_settings.hpp"
#include "veltomodel/settings_stepper.hpp"

namespace velto {

class NetworkSettings {
public:
    static constexpr const char* kFooter =
        "Keep the defaults on production servers. Velto backs off automatically on HTTP 429/503, renews its token "
        "before it expires and resumes interrupted downloads.";
    static constexpr SettingsStepper kRequestsStepper{1, 16, 1};
    static constexpr SettingsStepper kRateStepper{0, 100, 1};
    static constexpr SettingsStepper kDownloadsStepper{1, 8, 1};

    explicit NetworkSettings(const AppSettings& settings);

    kelvar::ResolvedValue<std::int64_t> maxConcurrentRequests() const;
    kelvar::ResolvedValue<double> maxRequestsPerSecond() const;
    kelvar::ResolvedValue<std::int64_t> maxConcurrentDownloads() const;
    // Each stores the value unchanged: an integer, or a decimal number
    // ("1.0") for the rate.
    void setMaxConcurrentRequests(std::int64_t value) const;
    void setMaxRequestsPerSecond(double value) const;
    void setMaxConcurrentDownloads(std::int64_t value) const;

    // "unlimited" for 0, else the whole-number part ("2" for 2.5); a value
    // without one (not a number, infinite, past 64 bits) as its stored text.
    static std::string rateText(double rate);

private:
    const AppSettings& m_settings;
};

}  // namespace velto
