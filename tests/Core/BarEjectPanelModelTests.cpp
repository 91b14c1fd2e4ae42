/*
 * Checks the panel for ejecting external drives: which control each drive gets, when ejecting all
 * is offered, and what the captions say. The state holds the drives plus sets of paths that are
 * being ejected or were refused, and make combines these with the one path awaiting confirmation.
 */
#include <TarnwickBarCore/Everyday/BarEverydayTexts.h>
#include <TarnwickBarCore/Panels/BarEjectPanelModel.h>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using Model = BarEjectPanelModel;

using Control = Model::Control;

// The mount path built here is the key used in the ejecting and refused sets. A tenth of the total
// is passed before it: 1000 gives 100, and 0 gives 0.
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
    // A path, like the entries of the two sets, and not a drive name.
    std::optional<std::string> confirming;
    std::optional<std::string> detail;
    bool ejectAll;
    std::vector<Control> controls;
};

class EjectPanelModel : public testing::TestWithParam<ModelCase>
{
};

TEST_P(EjectPanelModel, showsEachDrivesControlAndEjectAllFromTwoDrives)
{
    BarEverydayState state;
    state.drives = GetParam().drives;
    state.ejecting = GetParam().ejecting;
    state.refused = GetParam().refused;
    const auto model = Model::make(state, GetParam().confirming, "en_US");
    EXPECT_EQ(model.detail, GetParam().detail);
    EXPECT_EQ(model.showsEjectAll, GetParam().ejectAll);
    std::vector<Control> controls;
    for (const auto &line : model.lines)
        controls.push_back(line.control);
    EXPECT_EQ(controls, GetParam().controls);
}

// Ejecting outranks the rest: a drive that is also refused and confirming shows the spinner.
// Confirmation applies to the drive it names and needs a refusal, so confirming B while A was
// refused leaves A on force eject and B on plain eject. The count and eject all appear from two
// drives on.
INSTANTIATE_TEST_SUITE_P(States, EjectPanelModel,
    testing::Values(ModelCase { "none", {}, {}, {}, {}, std::nullopt, false, {} },
        ModelCase { "one", { drive("A") }, {}, {}, {}, std::nullopt, false, { Control::eject } },
        ModelCase { "three", { drive("A"), drive("B"), drive("C") }, { "/media/me/B" }, {}, {},
            "3 drives", true, { Control::eject, Control::spinner, Control::eject } },
        ModelCase { "refusedWhileEjecting", { drive("A") }, { "/media/me/A" }, { "/media/me/A" },
            "/media/me/A", std::nullopt, false, { Control::spinner } },
        ModelCase { "refused", { drive("A"), drive("B") }, {}, { "/media/me/A" }, "/media/me/B",
            "2 drives", true, { Control::forceEject, Control::eject } },
        ModelCase { "confirming", { drive("A") }, {}, { "/media/me/A" }, "/media/me/A",
            std::nullopt, false, { Control::confirmForceEject } }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(EjectPanelModel, captionsGiveTheSpaceOrTheRefusal)
{
    BarEverydayState state;
    // The second drive has a total of 0, so there is no space to describe and its caption stays
    // empty.
    state.drives = { drive("A"), drive("Empty", 0) };
    state.refused = { "/media/me/A" };
    // The refused drive is also being ejected, and its line must keep the refusal and its caption
    // all the same.
    state.ejecting = { "/media/me/A" };
    const auto model = Model::make(state, std::nullopt, "en_US");
    EXPECT_TRUE(model.lines[0].refused);
    EXPECT_EQ(model.lines[0].caption, "In use by an app");
    EXPECT_EQ(model.lines[1].caption, "");
    EXPECT_EQ(model.lines[1].help, "Eject Empty");

    // Clearing the refusal brings back the space text, although the drive is still in the ejecting
    // set.
    state.refused.clear();
    EXPECT_EQ(Model::make(state, std::nullopt, "en_US").lines[0].caption,
        BarEjectText::driveText(state.drives[0], "en_US"));
}

} // namespace
} // namespace tarnwick
