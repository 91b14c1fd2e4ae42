/*
 * Pins the rules of the accessory battery values: how parts are ordered and clamped, which part
 * stands for a device, how a kind is recognised, and which symbols and words belong to kinds and
 * roles. Devices are built directly from parts, without any system read. Two parameterised suites
 * hold the tables for the headline part and for recognition, and the remaining tests check the
 * ordering and the lookups in both directions. The role order left, right, case, main is shared by
 * the sorted parts and the raw values.
 */
#include <TarnwickKit/System/AccessoryBattery.h>

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

using Kind = AccessoryBatteryKind;
using Part = AccessoryBattery::Part;
using Role = Part::Role;

// Parts may be passed in any order, since the device sorts them when it is built. Tests must
// therefore read the order from the device and not from their own argument.
AccessoryBattery deviceWith(std::vector<Part> parts, Kind kind = Kind::earbuds)
{
    return AccessoryBattery("id", "Device", kind, std::move(parts));
}

std::vector<Role> rolesOf(const std::vector<Part> &parts)
{
    std::vector<Role> roles;
    for (const auto &part : parts)
        roles.push_back(part.role);
    return roles;
}

TEST(AccessoryBatteryModel, PartsAreOrderedByRoleStably)
{
    // The two right parts show that the sort is stable: after the left part at index 0, the 20
    // given first stays at index 1 and the 50 at index 2.
    const auto device = deviceWith({ Part(Role::main, 10, false), Part(Role::right, 20, false),
        Part(Role::chargingCase, 30, false), Part(Role::left, 40, false),
        Part(Role::right, 50, true) });
    EXPECT_EQ(rolesOf(device.parts),
        (std::vector<Role> {
            Role::left, Role::right, Role::right, Role::chargingCase, Role::main }));
    EXPECT_EQ(device.parts[1].percent, 20);
    EXPECT_EQ(device.parts[2].percent, 50);
}

TEST(AccessoryBatteryModel, PartPercentIsClamped)
{
    // The part itself limits its percentage to 0 to 100 when it is made, so code that reads a part
    // needs no range check of its own.
    EXPECT_EQ(Part(Role::main, -5, false).percent, 0);
    EXPECT_EQ(Part(Role::main, 140, false).percent, 100);
    EXPECT_EQ(Part(Role::main, 73, false).percent, 73);
}

struct HeadlineCase
{
    const char *name;
    std::vector<Part> parts;
    // Compared as a whole part, so role, percentage and the third flag must all match. It is empty
    // for a device without parts.
    std::optional<Part> expected;
};

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the same
// namespace as the row type. Without it a failing row would be printed as raw bytes.
void PrintTo(const HeadlineCase &row, std::ostream *os)
{
    *os << row.name;
}

class AccessoryBatteryHeadline : public testing::TestWithParam<HeadlineCase>
{
};

TEST_P(AccessoryBatteryHeadline, StandsForTheDevice)
{
    EXPECT_EQ(deviceWith(GetParam().parts).headlinePart(), GetParam().expected);
}

// The role decides before the level: a bud at 90 beats a case at 5, and a main part at 80 beats a
// case at 10. Between two buds the lower one wins, 35 over 60. At 40 each the left one wins
// although the row lists the right one first. The row names become test names, so they must be
// unique and hold no spaces.
INSTANTIATE_TEST_SUITE_P(Cases, AccessoryBatteryHeadline,
    testing::Values(HeadlineCase { "equalBudsTakeTheLeft",
                        { Part(Role::right, 40, true), Part(Role::left, 40, false) },
                        Part(Role::left, 40, false) },
        HeadlineCase { "theLowerBud", { Part(Role::left, 60, false), Part(Role::right, 35, false) },
            Part(Role::right, 35, false) },
        HeadlineCase { "budsBeatTheCase",
            { Part(Role::chargingCase, 5, false), Part(Role::right, 90, false) },
            Part(Role::right, 90, false) },
        HeadlineCase { "onlyACase", { Part(Role::chargingCase, 70, false) },
            Part(Role::chargingCase, 70, false) },
        HeadlineCase { "mainBeatsTheCase",
            { Part(Role::chargingCase, 10, false), Part(Role::main, 80, false) },
            Part(Role::main, 80, false) },
        HeadlineCase { "noParts", {}, std::nullopt }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(AccessoryBatteryModel, BudsAndCase)
{
    const auto pair = deviceWith({ Part(Role::chargingCase, 70, true), Part(Role::right, 50, false),
        Part(Role::left, 55, false) });
    // The buds come back in role order, although the right one was passed first.
    EXPECT_EQ(rolesOf(pair.budParts()), (std::vector<Role> { Role::left, Role::right }));
    EXPECT_EQ(pair.casePart(), Part(Role::chargingCase, 70, true));
    const auto mouse = deviceWith({ Part(Role::main, 50, false) }, Kind::mouse);
    // A device without buds or a case answers with nothing and with an empty list, so callers must
    // handle both.
    EXPECT_EQ(mouse.casePart(), std::nullopt);
    EXPECT_TRUE(mouse.budParts().empty());
    EXPECT_EQ(mouse.symbolName(), "computermouse");
}

struct KindCase
{
    const char *name;
    std::optional<std::string> category;
    bool hasBuds;
    Kind expected;
};

void PrintTo(const KindCase &row, std::ostream *os)
{
    *os << row.name << " / " << row.category.value_or("no category")
        << (row.hasBuds ? " / buds" : "");
}

class AccessoryBatteryKindRecognition : public testing::TestWithParam<KindCase>
{
};

TEST_P(AccessoryBatteryKindRecognition, FromNameCategoryAndBuds)
{
    const auto &row = GetParam();
    // The view borrows the characters of the test parameter, which outlives the call.
    const auto category
        = row.category ? std::optional<std::string_view>(*row.category) : std::nullopt;
    EXPECT_EQ(AccessoryBatteryKinds::recognise(row.name, category, row.hasBuds), row.expected)
        << row.name << " / " << row.category.value_or("(none)") << " / " << row.hasBuds;
}

// The name is tried before the category, so "AirPods Pro" stays airpodsPro under "Headphones".
// Case is ignored, and the order of the name checks matters: "Trackpad Mouse" is a mouse. A
// category helps when the name tells nothing, as with "Pointer" and "Mouse". Having buds turns
// headphones or an unknown device into earbuds, as the two "Powerbeats Pro" rows show. In "MAGİC
// MOUSE" the dotted capital does not match a plain i, so only the mouse part is recognised. Tests
// are named by index because device names repeat and hold spaces.
INSTANTIATE_TEST_SUITE_P(Cases, AccessoryBatteryKindRecognition,
    testing::Values(KindCase { "AirPods Pro", "Headphones", true, Kind::airpodsPro },
        KindCase { "Office AirPods Pro", std::nullopt, false, Kind::airpodsPro },
        KindCase { "AirPods Max", std::nullopt, false, Kind::airpodsMax },
        KindCase { "AIRPODS", std::nullopt, true, Kind::airpods },
        KindCase { "Magic Mouse", std::nullopt, false, Kind::magicMouse },
        KindCase { "Magic Keyboard with Touch ID", std::nullopt, false, Kind::magicKeyboard },
        KindCase { "Magic Trackpad", std::nullopt, false, Kind::magicTrackpad },
        KindCase { "MX Master Mouse", std::nullopt, false, Kind::mouse },
        KindCase { "Travel Keys", "Keyboard", false, Kind::keyboard },
        KindCase { "Trackpad Mouse", std::nullopt, false, Kind::mouse },
        KindCase { "Big Trackpad", std::nullopt, false, Kind::magicTrackpad },
        KindCase { "Xbox Wireless Controller", std::nullopt, false, Kind::gameController },
        KindCase { "8BitDo Gamepad", std::nullopt, false, Kind::gameController },
        KindCase { "Beats Studio Buds", std::nullopt, false, Kind::earbuds },
        KindCase { "Powerbeats Pro", std::nullopt, true, Kind::earbuds },
        KindCase { "Powerbeats Pro", std::nullopt, false, Kind::headphones },
        KindCase { "Studio Headphones", std::nullopt, false, Kind::headphones },
        KindCase { "Kitchen HomePod", std::nullopt, false, Kind::speaker },
        KindCase { "Boom Speaker", std::nullopt, false, Kind::speaker },
        KindCase { "WH-1000XM4", "Headset", false, Kind::headphones },
        KindCase { "WH-1000XM4", "headphones", true, Kind::earbuds },
        KindCase { "Pointer", "Mouse", false, Kind::mouse },
        KindCase { "Pad", "Trackpad", false, Kind::magicTrackpad },
        KindCase { "Joy", "Game Controller", false, Kind::gameController },
        KindCase { "Joy", "GameController", false, Kind::gameController },
        KindCase { "Box", "Speaker", false, Kind::speaker },
        KindCase { "Thing", std::nullopt, false, Kind::other },
        KindCase { "Thing", std::nullopt, true, Kind::earbuds },
        KindCase { "Thing", "Watch", false, Kind::other },
        KindCase { "MAGİC MOUSE", std::nullopt, false, Kind::mouse }),
    [](const auto &info) { return "row" + std::to_string(info.index); });

TEST(AccessoryBatteryModel, KindRawValues)
{
    ASSERT_EQ(AccessoryBatteryKinds::all().size(), 13u);
    EXPECT_EQ(AccessoryBatteryKinds::all().front(), Kind::airpods);
    EXPECT_EQ(AccessoryBatteryKinds::all().back(), Kind::other);
    // Each listed kind must survive the way to its raw name and back, so a new kind needs both
    // directions as well as a place in the list.
    for (const Kind kind : AccessoryBatteryKinds::all())
        EXPECT_EQ(AccessoryBatteryKinds::fromString(AccessoryBatteryKinds::toString(kind)), kind);
    EXPECT_EQ(AccessoryBatteryKinds::fromString("airpodsPro"), Kind::airpodsPro);
    // Raw names are matched exactly, unlike device names: "AirPods" fails here, while recognition
    // accepts "AIRPODS".
    EXPECT_EQ(AccessoryBatteryKinds::fromString("AirPods"), std::nullopt);
    EXPECT_EQ(AccessoryBatteryKinds::fromString(""), std::nullopt);
}

TEST(AccessoryBatteryModel, RolesAndTheirLabels)
{
    EXPECT_EQ(AccessoryBatteryRoles::all(),
        (std::vector<Role> { Role::left, Role::right, Role::chargingCase, Role::main }));
    // Raw values run from 0 to 3 in role order, so 2 is the case, while 4 and -1 lie just outside
    // and give nothing.
    EXPECT_EQ(AccessoryBatteryRoles::fromRawValue(2), Role::chargingCase);
    EXPECT_EQ(AccessoryBatteryRoles::fromRawValue(4), std::nullopt);
    EXPECT_EQ(AccessoryBatteryRoles::fromRawValue(-1), std::nullopt);
    EXPECT_EQ(AccessoryBatteryRoles::label(Role::left), "Left");
    EXPECT_EQ(AccessoryBatteryRoles::label(Role::right), "Right");
    EXPECT_EQ(AccessoryBatteryRoles::label(Role::chargingCase), "Case");
    // The main part has no label, so a caller must cope with a missing one.
    EXPECT_EQ(AccessoryBatteryRoles::label(Role::main), std::nullopt);
    EXPECT_LT(Role::right, Role::chargingCase);
}

TEST(AccessoryBatteryModel, SymbolAndGenericNamesOfEachKind)
{
    // Holds one row for each of the 13 kinds. The loop walks these rows and not the list of all
    // kinds, so a new kind is not covered until a row is added. Several kinds share a generic
    // name, and both keyboards also share a symbol, so neither text identifies a kind.
    const std::vector<std::tuple<Kind, const char *, const char *>> rows = {
        { Kind::airpods, "airpods", "Earbuds" },
        { Kind::airpodsPro, "airpodspro", "Earbuds" },
        { Kind::airpodsMax, "airpodsmax", "Headphones" },
        { Kind::earbuds, "earbuds", "Earbuds" },
        { Kind::headphones, "headphones", "Headphones" },
        { Kind::magicMouse, "magicmouse", "Mouse" },
        { Kind::mouse, "computermouse", "Mouse" },
        { Kind::magicKeyboard, "keyboard", "Keyboard" },
        { Kind::keyboard, "keyboard", "Keyboard" },
        { Kind::magicTrackpad, "rectangle.and.hand.point.up.left", "Trackpad" },
        { Kind::gameController, "gamecontroller", "Controller" },
        { Kind::speaker, "hifispeaker", "Speaker" },
        { Kind::other, "dot.radiowaves.left.and.right", "Accessory" },
    };
    for (const auto &[kind, symbol, generic] : rows) {
        EXPECT_EQ(AccessoryBatteryKinds::symbolName(kind), symbol);
        EXPECT_EQ(AccessoryBatteryKinds::genericName(kind), generic);
    }
}

TEST(AccessoryBatteryModel, SymbolOfEachPart)
{
    using AccessoryBatteryKinds::symbolName;
    // Only the two in-ear AirPods kinds have symbols of their own for left and right. Other kinds
    // fall back to the symbol of the whole device, as earbuds and airpodsMax show for the left
    // part. A case without its own symbol takes the general earbuds case, even for a keyboard.
    const std::vector<std::tuple<Kind, Role, const char *>> rows = {
        { Kind::airpods, Role::left, "airpod.left" },
        { Kind::airpods, Role::right, "airpod.right" },
        { Kind::airpods, Role::chargingCase, "airpods.chargingcase" },
        { Kind::airpods, Role::main, "airpods" },
        { Kind::airpodsPro, Role::left, "airpodpro.left" },
        { Kind::airpodsPro, Role::right, "airpodpro.right" },
        { Kind::airpodsPro, Role::chargingCase, "airpodspro.chargingcase.wireless" },
        { Kind::airpodsPro, Role::main, "airpodspro" },
        { Kind::earbuds, Role::chargingCase, "earbuds.case" },
        { Kind::earbuds, Role::left, "earbuds" },
        { Kind::airpodsMax, Role::left, "airpodsmax" },
        { Kind::mouse, Role::main, "computermouse" },
        { Kind::keyboard, Role::chargingCase, "earbuds.case" },
    };
    for (const auto &[kind, role, symbol] : rows)
        EXPECT_EQ(symbolName(kind, role), symbol)
            << AccessoryBatteryKinds::toString(kind) << " " << static_cast<int>(role);
}

} // namespace
