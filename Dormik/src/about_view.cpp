/*
 * Builds the About panel once, in the constructor, from a copy of the AboutInfo and a
 * BundleVersion. build stacks a centred column of icon, name, version and description, then a
 * divider, then the optional components and open-source blocks, the footer and the button row.
 * Credit links, the footer link and the donation button all go through openLink, which emits
 * linkOpened every time and hands the URL to the desktop only while m_opensLinks is on. The Close
 * button, Return and Enter all end in closeWindow.
 */
#include "dormik/about_view.hpp"

#include <QApplication>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QUrl>
#include <QVBoxLayout>

#include "dormik/shell_style.hpp"
#include "dormik/symbol.hpp"

namespace dormik {

namespace {

// Plain text, so a name or description containing "<" is shown literally and never read as markup;
// fontOfSize rounds to whole pixels.
QLabel* makeLabel(const QString& text, double points, QFont::Weight weight = QFont::Normal) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(fontOfSize(points, weight));
    return label;
}

// A block aligned left across the panel, with its heading.
QWidget* makeBlock(const QString& heading, const char* objectName, QVBoxLayout*& lines) {
    // Hands the block's column back through `lines` so callers append rows under the heading; the
    // heading is named after the block, e.g. "componentsHeading".
    auto* block = new QWidget;
    block->setObjectName(objectName);
    lines = new QVBoxLayout(block);
    lines->setContentsMargins(28, 0, 28, 0);
    lines->setSpacing(6);
    QLabel* title = makeLabel(heading, 12, QFont::Bold);
    title->setObjectName(QString::fromUtf8(objectName) + "Heading");
    lines->addWidget(title);
    return block;
}

// Stands in for the app's icon when the app has none: its initial on a tile.
QPixmap monogram(const QString& name, const QColor& tile, qreal devicePixelRatio) {
    // The size is in points, so at ratio 2 the pixmap holds 144x144 pixels while drawing stays on
    // the 72-point grid. The 64-point tile is inset 4 points on each side, and an empty name gives
    // an empty initial.
    QPixmap pixmap(QSize(72, 72) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tile);
    painter.drawRoundedRect(QRectF(4, 4, 64, 64), 15, 15);
    painter.setPen(Qt::white);
    painter.setFont(fontOfSize(40, QFont::Bold));
    painter.drawText(QRectF(4, 4, 64, 64), Qt::AlignCenter, name.left(1).toUpper());
    return pixmap;
}

// "#rrggbb" without alpha, the form written into the rich-text style attributes below.
QString colorName(const QColor& color) {
    return color.name(QColor::HexRgb);
}

}  // namespace

AboutView::AboutView(const AboutInfo& info, QWidget* parent) : AboutView(info, BundleVersion::ofThisBuild(), parent) {}

// m_info is a copy, so the caller's AboutInfo may change afterwards without touching the view.
AboutView::AboutView(const AboutInfo& info, const BundleVersion& version, QWidget* parent)
    : QWidget(parent), m_info(info) {
    setObjectName("aboutView");
    build(version);
}

void AboutView::build(const BundleVersion& version) {
    // With a fixed width, wrapped text such as the description and the credits grows the view's
    // height, never its width.
    setFixedWidth(kWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* icon = new QLabel;
    icon->setObjectName("appIcon");
    const QIcon appIcon = QApplication::windowIcon();
    // Uses the application's window icon at 72 points for this widget's pixel ratio when one is
    // set, and otherwise the monogram on the palette's highlight colour.
    icon->setPixmap(appIcon.isNull() ? monogram(m_info.appName, palette().color(QPalette::Highlight), devicePixelRatioF())
                                     : appIcon.pixmap(QSize(72, 72), devicePixelRatioF()));
    icon->setFixedSize(72, 72);
    icon->setScaledContents(true);
    icon->setAccessibleName(QString());
    icon->setFocusPolicy(Qt::NoFocus);
    layout->addSpacing(24);
    layout->addWidget(icon, 0, Qt::AlignHCenter);

    QLabel* name = makeLabel(m_info.appName, 20, QFont::Bold);
    name->setObjectName("appName");
    layout->addSpacing(10);
    layout->addWidget(name, 0, Qt::AlignHCenter);

    QLabel* versionLabel = makeLabel(version.displayText(), 12);
    versionLabel->setObjectName("version");
    versionLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setSecondary(versionLabel);
    layout->addSpacing(4);
    layout->addWidget(versionLabel, 0, Qt::AlignHCenter);

    QLabel* description = makeLabel(m_info.description, 12);
    description->setObjectName("description");
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignHCenter);
    // Uses the same 28-point side margins as the blocks, so the text shares one pair of edges.
    description->setContentsMargins(28, 0, 28, 0);
    layout->addSpacing(12);
    layout->addWidget(description);

    auto* divider = new QFrame;
    divider->setObjectName("divider");
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    auto* dividerRow = new QHBoxLayout;
    dividerRow->setContentsMargins(20, 0, 20, 0);
    dividerRow->addWidget(divider);
    layout->addSpacing(16);
    layout->addLayout(dividerRow);

    if (!m_info.components.empty()) {
        layout->addSpacing(12);
        layout->addWidget(makeComponents());
    }
    // With no credits but a frameworks note, the block shows only its heading and the note.
    if (!m_info.credits.empty() || m_info.frameworksNote) {
        layout->addSpacing(12);
        layout->addWidget(makeOpenSource());
    }
    layout->addSpacing(16);
    layout->addWidget(makeFooter(), 0, Qt::AlignHCenter);
    layout->addSpacing(14);
    layout->addWidget(makeButtons(), 0, Qt::AlignHCenter);
    layout->addSpacing(20);

    // Window-wide shortcuts, so Return or keypad Enter closes the window wherever focus is.
    for (QKeySequence key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &AboutView::closeWindow);
    }
}

QWidget* AboutView::makeComponents() {
    QVBoxLayout* lines = nullptr;
    QWidget* block = makeBlock("Components", "components", lines);
    for (const AboutInfo::Component& component : m_info.components) {
        auto* row = new QWidget;
        row->setObjectName("component");
        // One accessible name per row, e.g. "Core, Running, 1.0", so the row is read as a single
        // item.
        row->setAccessibleName(component.name + ", " + component.detail + ", " + component.version);
        auto* parts = new QHBoxLayout(row);
        parts->setContentsMargins(0, 0, 0, 0);
        parts->setSpacing(8);

        auto* status = new QLabel;
        // The object name records the status; an ok component gets a green filled check, any other
        // an orange exclamation circle, both 11 points.
        status->setObjectName(component.ok ? "statusOk" : "statusProblem");
        const QFontMetrics metrics(fontOfSize(12));
        status->setPixmap(component.ok
                              ? symbolPixmap(Symbol::checkmarkCircleFill, kStatusGreen, 11, devicePixelRatioF())
                              : symbolPixmap(Symbol::exclamationmarkCircle, kStatusOrange, 11, devicePixelRatioF()));
        status->setFixedHeight(metrics.height());
        parts->addWidget(status);

        QLabel* name = makeLabel(component.name, 12, QFont::DemiBold);
        parts->addWidget(name);
        QLabel* detail = makeLabel(component.detail, 12);
        detail->setObjectName("componentDetail");
        setSecondary(detail);
        // Stretch factor 1 gives the detail all spare width and pushes the version to the right
        // edge.
        parts->addWidget(detail, 1);
        QLabel* version = makeLabel(component.version, 12);
        version->setObjectName("componentVersion");
        version->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        setSecondary(version);
        parts->addWidget(version);
        lines->addWidget(row);
    }
    return block;
}

QWidget* AboutView::makeOpenSource() {
    QVBoxLayout* lines = nullptr;
    QWidget* block = makeBlock("Open Source", "openSource", lines);
    // One colour string for all credits, written into each line's span so the description and
    // license are secondary while the name keeps the normal colour.
    const QString secondary = colorName(secondaryTextColor(palette()));
    for (const AboutInfo::Credit& credit : m_info.credits) {
        auto* line = new QLabel;
        line->setObjectName("credit");
        line->setFont(fontOfSize(12));
        line->setWordWrap(true);
        line->setTextFormat(Qt::RichText);
        // Every field is HTML-escaped before insertion, so "<" or "&" in a name shows literally
        // and cannot end the link or span early; a line reads like "Lib — Parsing · MIT".
        line->setText(QStringLiteral("<a href=\"%1\" style=\"text-decoration:none\"><b>%2</b></a>"
                                     "<span style=\"color:%3\">&nbsp;&nbsp;\u2014&nbsp;&nbsp;%4 \u00b7 %5</span>")
                          .arg(credit.url.toHtmlEscaped(), credit.name.toHtmlEscaped(), secondary,
                               credit.description.toHtmlEscaped(), credit.license.toHtmlEscaped()));
        // Only links react, and QLabel's external-link opening is off by default, so a click
        // reaches openLink instead of Qt opening the URL itself.
        line->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        connect(line, &QLabel::linkActivated, this, [this](const QString& url) { openLink(QUrl(url)); });
        lines->addWidget(line);
    }
    if (m_info.frameworksNote) {
        QLabel* note = makeLabel(*m_info.frameworksNote, 11);
        note->setObjectName("frameworksNote");
        note->setWordWrap(true);
        setTertiary(note);
        lines->addWidget(note);
    }
    return block;
}

QWidget* AboutView::makeFooter() {
    auto* footer = new QLabel;
    footer->setObjectName("footer");
    footer->setFont(fontOfSize(11));
    footer->setTextFormat(Qt::RichText);
    // The year is printed as given, so an AboutInfo left at its default shows 0.
    footer->setText(QStringLiteral("<span style=\"color:%1\">\u00a9 %2 Norvane. All rights reserved.</span> "
                                   "<a href=\"%3\" style=\"text-decoration:none\">norvane.com</a>")
                        .arg(colorName(tertiaryTextColor(palette())), QString::number(m_info.copyrightYear),
                             QString::fromUtf8(kMakerSite)));
    footer->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(footer, &QLabel::linkActivated, this, [this](const QString& url) { openLink(QUrl(url)); });
    return footer;
}

QWidget* AboutView::makeButtons() {
    auto* row = new QWidget;
    auto* buttons = new QHBoxLayout(row);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(12);
    if (m_info.showsCoffeeButton) {
        auto* coffee = new QPushButton(QString::fromUtf8("\u2615 Buy Me a Coffee"));
        coffee->setObjectName("coffeeButton");
        // Not auto-default, so this button never becomes the one Return presses.
        coffee->setAutoDefault(false);
        connect(coffee, &QPushButton::clicked, this, [this] { openLink(QUrl(QString::fromUtf8(kDonationPage))); });
        buttons->addWidget(coffee);
    }
    auto* close = new QPushButton("Close");
    close->setObjectName("closeButton");
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &AboutView::closeWindow);
    buttons->addWidget(close);
    return row;
}

void AboutView::closeWindow() {
    // window() is the top-level widget holding the view, or the view itself when it is shown on
    // its own.
    window()->close();
}

void AboutView::openLink(const QUrl& url) {
    // Emits before the check, so tests that switch off opening still see every chosen link.
    emit linkOpened(url);
    if (m_opensLinks) {
        QDesktopServices::openUrl(url);
    }
}

}  // namespace dormik
