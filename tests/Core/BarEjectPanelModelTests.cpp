#include <TarnwickBarCore/Everyday/BarEverydayTexts.h>
#include <TarnwickBarCore/Panels/BarEjectPanelModel.h>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using Model = BarEjectPanelModel;

using Control = Model::Control;

ExternalDrive drive(const std::string &name, std::int64_t total = 1000)
{
    return ExternalDrive("/media/me/" + name, name, total / 10, total);
}

struct ModelCase
{
    const char *name;
    std::vector<ExternalDrive> drives;
    std::set<std::string> ejecting;
    std::set<std::string> refused;
    std::optional<std::string> confirming;
    std::optional<std::string> detail;
    bool ejectAll;
    std::vector<Control> controls;
};

class EjectPanelModel : public testing::TestWithParam<ModelCase>
{
};

TEST(EjectPanelModel, captionsGiveTheSpaceOrTheRefusal)
{
    BarEverydayState state;
    state.drives = { drive("A"), drive("Empty", 0) };
    state.refused = { "/media/me/A" };
    state.ejecting = { "/media/me/A" };
    const auto model = Model::make(state, std::nullopt, "en_US");
    EXPECT_TRUE(model.lines[0].refused);
    EXPECT_EQ(model.lines[0].caption, "In use by an app");
    EXPECT_EQ(model.lines[1].caption, "");
    EXPECT_EQ(model.lines[1].help, "Eject Empty");

    state.refused.clear();
    EXPECT_EQ(Model::make(state, std::nullopt, "en_US").lines[0].caption,
        BarEjectText::driveText(state.drives[0], "en_US"));
}

} // namespace
} // namespace tarnwick
