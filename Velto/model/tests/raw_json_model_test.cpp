// The raw JSON sheet's variants, in their order, read in the background.
#include "veltomodel/raw_json_model.hpp"

#include <gtest/gtest.h>

#include "object_detail_fixture.hpp"

namespace {

using namespace velto;
namespace fs = std::filesystem;

// settle runs the main thread until the background read has published text.
class RawJSONModelTest : public velto::testing::ObjectDetailFixture {
protected:
    void settle(RawJSONModel& model) {
        m_main.runUntil([&] { return model.text.get() != nullptr; });
    }
};

TEST_F(RawJSONModelTest, VariantsInKeyOrderWithTheFirstChosen) {
    struct Case {
        std::string row;
        std::string title;
        std::vector<RawJSONModel::Variant> variants;
    };
    // Variants are listed in key order, so "classic" comes before "pro". A removed row has none.
    const std::vector<Case> cases{
        {"computers/1", "Mac-000001", {{"classic", "Classic API"}, {"pro", "Jamf Pro API"}}},
        {"scripts/1", "Install tools 1", {{"pro", "Jamf Pro API"}}},
        {"policies/4", "policies 4", {{"classic", "Classic API"}}},
        {"policies/removed:3", "policies 3", {}},
    };
    // One reader is shared so the expected rawJSON comes from the same backup the model reads.
    const auto shared = reader();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const BackupReader::Entry entry = row(c.row);
        RawJSONModel model(m_main, shared, entry.item);
        EXPECT_EQ(model.title(), c.title);
        EXPECT_EQ(model.variants(), c.variants);
        // A choice is offered only with two or more variants: true for computers/1, false for the
        // others.
        EXPECT_EQ(model.offersChoice(), c.variants.size() >= 2);
        // A placeholder until the background read arrives.
        EXPECT_EQ(model.text.get(), nullptr);
        settle(model);
        if (c.variants.empty()) {
            // With no variants, both variant and text settle to empty strings rather than staying
            // null.
            EXPECT_EQ(*model.variant, "");
            EXPECT_EQ(*model.text.get(), "");
        } else {
            EXPECT_EQ(*model.variant, c.variants.front().key);
            EXPECT_EQ(*model.text.get(), shared->rawJSON(entry.item.objects.at(c.variants.front().key)));
        }
    }
}

TEST_F(RawJSONModelTest, ChoosingAVariantReadsItAndTheLastChoiceWins) {
    const auto shared = reader();
    const BackupReader::Entry entry = row("computers/1");
    RawJSONModel model(m_main, shared, entry.item);
    settle(model);
    const std::string classic = *model.text.get();
    // Each select clears the text and posts its own read. The three reads are then applied in
    // reverse order, so the first "pro" read lands last, yet only the final choice's result
    // counts.
    model.select("pro");
    model.select("classic");
    model.select("pro");
    EXPECT_EQ(model.text.get(), nullptr);
    auto posted = m_main.takePosted(3);
    std::reverse(posted.begin(), posted.end());
    for (auto& task : posted) task();
    m_main.runUntilIdle();
    EXPECT_EQ(*model.variant, "pro");
    ASSERT_NE(model.text.get(), nullptr);
    EXPECT_EQ(*model.text.get(), shared->rawJSON(entry.item.objects.at("pro")));
    EXPECT_NE(*model.text.get(), classic);
    EXPECT_NE(model.text.get()->find("\"general\""), std::string::npos);
}

TEST_F(RawJSONModelTest, TheFileOfAPackedObjectIsItsPack) {
    // Packing moves every loose object of the folder into a pack file.
    repository().packLooseObjects();
    const BackupReader::Entry entry = row("computers/1");
    RawJSONModel model(m_main, reader(), entry.item);
    settle(model);
    EXPECT_FALSE(model.text.get()->empty());
    std::optional<std::optional<fs::path>> located;
    model.locate([&](std::optional<fs::path> where) { located = where; });
    m_main.runUntil([&] { return located.has_value(); });
    ASSERT_TRUE(*located);
    EXPECT_TRUE(fs::is_regular_file(**located));
    // The located file sits in a folder named "packs".
    EXPECT_EQ(located->value().parent_path().filename(), "packs");

    RawJSONModel none(m_main, reader(), row("policies/removed:3").item);
    std::optional<std::optional<fs::path>> nothing;
    // A removed row has no object to locate.
    none.locate([&](std::optional<fs::path> where) { nothing = where; });
    // The callback ran without the main thread being driven, so the empty answer arrives
    // synchronously.
    EXPECT_TRUE(nothing.has_value());
    EXPECT_FALSE(*nothing);
}

}  // namespace
