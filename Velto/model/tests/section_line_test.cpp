/*
 * Tests SectionLine::of, which turns a section summary into a symbol name, a tone, a one-line
 * detail and help text, and countsText, which writes change counts as a total followed by its
 * non-zero parts.
 */
#include "veltomodel/section_line.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using velto::ChangeCounts;
using velto::SectionLine;
using velto::SectionSummary;
using Status = SectionSummary::Status;
using Tone = SectionLine::Tone;

// Every summary is the Scripts section; only status, message and counts vary.
SectionSummary summary(Status status, std::optional<std::string> message = std::nullopt, ChangeCounts counts = {}) {
    SectionSummary result;
    result.id = "scripts";
    result.title = "Scripts";
    result.status = status;
    result.message = std::move(message);
    result.counts = counts;
    return result;
}

TEST(SectionLineTest, EveryStatusHasItsMarkAndDetail) {
    // The fields print as total, new, changed, removed and failed; the fourth never shows in the
    // text, as the cases below bear out.
    const ChangeCounts counts{12, 2, 0, 10, 3, 0};
    struct Case {
        SectionSummary summary;
        std::string symbol;
        Tone tone;
        std::string detail;
    };
    // Complete and partial show the counts, a failed section shows its message or "failed" when
    // the message is missing or empty, and the other statuses show fixed words.
    const Case cases[] = {
        {summary(Status::complete, std::nullopt, counts), "checkmark.circle", Tone::green,
         "12 · +2 new · \u22123 removed"},
        {summary(Status::partial, "2 items unreadable", counts), "exclamationmark.circle", Tone::orange,
         "12 · +2 new · \u22123 removed"},
        {summary(Status::notPermitted, "Read Scripts is missing"), "lock.circle", Tone::orange, "no privilege"},
        {summary(Status::notAvailable), "minus.circle", Tone::secondary, "not on this Jamf Pro"},
        {summary(Status::failed, "HTTP 500"), "xmark.circle", Tone::red, "HTTP 500"},
        {summary(Status::failed), "xmark.circle", Tone::red, "failed"},
        {summary(Status::failed, ""), "xmark.circle", Tone::red, "failed"},
        {summary(Status::disabled), "circle.slash", Tone::secondary, "off"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol + " " + c.detail);
        const SectionLine line = SectionLine::of(c.summary);
        EXPECT_EQ(line.id, "scripts");
        EXPECT_EQ(line.title, "Scripts");
        EXPECT_EQ(line.symbol, c.symbol);
        EXPECT_EQ(line.tone, c.tone);
        EXPECT_EQ(line.detail, c.detail);
        // Help text is the message, or empty without one.
        EXPECT_EQ(line.helpText, c.summary.message.value_or(""));
    }
}

TEST(SectionLineTest, CountsLeaveOutZeroPartsButNeverTheTotal) {
    struct Case {
        ChangeCounts counts;
        std::string text;
    };
    // A zero total still prints "0"; new takes a plus, removed a minus sign (U+2212, not a
    // hyphen), and zero parts are dropped, so counts 4, 0, 1, 3, 0, 0 give "4 · 1 changed".
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0}, "0"},
        {{7, 0, 0, 7, 0, 0}, "7"},
        {{9, 1, 0, 8, 2, 0}, "9 · +1 new · \u22122 removed"},
        {{20, 3, 4, 13, 5, 6}, "20 · +3 new · 4 changed · \u22125 removed · 6 failed"},
        {{4, 0, 1, 3, 0, 0}, "4 · 1 changed"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SectionLine::countsText(c.counts), c.text);
    }
}

}  // namespace
