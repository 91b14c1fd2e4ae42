/*
 * Checks that status items are redrawn when the desktop's contrast changes, and that switching
 * between light and dark alone sends no contrast change. The fixture starts a menu bar on virtual
 * time, and the first test compares each button's bitmap with a fresh render of the same content.
 * Both tests drive the one shared DesktopAppearance, so the fixture forces its state before the
 * bar is made and releases it afterwards.
 */
#include <TarnwickBar/Bar/BarMenuBar.h>
#include <TarnwickBar/App/DesktopAppearance.h>

#include <Support/VirtualTime.h>

#include <gtest/gtest.h>

#include <memory>

namespace tarnwick {
namespace {

// The bar's items wired as the program wires them: the status items read the desktop
// appearance's contrast, and its changes reach the menu bar through `subscribeToContrast`.
class BarStatusItemContrastTest : public test::VirtualTimeTest
{
protected:
    void SetUp() override
    {
        // Forced before the menu bar exists, so its first drawing is at normal contrast whatever
        // the machine running the test is set to.
        DesktopAppearance::shared().force(BarAppearanceState::light());
        strip.setGeometry(0, 0, 800, BarStrip::itemHeight);
        registry->update([](BarSettings &settings) { settings.welcomeFinished = true; });
        BarMenuBar::Services services;
        services.registry = registry;
        services.itemContext = [this] {
            BarItemComposer::Context context;
            context.now = clock().now();
            return context;
        };
        services.contrastChanged = [](std::function<void()> changed) {
            return DesktopAppearance::shared().subscribeToContrast(std::move(changed));
        };
        services.uptime = [this] { return clock().now().secondsSince1970; };
        services.defaults = &defaults;
        services.strip = &strip;
        menuBar = BarMenuBar::make(std::move(services));
        menuBar->start();
        advance(0);
    }

    // The appearance is shared by the whole process; a state left forced here would carry over
    // into later tests.
    void TearDown() override { DesktopAppearance::shared().force(std::nullopt); }

    // Whether every item shows the pixels its content renders to with that contrast.
    bool itemsDrawn(bool increaseContrast) const
    {
        // With no items the loop finds no mismatch and the answer is true, so the test first
        // asserts that the list is not empty.
        for (const auto &item : menuBar->statusItems()) {
            const auto &content = item->painter().content;
            if (!content)
                return false;
            const BarItemPicture expected = BarItemPicture::render(*content, increaseContrast, menuBar->scale());
            if (item->button()->image().bitmap != expected.image.bitmap)
                return false;
        }
        return true;
    }

    // Whether some item looks different under increased contrast, so the check can fail.
    bool contrastChangesSomeItem() const
    {
        for (const auto &item : menuBar->statusItems()) {
            const auto &content = *item->painter().content;
            if (BarItemPicture::render(content, true, menuBar->scale()).image.bitmap
                != BarItemPicture::render(content, false, menuBar->scale()).image.bitmap)
                return true;
        }
        return false;
    }

    std::shared_ptr<BarModuleRegistry> registry = BarModuleRegistry::create(
        std::make_shared<BarMemoryStore>(), BarModuleAvailability::all());
    UserDefaults defaults;
    BarStrip strip;
    // Declared after the strip and the defaults it was given pointers to, so the fixture lets go
    // of the menu bar before those two are destroyed.
    std::shared_ptr<BarMenuBar> menuBar;
};

TEST_F(BarStatusItemContrastTest, ItemsFollowTheDesktopsIncreasedContrastBothWays)
{
    ASSERT_FALSE(menuBar->statusItems().empty());
    ASSERT_TRUE(contrastChangesSomeItem());
    EXPECT_TRUE(itemsDrawn(false));

    DesktopAppearance::shared().force(BarAppearanceState::contrastLight());
    advance(0);
    EXPECT_TRUE(itemsDrawn(true)) << "high contrast redraws every item in its increased-contrast colours";

    DesktopAppearance::shared().force(BarAppearanceState::light());
    advance(0);
    EXPECT_TRUE(itemsDrawn(false)) << "turning it off redraws the normal look";
}

TEST_F(BarStatusItemContrastTest, LightAndDarkAloneRenderNothingAnew)
{
    int changes = 0;
    // Declared after the counter, so the subscription is destroyed while the integer its callback
    // refers to still exists.
    const Subscription counted = DesktopAppearance::shared().subscribeToContrast([&changes] { ++changes; });
    DesktopAppearance::shared().force(BarAppearanceState::dark());
    EXPECT_EQ(changes, 0);
    // The count moves when contrast flips, not when the colour scheme does: light to dark leaves
    // 0, dark to high-contrast dark gives 1, high-contrast dark to high-contrast light stays at 1,
    // and going back to plain light gives 2.
    DesktopAppearance::shared().force(BarAppearanceState::contrastDark());
    EXPECT_EQ(changes, 1);
    DesktopAppearance::shared().force(BarAppearanceState::contrastLight());
    EXPECT_EQ(changes, 1);
    DesktopAppearance::shared().force(BarAppearanceState::light());
    EXPECT_EQ(changes, 2);
}

} // namespace
} // namespace tarnwick
