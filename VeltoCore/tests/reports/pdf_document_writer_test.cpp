/*
 * Checks the PDF document writer by rendering small documents and reading them back through
 * PdfInspection as pages of positioned words and lines. Edge cases, each a drawing function, a
 * checker and a page size, all run through one parameterised test. Standalone tests cover rows
 * taller than a page, the bottom margin, document info and embedded fonts, font and page-size
 * errors, and how far each block moves the cursor. Geometry is checked in points against A4 by
 * default: a 48 pt left margin, text starting 48 pt from the top, content ending at width − 48,
 * body text ending by height − 62, and only the footer below height − 48.
 */
#include "veltocore/reports/pdf_document_writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "reports/pdf_inspection.hpp"
#include "veltocore/reports/pdf_writer_error.hpp"

namespace velto {
namespace {

using testing::PdfInspection;
using testing::PdfPage;
using testing::PdfWord;
using Tone = PDFDocumentWriter::Tone;
using Row = PDFDocumentWriter::Row;
using Column = PDFDocumentWriter::Column;

constexpr auto kA4 = PDFDocumentWriter::kA4;
// A4 width in points, less the 48 pt right margin. No word may end past it.
constexpr double kContentRight = 595.28 - 48;
// The lowest point body text may reach: the page height less 62.
constexpr double kBottomLimit = 841.89 - 62;
// Below this line (height − 48), only the footer may stand.
constexpr double kBottomMargin = 841.89 - 48;
// Slack for rounding in the positions that are read back.
constexpr double kTolerance = 0.75;
// The title has markup characters, so the running header and the document info must show it as
// plain text.
const std::string kTitle = "Quarterly <Report> & Summary";
const std::string kFooter = "Velto test footer";

// Every document gets the same title, author and footer, so checks can find them. finish returns
// the PDF bytes.
std::string render(const std::function<void(PDFDocumentWriter&)>& draw,
                   PDFDocumentWriter::PageSize size = kA4) {
    PDFDocumentWriter writer(kTitle, "Jane Doe", kFooter, size);
    draw(writer);
    return writer.finish();
}

// Throws when the word is absent, so a checker fails with the word's name instead of dereferencing
// a null pointer.
const PdfWord& word(const PdfPage& page, const std::string& text) {
    const PdfWord* found = page.find(text);
    if (found == nullptr) {
        throw std::runtime_error("no word \"" + text + "\" on the page");
    }
    return *found;
}

bool hasLine(const PdfPage& page, const std::string& text) {
    const auto lines = page.lines();
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// For example, numbered("l", 3) gives "l0\nl1\nl2". With " " as the separator, it builds one long
// line of words.
std::string numbered(const std::string& prefix, int count, const char* separator = "\n") {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += (i > 0 ? separator : "") + prefix + std::to_string(i);
    }
    return text;
}

// Words that stand below the bottom margin and are not the footer.
std::vector<std::string> wordsBelowMargin(const std::vector<PdfPage>& pages) {
    // A word is a stray only if its bottom lies below height − 48 plus the tolerance. It counts as
    // footer when its top is within 3 pt of height − 42 and it is part of the footer text, the
    // word "Page", or this page's 1-based number.
    std::vector<std::string> strays;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        const double footerTop = pages[p].height - 42;
        for (const auto& w : pages[p].words) {
            if (w.yMax <= pages[p].height - 48 + kTolerance) {
                continue;
            }
            const bool footer = std::abs(w.yMin - footerTop) < 3 &&
                                (kFooter.find(w.text) != std::string::npos || w.text == "Page" ||
                                 w.text == std::to_string(p + 1));
            if (!footer) {
                strays.push_back("page " + std::to_string(p + 1) + ": " + w.text);
            }
        }
    }
    return strays;
}

// The name also names the test instance through caseName. The size defaults to A4.
struct EdgeCase {
    std::string name;
    std::function<void(PDFDocumentWriter&)> draw;
    std::function<void(const std::vector<PdfPage>&)> check;
    PDFDocumentWriter::PageSize size = kA4;
};

// GoogleTest uses this to print the case's name in failure messages instead of its raw bytes.
void PrintTo(const EdgeCase& edge, std::ostream* out) { *out << edge.name; }

std::string caseName(const ::testing::TestParamInfo<EdgeCase>& info) { return info.param.name; }

class PDFWriterEdgeCaseTest : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(PDFWriterEdgeCaseTest, ReadsBackAsExpected) {
    const EdgeCase& edge = GetParam();
    const PdfInspection pdf(render(edge.draw, edge.size));
    const auto pages = pdf.pages();
    ASSERT_FALSE(pages.empty());
    edge.check(pages);
}

// Sixteen repetitions of three clusters, each made of several code points. On a narrow page,
// wrapping must break between clusters, never inside one.
const std::string kClusters = [] {
    std::string text;
    for (int i = 0; i < 16; ++i) {
        text += "\xF0\x9F\x98\x80"   // 😀
                "e\xCC\x81"          // e + combining acute
                "\xE2\x9D\xA4\xEF\xB8\x8F";  // ❤ + variation selector 16
    }
    return text;
}();

// A 400-letter word with nowhere to break, far wider than the content width.
const std::string kLongWord = [] {
    std::string text;
    for (int i = 0; i < 40; ++i) {
        text += "abcdefghij";
    }
    return text;
}();

INSTANTIATE_TEST_SUITE_P(
    Blocks, PDFWriterEdgeCaseTest,
    ::testing::Values(
        EdgeCase{"BlankMiddleLine",
                 [](PDFDocumentWriter& w) {
                     // The empty line between gamma and omega still takes a full line height, so
                     // their gap is twice the alpha-to-beta step.
                     w.paragraph("alpha\nbeta");
                     w.paragraph("gamma\n\nomega");
                 },
                 [](const std::vector<PdfPage>& pages) {
                     const double step = word(pages[0], "beta").yMin - word(pages[0], "alpha").yMin;
                     EXPECT_GT(step, 5);
                     EXPECT_NEAR(word(pages[0], "omega").yMin - word(pages[0], "gamma").yMin, 2 * step,
                                 kTolerance);
                 }},
        EdgeCase{"CarriageReturnLineFeedIsOneBreak",
                 [](PDFDocumentWriter& w) {
                     // A CRLF pair in a paragraph or a code block gives the same single step as a
                     // plain LF.
                     w.paragraph("alpha\nbeta");
                     w.paragraph("gamma\r\nomega");
                     w.code("one\ntwo", 10);
                     w.code("three\r\nfour", 10);
                 },
                 [](const std::vector<PdfPage>& pages) {
                     const auto& page = pages[0];
                     EXPECT_NEAR(word(page, "omega").yMin - word(page, "gamma").yMin,
                                 word(page, "beta").yMin - word(page, "alpha").yMin, kTolerance);
                     EXPECT_NEAR(word(page, "four").yMin - word(page, "three").yMin,
                                 word(page, "two").yMin - word(page, "one").yMin, kTolerance);
                 }},
        EdgeCase{"LongWordBrokenInsideTheWord",
                 [](PDFDocumentWriter& w) { w.paragraph(kLongWord); },
                 [](const std::vector<PdfPage>& pages) {
                     // Each piece is a run of the word's letters only. Every piece starts at the
                     // 48 pt margin and ends inside the content, and the pieces joined give the
                     // whole word back.
                     std::string joined;
                     int lines = 0;
                     for (const auto& w : pages[0].words) {
                         if (w.text.find_first_not_of("abcdefghij") == std::string::npos) {
                             joined += w.text;
                             ++lines;
                             EXPECT_NEAR(w.xMin, 48, kTolerance);
                             EXPECT_LE(w.xMax, kContentRight + kTolerance);
                         }
                     }
                     EXPECT_GT(lines, 1);
                     EXPECT_EQ(joined, kLongWord);
                 }},
        EdgeCase{"TabIsFourSpaces",
                 [](PDFDocumentWriter& w) {
                     // A tab advances like four spaces: "after" starts exactly where "spaces"
                     // does, more than 8 pt past "x".
                     w.paragraph("x\tafter");
                     w.paragraph("x    spaces");
                 },
                 [](const std::vector<PdfPage>& pages) {
                     EXPECT_NEAR(word(pages[0], "after").xMin, word(pages[0], "spaces").xMin, 0.1);
                     EXPECT_GT(word(pages[0], "after").xMin - word(pages[0], "x").xMax, 8);
                 }},
        EdgeCase{"BulletsOverTheLimit",
                 [](PDFDocumentWriter& w) {
                     // Five items with a limit of three: only three are shown, then "… and 2
                     // more". The bullet mark sits at 54, and both the wrapped line of the long
                     // second item and the overflow line are indented to 64.
                     w.bullets({"one", "two " + numbered("w", 40, " "), "three", "four", "five"},
                               Tone::good, 3);
                 },
                 [](const std::vector<PdfPage>& pages) {
                     const auto& page = pages[0];
                     EXPECT_TRUE(hasLine(page, "\u2022 one"));
                     EXPECT_NEAR(word(page, "\u2022").xMin, 54, kTolerance);
                     EXPECT_NEAR(word(page, "one").xMin, word(page, "two").xMin, kTolerance);
                     const auto lines = page.lines();
                     const auto second = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
                         return l.rfind("\u2022 two", 0) == 0;
                     });
                     ASSERT_NE(second, lines.end());
                     ASSERT_NE(second + 1, lines.end());
                     const std::string continuation = (second + 1)->substr(0, (second + 1)->find(' '));
                     EXPECT_NEAR(word(page, continuation).xMin, 64, kTolerance);
                     EXPECT_TRUE(hasLine(page, "\u2022 three"));
                     EXPECT_EQ(page.find("four"), nullptr);
                     EXPECT_EQ(page.find("five"), nullptr);
                     EXPECT_TRUE(hasLine(page, "\u2026 and 2 more"));
                     EXPECT_NEAR(word(page, "\u2026").xMin, 64, kTolerance);
                 }},
        EdgeCase{"EmptyValueIsADash",
                 [](PDFDocumentWriter& w) { w.keyValues({{"Owner", ""}, {"Status", "ok"}}, {}); },
                 [](const std::vector<PdfPage>& pages) {
                     // An empty value is drawn as an em dash in the value column at 198, which is
                     // 150 pt right of the labels at 48.
                     const auto& dash = word(pages[0], "\u2014");
                     EXPECT_NEAR(dash.xMin, 198, kTolerance);
                     EXPECT_NEAR(word(pages[0], "Owner").xMin, 48, kTolerance);
                     EXPECT_TRUE(hasLine(pages[0], "Owner \u2014"));
                 }},
        EdgeCase{"LongCellEndsInEllipsis",
                 [](PDFDocumentWriter& w) {
                     // A cell of ten lines with a limit of 3 shows l0 and l1, then an ellipsis one
                     // step lower. l2 onwards is dropped.
                     w.table({{"Name", 1, false}, {"Notes", 2, false}},
                             {Row{{"first", numbered("l", 10)}, {}}}, 3);
                 },
                 [](const std::vector<PdfPage>& pages) {
                     const auto& page = pages[0];
                     const double step = word(page, "l1").yMin - word(page, "l0").yMin;
                     EXPECT_NEAR(word(page, "\u2026").yMin - word(page, "l1").yMin, step, kTolerance);
                     EXPECT_EQ(page.find("l2"), nullptr);
                     EXPECT_EQ(page.find("l9"), nullptr);
                 }},
        EdgeCase{"TableHeaderRepeatedAfterPageBreak",
                 [](PDFDocumentWriter& w) {
                     // 150 one-line rows spread over at least three pages. Each page repeats the
                     // header above its rows, every row appears exactly once, the right-aligned
                     // Size column ends 4 pt inside the content edge, and the second page's header
                     // sits about 3 pt below the top margin.
                     std::vector<Row> rows;
                     for (int i = 0; i < 150; ++i) {
                         rows.push_back({{"row" + std::to_string(i), std::to_string(i)}, {{1, Tone::bad}}});
                     }
                     w.table({{"Name", 3, false}, {"Size", 1, true}}, rows, 2);
                 },
                 [](const std::vector<PdfPage>& pages) {
                     ASSERT_GE(pages.size(), 3u);
                     std::vector<int> seen(150, 0);
                     for (const auto& page : pages) {
                         const auto& header = word(page, "Name");
                         for (const auto& w : page.words) {
                             if (w.text.rfind("row", 0) == 0) {
                                 EXPECT_GT(w.yMin, header.yMax);
                                 ++seen[std::stoi(w.text.substr(3))];
                             }
                         }
                         EXPECT_NEAR(word(page, "Size").xMax, kContentRight - 4, kTolerance);
                     }
                     EXPECT_NEAR(word(pages[1], "Name").yMin, 48 + 3, 2);
                     EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 150);
                 }},
        EdgeCase{"HeadingPushedToTheNextPage",
                 [](PDFDocumentWriter& w) {
                     // The spacer leaves exactly 89 pt above the body limit, since the cursor
                     // starts at 48. That is too little for the heading, which moves to page two.
                     // With 91 pt, as in the next case, it stays on page one.
                     w.spacer(kBottomLimit - 89 - 48);
                     w.heading("Pushed");
                 },
                 [](const std::vector<PdfPage>& pages) {
                     ASSERT_EQ(pages.size(), 2u);
                     EXPECT_EQ(pages[0].find("Pushed"), nullptr);
                     EXPECT_NE(pages[1].find("Pushed"), nullptr);
                 }},
        EdgeCase{"HeadingWithRoomStays",
                 [](PDFDocumentWriter& w) {
                     w.spacer(kBottomLimit - 91 - 48);
                     w.heading("Stays");
                 },
                 [](const std::vector<PdfPage>& pages) {
                     ASSERT_EQ(pages.size(), 1u);
                     EXPECT_NE(pages[0].find("Stays"), nullptr);
                 }},
        EdgeCase{"RunningHeaderFromPageTwo",
                 [](PDFDocumentWriter& w) {
                     // A spacer of the whole body height pushes the next paragraph onto page two.
                     // The title appears as a running header only from page two, about 26 pt from
                     // the top. Each footer reads the footer text, "Page" and the number, and the
                     // number ends at the content edge.
                     w.paragraph("first page");
                     w.spacer(kBottomLimit);
                     w.paragraph("second page");
                 },
                 [](const std::vector<PdfPage>& pages) {
                     ASSERT_EQ(pages.size(), 2u);
                     EXPECT_EQ(pages[0].find("Quarterly"), nullptr);
                     EXPECT_TRUE(hasLine(pages[0], kFooter + " Page 1"));
                     EXPECT_EQ(pages[1].lines().front(), kTitle);
                     EXPECT_NEAR(word(pages[1], "Quarterly").yMin, 26, 2);
                     EXPECT_TRUE(hasLine(pages[1], kFooter + " Page 2"));
                     EXPECT_NEAR(word(pages[1], "2").xMax, kContentRight, kTolerance);
                 }},
        EdgeCase{"TextIsNeverMarkup",
                 [](PDFDocumentWriter& w) {
                     // Angle brackets, ampersands and entity-like text are drawn as written, never
                     // read as markup.
                     w.heading("<b>Bold</b> & co");
                     w.paragraph("if (a < b && c > d) <i>x</i> &amp;");
                 },
                 [](const std::vector<PdfPage>& pages) {
                     EXPECT_TRUE(hasLine(pages[0], "<b>Bold</b> & co"));
                     EXPECT_TRUE(hasLine(pages[0], "if (a < b && c > d) <i>x</i> &amp;"));
                 }},
        EdgeCase{"IllFormedTextShowsReplacementCharacters",
                 [](PDFDocumentWriter& w) { w.paragraph(std::string("caf\xE9 and \0 nul", 14)); },
                 [](const std::vector<PdfPage>& pages) {
                     // The explicit length 14 keeps the embedded NUL. The lone 0xE9 byte, which is
                     // not valid UTF-8, and the NUL each read back as U+FFFD.
                     EXPECT_TRUE(hasLine(pages[0], "caf\uFFFD and \uFFFD nul"));
                 }},
        EdgeCase{"CodeOverItsLineLimit",
                 [](PDFDocumentWriter& w) { w.code(numbered("line", 120), 100); },
                 [](const std::vector<PdfPage>& pages) {
                     std::vector<std::string> lines;
                     for (const auto& page : pages) {
                         for (const auto& line : page.lines()) {
                             if (line.rfind("line", 0) == 0 || line.rfind("\u2026", 0) == 0) {
                                 lines.push_back(line);
                             }
                         }
                     }
                     ASSERT_EQ(lines.size(), 101u);
                     EXPECT_EQ(lines[99], "line99");
                     EXPECT_EQ(lines[100], "\u2026 20 more lines in the backup");
                 }},
        EdgeCase{"EmojiAndCombiningMarksWrapIntact",
                 [](PDFDocumentWriter& w) { w.paragraph(kClusters); },
                 [](const std::vector<PdfPage>& pages) {
                     std::string joined;
                     const auto lines = pages[0].lines();
                     int body = 0;
                     for (const auto& line : lines) {
                         // Only lines with the emoji belong to the body, so the header and footer
                         // are skipped.
                         if (line.find("\xF0\x9F\x98\x80") == std::string::npos) {
                             continue;
                         }
                         ++body;
                         joined += line;
                         // A line never opens with a mark torn from its base letter.
                         EXPECT_NE(line.rfind("\xCC\x81", 0), 0u) << line;
                     }
                     // On the 130 pt page, the clusters must wrap over at least three lines.
                     EXPECT_GT(body, 2);
                     // The variation selector has no glyph of its own, so it is not read back.
                     std::string expected = kClusters;
                     for (auto at = expected.find("\xEF\xB8\x8F"); at != std::string::npos;
                          at = expected.find("\xEF\xB8\x8F")) {
                         expected.erase(at, 3);
                     }
                     EXPECT_EQ(joined, expected);
                 },
                 PDFDocumentWriter::PageSize{130, 400}}),
    caseName);

// A 150-line cell under a limit of 1000, and a 150-line value, are both taller than a page. They
// carry on line by line across pages instead of being cut.
TEST(PDFDocumentWriterTest, RowTallerThanAPageGoesOnLineByLine) {
    const PdfInspection pdf(render([](PDFDocumentWriter& w) {
        w.paragraph("before");
        w.table({{"Name", 1, false}, {"Lines", 3, false}}, {Row{{"tall", numbered("t", 150)}, {}}}, 1000);
        w.keyValues({{"Pair", numbered("v", 150)}}, {});
        w.paragraph("after");
    }));
    const auto pages = pdf.pages();
    ASSERT_GE(pages.size(), 3u);
    EXPECT_TRUE(wordsBelowMargin(pages).empty());
    int cellLines = 0;
    int valueLines = 0;
    for (const auto& page : pages) {
        for (const auto& w : page.words) {
            // For example, "t12" counts as a cell line and "v3" as a value line. "tall" does not
            // count, because its second letter is not a digit.
            const bool numberedWord = w.text.size() > 1 && std::isdigit(static_cast<unsigned char>(w.text[1]));
            cellLines += numberedWord && w.text[0] == 't';
            valueLines += numberedWord && w.text[0] == 'v';
            // Words from height − 48 downwards are the footer, which wordsBelowMargin already
            // checks. Every other word must end by the body limit, with 2 pt of slack.
            if (w.yMin < kBottomMargin) {
                EXPECT_LE(w.yMax, kBottomLimit + 2) << w.text;
            }
        }
    }
    EXPECT_EQ(cellLines, 150);
    EXPECT_EQ(valueLines, 150);
    // The row did not jump to a fresh page first: it starts under "before".
    EXPECT_NE(pages[0].find("t0"), nullptr);
    EXPECT_NE(pages[1].find("Name"), nullptr);
}

// Six sections using every block type fill more than ten pages. No stray word may appear below the
// margin, every page must show its number, and every word must lie between the side margins.
TEST(PDFDocumentWriterTest, NothingButTheFooterStandsBelowTheBottomMargin) {
    const PdfInspection pdf(render([](PDFDocumentWriter& w) {
        w.cover("A cover title long enough to wrap over two lines of the cover page of the report",
                "Subtitle", std::string("A note"));
        for (int section = 0; section < 6; ++section) {
            w.heading("Section " + std::to_string(section));
            w.subheading("Sub", Tone::warning);
            w.paragraph(numbered("word", 300, " "), Tone::normal, section % 2 == 0);
            std::vector<std::string> items;
            for (int i = 0; i < 30; ++i) {
                items.push_back(numbered("item", 20, " "));
            }
            w.bullets(items, Tone::normal, 25);
            std::vector<std::pair<std::string, std::string>> pairs;
            for (int i = 0; i < 25; ++i) {
                pairs.emplace_back("Label " + std::to_string(i), numbered("value", 6 * i, " "));
            }
            w.keyValues(pairs, {});
            std::vector<Row> rows;
            for (int i = 0; i < 60; ++i) {
                rows.push_back({{"name" + std::to_string(i), numbered("cell", i % 12, "\n"), "1"}, {}});
            }
            w.table({{"Name", 2, false}, {"Detail", 3, false}, {"N", 1, true}}, rows, 6);
            w.code(numbered("code", 90), 80);
        }
    }));
    const auto pages = pdf.pages();
    ASSERT_GT(pages.size(), 10u);
    EXPECT_EQ(wordsBelowMargin(pages), std::vector<std::string>{});
    for (std::size_t p = 0; p < pages.size(); ++p) {
        EXPECT_NE(pages[p].find(std::to_string(p + 1)), nullptr);
        for (const auto& w : pages[p].words) {
            EXPECT_LE(w.xMax, kContentRight + kTolerance) << w.text;
            EXPECT_GE(w.xMin, 48 - kTolerance) << w.text;
        }
    }
}

// A cover, a bold label, a regular value and monospaced code fit on one A4 page. The info must
// show the title, the author, "Velto" as creator, one page and the A4 size, and the sans, sans
// bold and mono DejaVu fonts must all be embedded.
TEST(PDFDocumentWriterTest, DocumentInformationPagesAndEmbeddedFonts) {
    const PdfInspection pdf(render([](PDFDocumentWriter& w) {
        w.cover("Cover", "Subtitle", std::nullopt);
        w.keyValues({{"Bold label", "regular value"}}, {});
        w.code("{\"mono\": true}", 5);
    }));
    const auto info = pdf.info();
    EXPECT_EQ(info.at("Title"), kTitle);
    EXPECT_EQ(info.at("Author"), "Jane Doe");
    EXPECT_EQ(info.at("Creator"), "Velto");
    EXPECT_EQ(info.at("Pages"), "1");
    EXPECT_EQ(info.at("Page size").substr(0, 20), "595.28 x 841.89 pts ");

    std::map<std::string, bool> embedded;
    for (const auto& line : pdf.fonts()) {
        const std::string name = line.substr(0, line.find(' '));
        // Subset font names carry a prefix that ends in "+". Without one, find gives npos, and
        // npos + 1 wraps to 0, so the whole name is kept.
        const std::string base = name.substr(name.find('+') + 1);
        // A " yes " field on a font's line marks it as embedded.
        embedded[base] = line.find(" yes ") != std::string::npos;
    }
    EXPECT_TRUE(embedded["DejaVuSans"]);
    EXPECT_TRUE(embedded["DejaVuSans-Bold"]);
    EXPECT_TRUE(embedded["DejaVuSansMono"]);
}

// If either family is missing, the constructor throws fontUnavailable with the family's name in
// the message. Reaching the line after the constructor is a failure.
TEST(PDFDocumentWriterTest, MissingFontIsAnErrorNotASubstitute) {
    for (const auto& fonts : {PDFDocumentWriter::Fonts{"No Such Family Velto", "DejaVu Sans Mono"},
                              PDFDocumentWriter::Fonts{"DejaVu Sans", "No Such Mono Velto"}}) {
        try {
            PDFDocumentWriter writer("T", "A", "F", kA4, fonts);
            ADD_FAILURE() << "no error for " << fonts.sans << " / " << fonts.mono;
        } catch (const PDFWriterError& error) {
            EXPECT_EQ(error.kind(), PDFWriterError::Kind::fontUnavailable);
            EXPECT_NE(std::string(error.what()).find("No Such"), std::string::npos);
        }
    }
}

// A zero width or a negative height can't make a drawing surface, so the constructor throws
// surfaceFailed.
TEST(PDFDocumentWriterTest, UnusablePageSizeIsASurfaceError) {
    for (const auto& size : {PDFDocumentWriter::PageSize{0, 100}, PDFDocumentWriter::PageSize{100, -1}}) {
        try {
            PDFDocumentWriter writer("T", "A", "F", size);
            ADD_FAILURE() << "no error for " << size.width << " x " << size.height;
        } catch (const PDFWriterError& error) {
            EXPECT_EQ(error.kind(), PDFWriterError::Kind::surfaceFailed);
        }
    }
}

TEST(PDFDocumentWriterTest, CursorMovesAsEachBlockSays) {
    PDFDocumentWriter writer(kTitle, "A", kFooter);
    // The cursor starts at the 48 pt top margin.
    EXPECT_EQ(writer.cursorForTesting(), 48);
    writer.paragraph("one line");
    // A one-line paragraph moves the cursor by one line height plus 5 pt, which gives the body
    // line height used below.
    const double lineHeight = writer.cursorForTesting() - 48 - 5;
    EXPECT_GT(lineHeight, 9.5);

    double before = writer.cursorForTesting();
    // A table with no columns draws nothing and leaves the cursor where it was.
    writer.table({}, {Row{{"ignored"}, {}}}, 3);
    EXPECT_EQ(writer.cursorForTesting(), before);

    writer.bullets({}, Tone::normal, 3);
    // An empty bullet list still adds its 4 pt of space.
    EXPECT_DOUBLE_EQ(writer.cursorForTesting(), before + 4);

    before = writer.cursorForTesting();
    writer.spacer(12.5);
    EXPECT_DOUBLE_EQ(writer.cursorForTesting(), before + 12.5);

    // A two-line label beside a one-line value: two body lines plus 2, then 6.
    before = writer.cursorForTesting();
    writer.keyValues({{"A label long enough to take two lines", "v"}}, {});
    EXPECT_NEAR(writer.cursorForTesting(), before + 2 * lineHeight + 2 + 6, 1e-9);

    // A spacer never begins a page, even far past the bottom.
    writer.spacer(5000);
    EXPECT_GT(writer.cursorForTesting(), 5000);
    EXPECT_FALSE(writer.finish().empty());
    // A writer can be finished only once: a second call throws logic_error.
    EXPECT_THROW(writer.finish(), std::logic_error);
}

}  // namespace
}  // namespace velto
