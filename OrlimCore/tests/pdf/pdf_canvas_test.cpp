/*
 * Tests the PDF drawing surface: the static singleLine text cleaner, width measurement and prefix
 * fitting for a list of fonts, and finishing a document into bytes. It also checks the errors for
 * a font that is not installed and for a bad surface size. Fonts are picked by their index in the
 * list given at construction.
 */
#include "orlim/pdf/pdf_canvas.hpp"

#include <gtest/gtest.h>

#include <string>

#include "orlim/pdf/pdf_error.hpp"

namespace orlim {
namespace {

// Font index 0 and index 1 in the tests mean these two specs in order; the second has the larger
// size value.
const std::vector<PDFCanvas::FontSpec> kFonts{{"DejaVu Sans", false, 9}, {"DejaVu Sans", true, 16}};

TEST(PDFCanvasTest, SingleLineTurnsBreaksAndControlsIntoSpacesAndRepairsUTF8) {
    // Line breaks, the tab and multi-byte break characters each become one space, so a CR LF pair
    // gives two spaces. A NUL byte and an invalid byte each become U+FFFD, while angle brackets,
    // entities and valid multi-byte text pass through unchanged.
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain <b>&amp;</b>", "plain <b>&amp;</b>"},
        {"a\nb\rc\r\nd\te", "a b c  d e"},
        {"nel\xC2\x85line\xE2\x80\xA8para\xE2\x80\xA9", "nel line para "},
        {std::string("nul\0x", 5), "nul\xEF\xBF\xBDx"},
        {"bad\xFF", "bad\xEF\xBF\xBD"},
        {"caf\xC3\xA9 \xE2\x80\xA6", "caf\xC3\xA9 \xE2\x80\xA6"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PDFCanvas::singleLine(c.in), c.out) << c.in;
    }
}

TEST(PDFCanvasTest, TextWidthGrowsWithTheTextAndTheFont) {
    PDFCanvas canvas(792, 612, {}, kFonts);
    EXPECT_EQ(canvas.textWidth("", 0), 0);
    const double one = canvas.textWidth("Mac", 0);
    EXPECT_GT(one, 0);
    // Doubling the text should nearly double the width; the factor 1.9 rather than 2 allows for a
    // measured width that is not exactly additive.
    EXPECT_GT(canvas.textWidth("MacMac", 0), one * 1.9);
    EXPECT_GT(canvas.textWidth("Mac", 1), one);
    // A line break never makes a second line: the width is that of a space.
    EXPECT_DOUBLE_EQ(canvas.textWidth("a\nb", 0), canvas.textWidth("a b", 0));
}

TEST(PDFCanvasTest, FittingLengthIsTheLongestStartNoWiderThanAsked) {
    PDFCanvas canvas(792, 612, {}, kFonts);
    const std::string text = "MacBook Pro (C02XYZ) of the design team";
    // Exactly the full width must fit the whole text, and a width of zero fits nothing.
    EXPECT_EQ(canvas.fittingLength(text, 0, canvas.textWidth(text, 0)), text.size());
    EXPECT_EQ(canvas.fittingLength(text, 0, 0), 0u);
    for (const double width : {10.0, 33.3, 80.0, 120.5}) {
        const std::size_t length = canvas.fittingLength(text, 0, width);
        ASSERT_LT(length, text.size());
        // Together the two checks make the length the longest prefix that fits: one more byte
        // would exceed the width.
        EXPECT_LE(canvas.textWidth(text.substr(0, length), 0), width) << width;
        EXPECT_GT(canvas.textWidth(text.substr(0, length + 1), 0), width) << width;
    }
}

TEST(PDFCanvasTest, FinishedDocumentIsAPDFAndFinishesOnce) {
    PDFCanvas canvas(792, 612, {}, kFonts);
    canvas.drawText("Hello", 1, 36, 36, {});
    canvas.endPage();
    const std::string bytes = canvas.finish();
    EXPECT_EQ(bytes.substr(0, 5), "%PDF-");
    // A second finish is an error rather than a second copy of the bytes.
    EXPECT_THROW(canvas.finish(), PDFError);
}

TEST(PDFCanvasTest, MissingFontAndBadSizeAreErrors) {
    try {
        PDFCanvas canvas(792, 612, {}, {{"No Such Family Orlim", false, 9}});
        ADD_FAILURE() << "no error";
    } catch (const PDFError& error) {
        EXPECT_EQ(error.kind(), PDFError::Kind::fontUnavailable);
        EXPECT_STREQ(error.what(), "The font No Such Family Orlim is not installed");
    }
    try {
        // A zero dimension makes surface creation fail, which is reported as surfaceFailed rather
        // than as a font error.
        PDFCanvas canvas(0, 612, {}, kFonts);
        ADD_FAILURE() << "no error";
    } catch (const PDFError& error) {
        EXPECT_EQ(error.kind(), PDFError::Kind::surfaceFailed);
    }
}

}  // namespace
}  // namespace orlim
