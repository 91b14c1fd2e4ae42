/*
 * Tests which view stands for glass and what it asks of the compositor, through a fake blur
 * service installed for each test. While blur is offered, SystemGlass makes an AdaptiveGlassView;
 * otherwise it makes a GlassEffectView that masks itself. The views count their changes, which
 * lets the tests see that a repeated update does nothing. The last test follows the blur requests
 * as the offer comes, the glass moves and the offer goes.
 */
#include <TarnwickKit/Interface/SystemGlass.h>

#include <gtest/gtest.h>

#include <QWidget>

#include <memory>
#include <vector>

namespace tarnwick {
namespace {

// The compositor as the glass sees it: offering blur or not, and the requests each window made.
class FakeWindowBlur final : public WindowBlurService
{
public:
    bool isOffered() const override { return offered; }
    Subscription subscribeToChanges(std::function<void()> changed) override { return changes.subscribe(std::move(changed)); }
    void setBlurBehind(QWidget &, const std::vector<QRect> &rectangles) override { requests.push_back(rectangles); }

    // The flag is set before the signal goes out, so a listener that calls isOffered() in response
    // sees the new value.
    void setOffered(bool now)
    {
        offered = now;
        changes.emit();
    }

    bool offered = false;
    Signal<> changes;
    // One entry for each call, in order. The window is not recorded, so the entries can be told
    // apart only while a single window asks.
    std::vector<std::vector<QRect>> requests;
};

class SystemGlassTest : public testing::Test
{
protected:
    // The service is installed by pointer to a member of the fixture, so TearDown must take it out
    // before the fixture goes.
    void SetUp() override { WindowBlurService::install(&blur); }
    void TearDown() override
    {
        WindowBlurService::install(nullptr);
        KitAppearance::setApplication(KitAppearance::light());
    }

    FakeWindowBlur blur;
};

TEST_F(SystemGlassTest, WithBlurOfferedTheClearGlassDimsOnlyWhileDark)
{
    blur.offered = true;
    QWidget window;
    const SystemGlass glass { 18, GlassClarity::clear };
    // The view has two owners, its parent window and this pointer. Declared after the window, the
    // pointer deletes the view first, and the view then leaves its parent's list, so it is not
    // deleted twice.
    std::unique_ptr<QWidget> view(glass.make(&window));
    auto *adaptive = dynamic_cast<AdaptiveGlassView *>(view.get());
    ASSERT_NE(adaptive, nullptr);
    EXPECT_FALSE(adaptive->dimsInDarkMode()) << "as made";

    KitAppearance::force(window, KitAppearance::dark());
    glass.update(*adaptive);
    EXPECT_EQ(adaptive->cornerRadius(), 18);
    EXPECT_EQ(adaptive->style(), GlassClarity::clear);
    ASSERT_TRUE(adaptive->tint());
    EXPECT_NEAR(adaptive->tint()->redF(), 0.04, 0.005);
    EXPECT_NEAR(adaptive->tint()->alphaF(), 0.42, 0.005);

    KitAppearance::force(window, KitAppearance::light());
    // Called by hand, as the tint is derived from the window's appearance at the time of the call.
    adaptive->applyDimming();
    EXPECT_FALSE(adaptive->tint()) << "light removes the tint";

    const int changes = adaptive->tintChanges();
    glass.update(*adaptive);
    EXPECT_EQ(adaptive->tintChanges(), changes) << "unchanged values set nothing";

    KitAppearance::force(window, KitAppearance::dark());
    SystemGlass { 18, GlassClarity::regular }.update(*adaptive);
    EXPECT_FALSE(adaptive->tint()) << "regular glass never dims";
}

TEST_F(SystemGlassTest, WithoutBlurTheStandInIsRoundedOnceAndThenLeftAlone)
{
    const SystemGlass glass { 18, GlassClarity::regular };
    std::unique_ptr<QWidget> view(glass.make());
    auto *effect = dynamic_cast<GlassEffectView *>(view.get());
    ASSERT_NE(effect, nullptr);
    view->resize(200, 100);
    glass.update(*effect);
    EXPECT_TRUE(effect->masksToBounds());
    EXPECT_EQ(effect->cornerRadius(), 18);
    EXPECT_EQ(effect->maskChanges(), 1);
    glass.update(*effect);
    EXPECT_EQ(effect->maskChanges(), 1) << "already rounded and masked";
}

TEST_F(SystemGlassTest, AWindowAsksForBlurBehindItsGlassExactlyWhileOffered)
{
    QWidget window;
    window.resize(300, 200);
    auto *glass = new AdaptiveGlassView(&window);
    glass->setCornerRadius(10);
    glass->setGeometry(20, 30, 100, 60);
    window.show();
    EXPECT_FALSE(WindowBlur::of(window).isBlurred());
    EXPECT_TRUE(blur.requests.empty());

    blur.setOffered(true);
    ASSERT_EQ(blur.requests.size(), 1u);
    // The glass is 100 x 60 at (20, 30) with corners of 10, and two overlapping rectangles cover
    // it without the corners. The first keeps the full height and loses 10 at the left and right;
    // the second keeps the full width and loses 10 at the top and bottom.
    EXPECT_EQ(blur.requests.back(), (std::vector<QRect> { QRect(30, 30, 80, 60), QRect(20, 40, 100, 40) }));
    glass->move(25, 30);
    EXPECT_EQ(blur.requests.back(), (std::vector<QRect> { QRect(35, 30, 80, 60), QRect(25, 40, 100, 40) }));

    blur.setOffered(false);
    // An empty list is itself a request, the one that takes the blur away.
    EXPECT_TRUE(blur.requests.back().empty()) << "withdrawn with the compositor";
    const auto count = blur.requests.size();
    glass->move(20, 30);
    EXPECT_EQ(blur.requests.size(), count) << "nothing asked while not offered";
}

} // namespace
} // namespace tarnwick
