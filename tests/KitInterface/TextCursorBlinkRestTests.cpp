/*
 * Tests that the text cursor stops blinking after a time without input and blinks again on the
 * next one. The effect is read from Qt's application-wide cursor flash time, where 0 means a caret
 * that stays shown. Time comes from a virtual clock that the tests advance, except where real
 * fields are watched, since Qt blinks its carets in real time. The portal tests leave the blinking
 * aside and check only how the desktop's settings are read over a private D-Bus session.
 */
#include <TarnwickKit/Interface/TextCursorBlinkRest.h>

#include <TarnwickPlatform/Bus/DBusConnection.h>

#include <Support/PrivateBus.h>
#include <Support/StandInPortal.h>
#include <Support/VirtualTime.h>

#include <systemd/sd-bus.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyleHints>
#include <QTextEdit>
#include <QWheelEvent>
#include <QWindow>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

namespace tarnwick {
namespace {

using Desktop = TextCursorBlinkRest::Desktop;

int flashTime()
{
    return QGuiApplication::styleHints()->cursorFlashTime();
}

// A test that starts from a known platform flash time and gives it back after.
class TextCursorBlinkRestTest : public test::VirtualTimeTest
{
protected:
    static constexpr int platformFlashTime = 800;

    // The initialiser of m_before runs ahead of this body, so it has stored the earlier flash time
    // before 800 replaces it.
    TextCursorBlinkRestTest()
    {
        QGuiApplication::styleHints()->setCursorFlashTime(platformFlashTime);
    }
    ~TextCursorBlinkRestTest() override
    {
        QGuiApplication::styleHints()->setCursorFlashTime(m_before);
    }

    QWidget target;

private:
    int m_before = flashTime();
};

struct Input
{
    const char *name;
    std::function<void(QWidget &)> send;
};

// The rvalue reference lets a caller pass a temporary. It lives long enough because sendEvent
// delivers before it returns and does not take ownership of the event.
void sendTo(QObject *receiver, QEvent &&event)
{
    QCoreApplication::sendEvent(receiver, &event);
}

// Serves as both the local and the global position in the mouse and wheel events, whose exact
// place does not matter here.
const QPointF inside { 5, 5 };

const Input inputs[] = {
    { "key press",
        [](QWidget &widget) {
            sendTo(&widget, QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
        } },
    { "a key a shortcut takes",
        [](QWidget &widget) {
            // Qt sends this event ahead of the key press. If a shortcut then takes the key, no key
            // press follows, so this is the only sign of typing.
            sendTo(&widget, QKeyEvent(QEvent::ShortcutOverride, Qt::Key_Q, Qt::ControlModifier));
        } },
    { "mouse press",
        [](QWidget &widget) {
            sendTo(&widget,
                QMouseEvent(QEvent::MouseButtonPress, inside, inside, Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier));
        } },
    { "wheel",
        [](QWidget &widget) {
            sendTo(&widget,
                QWheelEvent(inside, inside, {}, { 0, 120 }, Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false));
        } },
    { "input method", [](QWidget &widget) { sendTo(&widget, QInputMethodEvent("é", {})); } },
    { "a window's focus",
        [](QWidget &widget) {
            // A widget that was not shown may have no native window yet, and windowHandle() would
            // then be null. Asking for winId() creates it.
            widget.winId();
            sendTo(
                widget.windowHandle(), QFocusEvent(QEvent::FocusIn, Qt::ActiveWindowFocusReason));
        } },
};

TEST_F(TextCursorBlinkRestTest, RestsTheTimeoutAfterTheLastInputAndEachKindOfInputBlinksAgain)
{
    TextCursorBlinkRest rest(Desktop { true, 10 }, clock());
    // The input at 6 s moves the rest from 10 s to 16 s: at 15.9 s the cursor still blinks, at
    // 16.1 s it rests.
    advance(6);
    inputs[0].send(target);
    advance(9.9);
    EXPECT_EQ(flashTime(), platformFlashTime);
    advance(0.2);
    EXPECT_EQ(flashTime(), 0);
    EXPECT_TRUE(rest.isResting());
    // Each pass starts from a resting cursor, because the one before ended at 0. The flash time
    // must therefore come back at once on this input alone.
    for (const Input &input : inputs) {
        input.send(target);
        EXPECT_EQ(flashTime(), platformFlashTime) << input.name;
        EXPECT_FALSE(rest.isResting()) << input.name;
        advance(9.9);
        EXPECT_EQ(flashTime(), platformFlashTime) << input.name;
        advance(0.2);
        EXPECT_EQ(flashTime(), 0) << input.name;
    }
}

TEST_F(TextCursorBlinkRestTest, ThePointerMovingNeitherPutsOffTheRestNorEndsIt)
{
    TextCursorBlinkRest rest(Desktop { true, 10 }, clock());
    const auto move = [this] {
        sendTo(&target,
            QMouseEvent(
                QEvent::MouseMove, inside, inside, Qt::NoButton, Qt::NoButton, Qt::NoModifier));
    };
    advance(6);
    move();
    // 6 + 4.1 is just past the 10 s counted from the start. Had the move counted as input, the
    // rest would not come before 16 s.
    advance(4.1);
    EXPECT_EQ(flashTime(), 0);
    move();
    sendTo(&target, QEvent(QEvent::Enter));
    EXPECT_EQ(flashTime(), 0);
}

TEST_F(TextCursorBlinkRestTest, FollowsWhatTheDesktopSays)
{
    // A desktop setting, the seconds to let pass without input, and the flash time expected then.
    struct Case
    {
        Desktop desktop;
        double seconds;
        int flashTimeAfter;
    };
    const Case cases[] = {
        { { true, 3 }, 2.9, platformFlashTime },
        { { true, 3 }, 3.1, 0 },
        // GTK blinks for ever with no timeout.
        { { true, 0 }, 3600, platformFlashTime },
        { { true, -1 }, 3600, platformFlashTime },
        // Not blinking at all: the cursor is shown from the start and after input.
        { { false, 10 }, 0, 0 },
    };
    for (const Case &entry : cases) {
        // Made anew in each pass and destroyed at its end, which gives back 800. That is why every
        // case starts from the platform's value, and why the check after the loop finds it too.
        TextCursorBlinkRest rest(entry.desktop, clock());
        advance(entry.seconds);
        EXPECT_EQ(flashTime(), entry.flashTimeAfter)
            << entry.desktop.timeoutSeconds << " after " << entry.seconds;
    }
    EXPECT_EQ(flashTime(), platformFlashTime);

    TextCursorBlinkRest steady(Desktop { false, 10 }, clock());
    // Input ends a rest, but it must not start a blink that the desktop has turned off.
    inputs[0].send(target);
    EXPECT_EQ(flashTime(), 0);
}

TEST_F(TextCursorBlinkRestTest, GivesBackThePlatformsFlashTimeWhenItGoes)
{
    {
        // Destroyed at the end of the inner block while it is resting, the case in which the flash
        // time has to be put back.
        TextCursorBlinkRest rest(Desktop { true, 10 }, clock());
        advance(11);
        ASSERT_EQ(flashTime(), 0);
    }
    EXPECT_EQ(flashTime(), platformFlashTime);
    // A timer left behind would set the flash time to 0 again within this minute.
    advance(60);
    EXPECT_EQ(flashTime(), platformFlashTime);
}

// Whether the field shows a dark caret on its white page, as the user would see it.
bool showsCaret(QWidget &field)
{
    const QImage picture = field.grab().toImage();
    const QRect cursor = field.inputMethodQuery(Qt::ImCursorRectangle).toRect();
    // Widened by one pixel on either side, in case the caret is drawn beside the reported
    // rectangle, and cut to the picture so that no pixel outside it is read.
    const QRect caret = cursor.adjusted(-1, 0, 1, 0) & picture.rect();
    for (int y = caret.top(); y <= caret.bottom(); ++y) {
        for (int x = caret.left(); x <= caret.right(); ++x) {
            // Lightness runs from 0 to 255. The fields are given a white page and black text and
            // hold no text, so a dark pixel here is the caret.
            if (QColor(picture.pixel(x, y)).lightness() < 96)
                return true;
        }
    }
    return false;
}

// Runs Qt's own loop, where the caret blinks, until `done` or `patience` has passed.
bool runQtUntil(const std::function<bool()> &done, int patience)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < patience) {
        // Waits at most about 10 ms in each turn, so `done` is asked often enough to catch a short
        // phase of the blink.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (done())
            return true;
    }
    // One last look, for a change that came with the final events, and the only one if `patience`
    // is 0.
    return done();
}

TEST_F(TextCursorBlinkRestTest, ARestingCaretStaysShownInAFocusedField)
{
    // A quick blink, so the caret is seen hidden soon.
    QGuiApplication::styleHints()->setCursorFlashTime(200);
    TextCursorBlinkRest rest(Desktop { true, 10 }, clock());
    QTextEdit editor;
    QLineEdit line;
    for (QWidget *field : std::initializer_list<QWidget *> { &editor, &line }) {
        const char *name = field->metaObject()->className();
        QPalette page = field->palette();
        page.setColor(QPalette::Base, Qt::white);
        page.setColor(QPalette::Text, Qt::black);
        field->setPalette(page);
        field->resize(200, 120);
        field->show();
        field->activateWindow();
        field->setFocus();
        // The caret must be seen shown before it is seen hidden. Otherwise a field that has not
        // drawn its caret yet would pass for one in the hidden half of its blink.
        ASSERT_TRUE(runQtUntil([&] { return field->hasFocus() && showsCaret(*field); }, 5000))
            << name;
        // Rests while the blink has the caret hidden: resting brings it back.
        ASSERT_TRUE(runQtUntil([&] { return !showsCaret(*field); }, 5000)) << name;
        // The virtual clock jumps the 10.1 s, so the rest begins while the caret is still hidden.
        advance(10.1);
        ASSERT_EQ(flashTime(), 0) << name;
        EXPECT_TRUE(showsCaret(*field)) << name;
        // 400 ms is two full cycles at the flash time of 200, long enough for a blinking caret to
        // hide at least once.
        EXPECT_FALSE(runQtUntil([&] { return !showsCaret(*field); }, 400))
            << name << ": the resting caret blinked";
        // Out of the way: the next field's window takes the focus, which sets carets blinking
        // again.
        field->hide();
    }
}

// The portal's stand-in on a private session bus, holding GNOME's two keys.
class TextCursorBlinkRestPortalTest : public testing::Test
{
protected:
    using Settings = test::StandInPortal::Settings;
    using Reads = test::StandInPortal::Reads;

    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so readThrough never meets the missing
        // connection.
        if (!bus.isRunning())
            GTEST_SKIP() << "dbus-daemon cannot run here";
        // Must come before the connection is opened, so that the session bus it finds is the
        // private one and not the user's.
        bus.exportAsSessionBus();
        portal = DBusConnection::open(BusKind::session);
        ASSERT_TRUE(portal);
    }

    // Serves the settings on the portal's connection, then reads them as a client would, over a
    // second connection to the same bus.
    Desktop readThrough(Settings settings, Reads reads)
    {
        standIn.emplace(std::move(settings), reads);
        const auto served = portal->performAndWait(
            [this](sd_bus *connection) { return standIn->serve(connection); });
        EXPECT_TRUE(served && *served >= 0);
        const auto reader = DBusConnection::open(BusKind::session);
        // No test expects a timeout of -100, so a connection that fails to open shows up as a
        // mismatch.
        return reader ? TextCursorBlinkRest::readDesktop(*reader) : Desktop { true, -100 };
    }

    // Members go in reverse order, so the bus is the last of the three to go, after the portal's
    // connection.
    test::PrivateBus bus;
    // Served on the portal's bus thread: declared first, it outlives the connection.
    std::optional<test::StandInPortal> standIn;
    std::shared_ptr<DBusConnection> portal;
};

TEST_F(TextCursorBlinkRestPortalTest, ReadsGnomesKeys)
{
    const Settings gnome {
        { { "org.gnome.desktop.interface", "cursor-blink" }, false },
        { { "org.gnome.desktop.interface", "cursor-blink-timeout" }, std::int32_t { 4 } },
    };
    EXPECT_EQ(readThrough(gnome, Reads::current), (Desktop { false, 4 }));
}

TEST_F(TextCursorBlinkRestPortalTest, UnwrapsTheOlderRead)
{
    // Only the timeout is given, so the blink has to come from the default, true. Without ReadOne
    // the portal answers through the older Read, which wraps the value in one more variant.
    const Settings gnome { { { "org.gnome.desktop.interface", "cursor-blink-timeout" },
        std::int32_t { 25 } } };
    EXPECT_EQ(readThrough(gnome, Reads::withoutReadOne), (Desktop { true, 25 }));
}

TEST_F(TextCursorBlinkRestPortalTest, KeysThePortalLacksKeepGtksDefaults)
{
    EXPECT_EQ(readThrough({}, Reads::current), (Desktop { true, 10 }));
}

} // namespace
} // namespace tarnwick
