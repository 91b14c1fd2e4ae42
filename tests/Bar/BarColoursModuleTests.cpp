/*
 * Tests picking and keeping colours, from the engine through the hub to the panel and the settings
 * page. A pick hands the fake picker a callback, which it holds until the test answers; the
 * outcome then shows in the hub's state, the copied texts and a shared document of recent colours.
 * Some tests open that document through a second handle, to see what was stored or to act as
 * another app. Its notification centre is set before the engine starts and taken away after the
 * hub has stopped.
 */
#include <TarnwickBar/Everyday/BarColoursModule.h>

#include <Support/FakeLocation.h>

#include <Support/VirtualTime.h>
#include <TarnwickBar/Panels/BarPanelRows.h>
#include <TarnwickBar/Panels/BarPanelText.h>
#include <TarnwickBar/Controls/BarTextLabel.h>
#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickPlatform/Bus/DistributedNotifications.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>
#include <QtSupport/Children.h>
#include "EverydaySetup.h"

namespace tarnwick {
namespace {

// The desktop's picker: the test answers the pick under way; a dropped pick is never answered.
class FakePicker final : public ColourPicker
{
public:
    // Stands for the pick under way. close() only counts the call and answers nothing. The
    // destructor writes to the picker, so the picker must outlive the pick.
    class FakePick final : public Pick
    {
    public:
        explicit FakePick(FakePicker &owner) : m_owner(owner) { }
        ~FakePick() override { m_owner.m_pending = {}; }
        void close() override { ++m_owner.closed; }

    private:
        FakePicker &m_owner;
    };

    std::unique_ptr<Pick> pick(std::function<void(ColourPickAnswer)> done) override
    {
        ++picks;
        m_pending = std::move(done);
        // An unavailable picker answers before pick() has returned, so the engine gets its answer
        // while it has no handle yet and must not keep the one that follows as a running pick.
        auto made = std::make_unique<FakePick>(*this);
        if (unavailable)
            answer({ ColourPickAnswer::Kind::unavailable, {} });
        return made;
    }

    void answer(const ColourPickAnswer &answer)
    {
        // The callback is taken out before it runs, because it may drop the pick or start another,
        // and both write `m_pending`. A second answer finds nothing to call.
        if (auto done = std::exchange(m_pending, {}))
            done(answer);
    }

    int picks = 0;
    int closed = 0;
    bool unavailable = false;

private:
    std::function<void(ColourPickAnswer)> m_pending;
};

constexpr ColourPickAnswer picked(double red, double green, double blue)
{
    return { ColourPickAnswer::Kind::picked, { red, green, blue } };
}

class BarColoursTest : public test::VirtualTimeTest
{
protected:
    void SetUp() override { SharedDocuments::setNotifications(centre); }
    void TearDown() override
    {
        hub->stop();
        SharedDocuments::setNotifications(nullptr);
    }

    std::shared_ptr<BarEveryday> makeHub()
    {
        auto setup = test::everydaySetup(clock());
        setup.makeEngine = [this](BarModuleID id) -> std::shared_ptr<BarEverydayEngine> {
            if (id != BarModuleID::colours)
                return std::make_shared<BarClockOnlyEngine>();
            // The last service returns whether the explanation could be shown, which decides if
            // the engine beeps as well.
            return std::make_shared<BarColoursEngine>(BarColoursEngine::Services {
                &picker, [this](const std::string &text) { copied.push_back(text); },
                [this] { ++beeps; },
                [this] {
                    ++sayings;
                    return canSay;
                } });
        };
        return BarEveryday::make(std::move(setup));
    }

    void start()
    {
        // Kept apart from building the hub, so a test can also act while the module is not wanted
        // yet.
        hub->setWanted({ BarModuleID::colours }, {});
        engine = hub->coloursEngine();
        ASSERT_NE(engine, nullptr);
    }

    std::vector<std::string> shown() const { return hub->state().colours; }
    // Reads through a handle of its own, so it gives what was stored and not what the hub holds in
    // its state.
    std::vector<std::string> stored() const
    {
        return SharedDocument<SharedColors>(std::string(SharedColors::documentName), SharedColors())
            .value()
            .recent;
    }

    std::shared_ptr<DistributedNotifications> centre
        = std::make_shared<DistributedNotifications>(nullptr);
    FakePicker picker;
    std::vector<std::string> copied;
    int beeps = 0;
    // Showing why a pick did nothing: how often it was asked, and whether it can be shown.
    int sayings = 0;
    bool canSay = true;
    // Declared below the picker and the records, which the engine's services point to. Members go
    // in reverse order, so engine and hub are released while those still exist.
    std::shared_ptr<BarEveryday> hub = makeHub();
    std::shared_ptr<BarColoursEngine> engine;
};

TEST_F(BarColoursTest, APickedColourGoesFirstAndOnTheClipboardAsUpperCaseHex)
{
    start();
    engine->record("#30A46C", false);
    engine->pick();
    EXPECT_TRUE(engine->isPicking());
    // Times 255 the channels are about 58.01, 123.01 and 213.00, in hex 3A, 7B and D5.
    picker.answer(picked(0.2275, 0.4824, 0.8353));

    EXPECT_FALSE(engine->isPicking());
    EXPECT_EQ(copied, std::vector<std::string> { "#3A7BD5" });
    EXPECT_EQ(shown(), (std::vector<std::string> { "#3A7BD5", "#30A46C" }));
    EXPECT_EQ(stored(), shown());
}

TEST_F(BarColoursTest, AClickDuringAPickStartsNoSecondOne)
{
    start();
    engine->pick();
    engine->pick();
    EXPECT_EQ(picker.picks, 1);

    picker.answer(picked(1, 1, 1));
    engine->pick();
    EXPECT_EQ(picker.picks, 2);
}

TEST_F(BarColoursTest, ACancelledPickStoresAndCopiesNothing)
{
    start();
    engine->pick();
    picker.answer({ ColourPickAnswer::Kind::cancelled, {} });
    EXPECT_FALSE(engine->isPicking());
    EXPECT_TRUE(shown().empty());
    EXPECT_TRUE(copied.empty());
    EXPECT_EQ(beeps, 0);
}

// A beep alone says nothing of why, and many desktops play none: every click on the item that
// finds no picker says it on screen; only what could not be shown ends with a beep.
TEST_F(BarColoursTest, WithoutAPickerEveryPickFromTheItemSaysWhy)
{
    picker.unavailable = true;
    start();
    for (int click = 1; click <= 3; ++click) {
        engine->pick();
        // The picker answered within pick(), so the engine is idle again without any time passing.
        EXPECT_FALSE(engine->isPicking());
        EXPECT_EQ(sayings, click) << "click " << click;
    }
    EXPECT_EQ(beeps, 0);

    canSay = false;
    engine->pick();
    EXPECT_EQ(sayings, 4);
    EXPECT_EQ(beeps, 1) << "nothing was shown";
    // The answer ended the pick, so no time limit may be left that would still close a picker.
    advance(BarColoursEngine::answerTimeLimit + 1);
    EXPECT_EQ(picker.closed, 0);
}

TEST_F(BarColoursTest, APickerThatNeverAnswersIsClosedAtTheTimeLimit)
{
    start();
    engine->pick();
    advance(BarColoursEngine::answerTimeLimit - 0.1);
    EXPECT_TRUE(engine->isPicking());
    EXPECT_EQ(picker.closed, 0);

    // Goes from 0.1 before the limit to 0.1 after it. The pick is then over, so the next click
    // starts a new one.
    advance(0.2);
    EXPECT_FALSE(engine->isPicking());
    EXPECT_EQ(picker.closed, 1);
    EXPECT_EQ(beeps, 0);
    engine->pick();
    EXPECT_EQ(picker.picks, 2);
}

TEST_F(BarColoursTest, StoppingDuringAPickLeavesNoTimerToActOnTheEngine)
{
    start();
    engine->pick();
    // Stops the engine with its pick unanswered. A timer left behind would call close() once the
    // clock passes the limit, so a count of 0 shows it went too.
    hub->setWanted({}, {});
    advance(BarColoursEngine::answerTimeLimit + 1);
    EXPECT_EQ(picker.closed, 0);
    EXPECT_TRUE(shown().empty());
}

TEST_F(BarColoursTest, RecordingKeepsOneOfEachNewestFirstAndAtMostTwelve)
{
    start();
    for (int index = 0; index < 12; ++index) {
        // Seven characters and the closing null fill the array exactly; the indexes give #000000
        // to #00000B.
        char hex[8];
        std::snprintf(hex, sizeof hex, "#%06X", index);
        engine->record(hex, false);
    }
    // Spaces are trimmed and letters raised before the comparison, so this is the stored #00000A
    // moving to the front and not a thirteenth colour. #00000B, recorded last, becomes second.
    engine->record(" #00000a ", true);
    EXPECT_EQ(shown().size(), SharedColors::maxRecent);
    EXPECT_EQ(shown().front(), "#00000A");
    EXPECT_EQ(shown()[1], "#00000B");

    // A new colour in a full list pushes out the last, here #000000. Text that is no colour
    // changes nothing and is not copied, though a copy is asked for.
    engine->record("#abcdef", false);
    engine->record("not a colour", true);
    const auto colours = shown();
    ASSERT_EQ(colours.size(), SharedColors::maxRecent);
    EXPECT_EQ(colours.front(), "#ABCDEF");
    EXPECT_EQ(colours.back(), "#000001") << "the oldest went";
    EXPECT_EQ(copied, std::vector<std::string> { "#00000A" });
}

TEST_F(BarColoursTest, AColourAnotherAppStoresShowsHere)
{
    start();
    SharedDocument<SharedColors> other(std::string(SharedColors::documentName), SharedColors());
    other.update([](SharedColors &value) { value.remember("#E93D82"); });
    advance(0);
    EXPECT_EQ(shown(), std::vector<std::string> { "#E93D82" });
}

TEST_F(BarColoursTest, ThePanelShowsTheEmptyViewUntilThereIsAColourThenItsFoot)
{
    start();
    BarColoursPanel panel(hub, true);
    EXPECT_EQ(test::countOfType<BarPanelEmpty>(panel), 1);
    EXPECT_EQ(test::countOfType<BarPanelFoot>(panel), 0);

    engine->record("#3A7BD5", false);
    // Makes the panel take in the new colour before its parts are counted again.
    panel.reevaluate();
    EXPECT_EQ(test::countOfType<BarPanelEmpty>(panel), 0);
    EXPECT_EQ(test::countOfType<BarPanelFoot>(panel), 1);
}

// Whether the panel shows the text, in a hand-drawn panel text or a label.
bool shows(const QWidget &panel, std::string_view text)
{
    // The length is passed along because a string_view need not end in a null.
    const QString wanted = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    for (const auto *drawn : test::childrenOfType<BarPanelText>(panel))
        if (drawn->text() == wanted)
            return true;
    for (const auto *label : test::childrenOfType<BarTextLabel>(panel))
        if (label->text() == wanted)
            return true;
    return false;
}

TEST_F(BarColoursTest, APickWithoutAPickerSaysSoInThePanelUntilAPickerAnswers)
{
    picker.unavailable = true;
    start();
    engine->pick();
    EXPECT_TRUE(hub->state().colourPickUnavailable);
    {
        // Each panel lives in its own block, so every check looks at a view newly built from the
        // state as it is then.
        BarColoursPanel panel(hub, true);
        EXPECT_EQ(panel.model().pickProblem, std::string(BarColoursPanelModel::pickUnavailable));
        EXPECT_TRUE(shows(panel, BarColoursPanelModel::pickUnavailable)) << "in the empty view";
        EXPECT_FALSE(shows(panel, BarColoursPanelModel::emptyDetail)) << "its way to pick does not work here";
    }
    // Recording a colour does not clear the problem; the text only moves from the empty view to
    // the one with swatches.
    engine->record("#3A7BD5", false);
    {
        BarColoursPanel panel(hub, true);
        EXPECT_TRUE(shows(panel, BarColoursPanelModel::pickUnavailable)) << "under the swatches";
    }

    picker.unavailable = false;
    engine->pick();
    // Even a cancelled pick shows that a picker is there, so it clears the problem.
    picker.answer({ ColourPickAnswer::Kind::cancelled, {} });
    EXPECT_FALSE(hub->state().colourPickUnavailable) << "a picker answered";
    BarColoursPanel panel(hub, true);
    EXPECT_FALSE(panel.model().pickProblem);
    EXPECT_FALSE(shows(panel, BarColoursPanelModel::pickUnavailable));
}

TEST_F(BarColoursTest, ASwatchCopiesAgainOnlyInAnInteractivePanel)
{
    start();
    engine->record("#E93D82", false);
    engine->record("#3A7BD5", false);
    // The second argument says whether the panel is interactive. Without it a click copies nothing
    // and the hint stays.
    BarColoursPanel inert(hub, false);
    inert.swatchClicked("#E93D82");
    EXPECT_TRUE(copied.empty());
    EXPECT_EQ(inert.model().detail, "Click one to copy it");

    BarColoursPanel panel(hub, true);
    panel.swatchClicked("#E93D82");
    EXPECT_EQ(copied, std::vector<std::string> { "#E93D82" });
    // Copying does not reorder anything visible here beyond this: the copied colour is first, and
    // its swatch is the checked one.
    EXPECT_EQ(shown().front(), "#E93D82");
    EXPECT_EQ(panel.model().detail, "Copied #E93D82");
    EXPECT_TRUE(panel.model().swatches.front().checked);
}

TEST_F(BarColoursTest, TheOptionsPickOnlyWhileTheModuleRuns)
{
    BarColoursOptions options(hub);
    // The module is not wanted yet, so the call must end without reaching the picker.
    options.pick();
    EXPECT_EQ(picker.picks, 0);

    start();
    options.pick();
    EXPECT_EQ(picker.picks, 1);
}

// "Pick…" on the settings page, every time it finds no picker, says why on the page itself,
// without a panel popping up under the bar.
TEST_F(BarColoursTest, WithoutAPickerEveryPickFromTheOptionsSaysWhyOnThePage)
{
    picker.unavailable = true;
    start();
    BarColoursOptions options(hub);
    options.show();
    EXPECT_FALSE(options.pickProblem()->isVisible());
    for (int click = 1; click <= 2; ++click) {
        options.pick();
        EXPECT_TRUE(options.pickProblem()->isVisible()) << "click " << click;
    }
    // The page carries the message itself, so the service that explains a failed pick from the bar
    // item is not called, and nothing beeps.
    EXPECT_EQ(sayings, 0);
    EXPECT_EQ(beeps, 0);

    picker.unavailable = false;
    options.pick();
    picker.answer({ ColourPickAnswer::Kind::cancelled, {} });
    EXPECT_FALSE(options.pickProblem()->isVisible()) << "a picker answered";
}

} // namespace
} // namespace tarnwick
