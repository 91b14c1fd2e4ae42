/*
 * Checks the translations between keyboard input on Wayland and Qt: the modifiers in effect,
 * single keysyms, and the number the layer shell is sent for each keyboard mode. The modifier
 * tests compile a real US keymap with xkbcommon, set its state from masks as a compositor's
 * message would, and ask BarWaylandKeys::modifiers for the result. The other tests need no keymap
 * and mostly walk plain tables.
 */
#include <TarnwickBar/Bar/BarLayerShellStrip.h>
#include <TarnwickBar/Bar/BarWaylandKeys.h>

#include <gtest/gtest.h>

#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

// The seat's state as a compositor sends it: the modifiers held, latched and locked, by name.
class BarWaylandKeyState : public testing::Test
{
protected:
    void SetUp() override
    {
        // Context, keymap and state are built in this order because each is made from the one
        // before. A null context gives a null keymap, so both failures end in the same skip.
        m_context.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
        const xkb_rule_names names { nullptr, "pc105", "us", nullptr, nullptr };
        m_keymap.reset(m_context ? xkb_keymap_new_from_names(m_context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS)
                                 : nullptr);
        // The skip returns from SetUp with m_state still null, and GoogleTest then does not run
        // the test's body.
        if (!m_keymap)
            GTEST_SKIP() << "no keyboard layouts (xkb-data) to build a keymap from";
        m_state.reset(xkb_state_new(m_keymap.get()));
    }

    // Turns names into the bit mask xkbcommon works with, one bit per modifier index: with Shift
    // at index 0 and Control at 2, the two give 1 | 4 = 5. Each name must be one the keymap knows,
    // as an unknown one yields XKB_MOD_INVALID, which is no bit position.
    xkb_mod_mask_t mask(const std::vector<std::string> &modifiers) const
    {
        xkb_mod_mask_t mask = 0;
        for (const auto &name : modifiers)
            mask |= 1u << xkb_keymap_mod_get_index(m_keymap.get(), name.c_str());
        return mask;
    }

    Qt::KeyboardModifiers modifiersFor(const std::vector<std::string> &depressed,
        const std::vector<std::string> &latched = {}, const std::vector<std::string> &locked = {})
    {
        // Replaces all three sets at once, so nothing held in an earlier call carries over into
        // the next. The three zeros are the layouts held, latched and locked, which stay at the
        // first.
        xkb_state_update_mask(m_state.get(), mask(depressed), mask(latched), mask(locked), 0, 0, 0);
        return BarWaylandKeys::modifiers(m_state.get());
    }

private:
    // One deleter with an overload for each type, so the three pointers below can share it.
    struct Unref
    {
        void operator()(xkb_context *context) const { xkb_context_unref(context); }
        void operator()(xkb_keymap *keymap) const { xkb_keymap_unref(keymap); }
        void operator()(xkb_state *state) const { xkb_state_unref(state); }
    };
    std::unique_ptr<xkb_context, Unref> m_context;
    std::unique_ptr<xkb_keymap, Unref> m_keymap;
    std::unique_ptr<xkb_state, Unref> m_state;
};

TEST_F(BarWaylandKeyState, NamesTheModifiersInEffectAsQtDoes)
{
    EXPECT_EQ(modifiersFor({}), Qt::NoModifier);
    EXPECT_EQ(modifiersFor({ XKB_MOD_NAME_CTRL }), Qt::ControlModifier);
    EXPECT_EQ(modifiersFor({ XKB_MOD_NAME_ALT }), Qt::AltModifier);
    EXPECT_EQ(modifiersFor({ XKB_MOD_NAME_LOGO }), Qt::MetaModifier);
    EXPECT_EQ(modifiersFor({ XKB_MOD_NAME_CTRL, XKB_MOD_NAME_SHIFT }), Qt::ControlModifier | Qt::ShiftModifier);
    // A latched Shift (sticky keys) counts until the next key; Caps Lock is no Shift.
    EXPECT_EQ(modifiersFor({}, { XKB_MOD_NAME_SHIFT }), Qt::ShiftModifier);
    EXPECT_EQ(modifiersFor({ XKB_MOD_NAME_ALT }, {}, { XKB_MOD_NAME_CAPS }), Qt::AltModifier);
    // Num Lock, on at most desks, is no modifier of a gesture.
    EXPECT_EQ(modifiersFor({ XKB_MOD_NAME_CTRL }, {}, { XKB_MOD_NAME_NUM }), Qt::ControlModifier);
}

TEST(BarWaylandKeys, AnswersNoModifiersWithoutAKeymap)
{
    // A null state has to be answered like one with nothing held.
    EXPECT_EQ(BarWaylandKeys::modifiers(nullptr), Qt::NoModifier);
}

TEST(BarWaylandKeys, GivesEachKeysymItsQtKey)
{
    // Letters come out as Qt's upper-case key whatever the keysym's case, since Shift is reported
    // among the modifiers: a and A are both Key_A, and the small Cyrillic letter gives 0x416, the
    // code point of its capital. The keypad's Enter stays apart from Return, and ISO_Left_Tab,
    // which Shift with Tab produces, is Qt's Backtab. Keysyms that stand for no key give
    // Key_unknown.
    const struct
    {
        uint32_t keysym;
        int key;
    } cases[] = {
        { XKB_KEY_a, Qt::Key_A },
        { XKB_KEY_A, Qt::Key_A },
        { XKB_KEY_q, Qt::Key_Q },
        { XKB_KEY_7, Qt::Key_7 },
        { XKB_KEY_exclam, Qt::Key_Exclam },
        { XKB_KEY_space, Qt::Key_Space },
        { XKB_KEY_Cyrillic_zhe, 0x416 },
        { XKB_KEY_Escape, Qt::Key_Escape },
        { XKB_KEY_Return, Qt::Key_Return },
        { XKB_KEY_KP_Enter, Qt::Key_Enter },
        { XKB_KEY_BackSpace, Qt::Key_Backspace },
        { XKB_KEY_Tab, Qt::Key_Tab },
        { XKB_KEY_ISO_Left_Tab, Qt::Key_Backtab },
        { XKB_KEY_Delete, Qt::Key_Delete },
        { XKB_KEY_Left, Qt::Key_Left },
        { XKB_KEY_Next, Qt::Key_PageDown },
        { XKB_KEY_F1, Qt::Key_F1 },
        { XKB_KEY_F12, Qt::Key_F12 },
        { XKB_KEY_Control_L, Qt::Key_Control },
        { XKB_KEY_Super_R, Qt::Key_Meta },
        { XKB_KEY_VoidSymbol, Qt::Key_unknown },
        { XKB_KEY_NoSymbol, Qt::Key_unknown },
    };
    for (const auto &entry : cases)
        EXPECT_EQ(BarWaylandKeys::qtKey(entry.keysym), entry.key) << std::hex << entry.keysym;
}

// The layer shell numbers its keyboard modes none 0, exclusive 1, on demand 2: a mode sent as
// another's number grabs the keyboard unasked, or never takes it.
TEST(BarLayerShellKeyboard, eachModeIsSentAsTheProtocolsNumberForIt)
{
    using Interactivity = BarLayerShellStrip::Interactivity;
    // The numbers are written out rather than taken from the enumeration, so reordering its cases
    // cannot change what is expected here.
    const struct
    {
        Interactivity mode;
        uint32_t value;
    } cases[] = {
        { Interactivity::none, 0 },
        { Interactivity::exclusive, 1 },
        { Interactivity::onDemand, 2 },
    };
    for (const auto &entry : cases)
        EXPECT_EQ(BarLayerShellStrip::protocolValue(entry.mode), entry.value) << static_cast<int>(entry.mode);
}

} // namespace
} // namespace tarnwick
