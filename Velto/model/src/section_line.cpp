/*
 * Turns a section's summary into one display line: symbol, tone, detail text and help text. The
 * status picks the symbol and tone, and complete or partial sections show their change counts
 * while the other statuses show a fixed word or the failure message.
 */
#include "veltomodel/section_line.hpp"

namespace velto {

// Starts with the total, then appends each nonzero count after a middle dot. For total 12, new 3,
// changed 0, removed 1, failed 0 the result is "12 · +3 new · −1 removed".
std::string SectionLine::countsText(const ChangeCounts& counts) {
    std::string text = std::to_string(counts.total);
    const auto add = [&text](std::int64_t value, const char* prefix, const char* suffix) {
        // Zero or negative counts are left out entirely.
        if (value > 0) {
            text += " · ";
            text += prefix + std::to_string(value) + suffix;
        }
    };
    add(counts.new_, "+", " new");
    add(counts.changed, "", " changed");
    add(counts.removed, "\u2212", " removed");
    add(counts.failed, "", " failed");
    return text;
}

SectionLine SectionLine::of(const SectionSummary& summary) {
    SectionLine line;
    line.id = summary.id;
    line.title = summary.title;
    // A missing message becomes an empty help text, which the failed case below relies on.
    line.helpText = summary.message.value_or("");
    using Status = SectionSummary::Status;
    switch (summary.status) {
        case Status::complete:
            line.symbol = "checkmark.circle";
            line.tone = Tone::green;
            line.detail = countsText(summary.counts);
            break;
        case Status::partial:
            line.symbol = "exclamationmark.circle";
            line.tone = Tone::orange;
            line.detail = countsText(summary.counts);
            break;
        case Status::notPermitted:
            line.symbol = "lock.circle";
            line.tone = Tone::orange;
            line.detail = "no privilege";
            break;
        case Status::notAvailable:
            line.symbol = "minus.circle";
            line.tone = Tone::secondary;
            line.detail = "not on this Jamf Pro";
            break;
        case Status::failed:
            line.symbol = "xmark.circle";
            line.tone = Tone::red;
            // A failed section shows its message as the detail, or "failed" when there is none.
            line.detail = line.helpText.empty() ? "failed" : line.helpText;
            break;
        case Status::disabled:
            line.symbol = "circle.slash";
            line.tone = Tone::secondary;
            line.detail = "off";
            break;
    }
    return line;
}

}  // namespace velto
