/*
 * Tests for the badge that wraps a settings control and, while locked, disables it and shows a
 * "Managed by your organization" note. They reach the badge through both the managedSetting helper
 * and the constructor, switch setLocked both ways, and check that unlocking gives back only the
 * enabled state the control would otherwise have.
 */
#include <QCheckBox>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QtTest>

#include "qtest_registry.hpp"

#include "dormik/managed_setting_badge.hpp"

using dormik::ManagedSettingBadge;

class ManagedSettingBadgeTest : public QObject {
    Q_OBJECT

    static QWidget* note(const ManagedSettingBadge& badge) {
        // The note is found by its object name, so it can be checked whether it is shown or
        // hidden.
        return badge.findChild<QWidget*>("managedSettingNote");
    }

private slots:
    void lockedToggleKeepsItsValueIgnoresClicksAndShowsTheNote() {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* toggle = new QCheckBox("Create reports");
        toggle->setChecked(true);
        auto* badge = dormik::managedSetting(toggle, true);
        layout->addWidget(badge);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // A click on the locked toggle leaves it checked, because the control is disabled.
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(toggle->isChecked());
        QVERIFY(!toggle->isEnabled());
        QVERIFY(note(*badge)->isVisible());
        auto* text = note(*badge)->findChild<QLabel*>("text");
        QCOMPARE(text->text(), QString("Managed by your organization"));
        QCOMPARE(text->textFormat(), Qt::PlainText);
        // The note carries its message as label text, not as a tooltip.
        QVERIFY(note(*badge)->toolTip().isEmpty());
    }

    void unlockedControlIsLeftAsItWasWithoutNoteOrSpace() {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* spin = new QSpinBox;
        auto* badge = dormik::managedSetting(spin, false);
        layout->addWidget(badge);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QVERIFY(spin->isEnabled());
        QVERIFY(!note(*badge)->isVisible());
        // With the note hidden, the badge is no taller than the control, so an unlocked setting
        // takes no extra room.
        QCOMPARE(badge->sizeHint().height(), spin->sizeHint().height());
        // Key Up raises the spin box from 0 to 1, showing the unlocked control still takes input.
        QTest::keyClick(spin, Qt::Key_Up);
        QCOMPARE(spin->value(), 1);
    }

    void unlockingNeverEnablesWhatSomethingElseDisabled() {
        QWidget container;
        auto* layout = new QVBoxLayout(&container);
        auto* insideDisabled = new QCheckBox("inside a disabled container");
        auto* badge = new ManagedSettingBadge(insideDisabled, true);
        layout->addWidget(badge);
        // The container is disabled before unlocking; the checkbox must stay disabled because its
        // ancestor is.
        container.setEnabled(false);
        badge->setLocked(false);
        QVERIFY(!insideDisabled->isEnabled());

        QWidget other;
        auto* otherLayout = new QVBoxLayout(&other);
        auto* disabledItself = new QCheckBox("disabled for another reason");
        // Disabled before it is wrapped, so a lock-and-unlock cycle must leave it disabled.
        disabledItself->setEnabled(false);
        auto* second = new ManagedSettingBadge(disabledItself, false);
        otherLayout->addWidget(second);
        second->setLocked(true);
        second->setLocked(false);
        QVERIFY(!disabledItself->isEnabled());
    }

    void lockSwitchedOffLosesTheNoteAndBecomesEditable() {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* toggle = new QCheckBox("Download files");
        auto* badge = new ManagedSettingBadge(toggle, true);
        layout->addWidget(badge);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(note(*badge)->isVisible());

        badge->setLocked(false);
        QVERIFY(!note(*badge)->isVisible());
        QVERIFY(toggle->isEnabled());
        // Once unlocked, a click turns the unchecked toggle on.
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(toggle->isChecked());

        // Locking again brings back both the note and the disabled state.
        badge->setLocked(true);
        QVERIFY(note(*badge)->isVisible());
        QVERIFY(!toggle->isEnabled());
    }
};

VELTO_QTEST_MAIN(ManagedSettingBadgeTest)
#include "managed_setting_badge_test.moc"
