/*
 * Checks the keyboard and controller tables: the ordered list of key slots with their virtual-key
 * codes, the lookups by name, by virtual key and by USB usage, the controller buttons' bits and
 * d-pad entries, how pad_axis combines a d-pad pair with a stick value, and that docs/input.md
 * lists the same keys in the same order.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "platform/keys.h"

using namespace zv;

// The key slots scripts read are exactly these virtual-key codes.
TEST(Keys, TheKeyboardKeysAreTheSlotList)
{
    std::vector<int> want;
    // Each pair is an inclusive range of codes, expanded in order; the vector comparison checks
    // order as well as membership.
    for (auto [first, last] : std::initializer_list<std::pair<int, int>>{
             {8, 9}, {13, 13}, {16, 19}, {27, 27}, {32, 40}, {44, 57}, {65, 90}, {96, 135}, {144, 145},
             {160, 165}, {186, 192}, {219, 222}, {226, 226}})
        for (int vk = first; vk <= last; ++vk)
            want.push_back(vk);
    std::vector<int> got;
    for (const KeyInfo& k : keyboard_keys())
        got.push_back(k.virtual_key);
    EXPECT_EQ(got, want);
}

TEST(Keys, NamesAndUsagesAreUniqueAndFindTheirKey)
{
    std::set<std::string> names;
    std::set<int> usages;
    for (const KeyInfo& k : keyboard_keys()) {
        SCOPED_TRACE(std::string(k.name));
        // insert returns false for a name already seen, which fails the test; each name must also
        // lead back to its own code.
        EXPECT_TRUE(names.insert(std::string(k.name)).second);
        EXPECT_EQ(virtual_key_by_name(k.name), k.virtual_key);
        // Compared by address: the lookup must return the table's own entry.
        EXPECT_EQ(key_by_virtual_key(k.virtual_key), &k);
        // A usage of zero means the key has none, and it is left out of the usage checks.
        if (k.usb_usage != 0) {
            EXPECT_TRUE(usages.insert(k.usb_usage).second);
            EXPECT_EQ(virtual_key_by_usb_usage(k.usb_usage), k.virtual_key);
        }
    }
    // Only the three pair codes have no key of their own.
    EXPECT_EQ(usages.size(), keyboard_keys().size() - 3);
}

TEST(Keys, LookupsByNameIgnoreCaseAndRefuseUnknownKeys)
{
    struct Case {
        const char* name;
        std::optional<int> vk;
    };
    // Names match without case but otherwise exactly: a trailing space, a bare prefix or an
    // unlisted key gives no code, while aliases such as "Keypad Enter" share a code with another
    // name.
    for (auto [name, vk] : std::initializer_list<Case>{
             {"Return", 13}, {"return", 13}, {"RETURN", 13}, {"Keypad Enter", 13}, {"space", 32},
             {"a", 65}, {"Z", 90}, {"0", 48}, {"9", 57}, {"keypad 5", 101}, {"left shift", 160},
             {"Right Alt", 165}, {"F1", 112}, {"f24", 135}, {"Escape", 27}, {"\\", 220}, {"shift", 16},
             {"", std::nullopt}, {"Keypad", std::nullopt}, {"F25", std::nullopt}, {"CapsLock", std::nullopt},
             {"Return ", std::nullopt}}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(virtual_key_by_name(name), vk);
    }
    EXPECT_EQ(key_by_virtual_key(20), nullptr);  // caps lock has no slot
    EXPECT_EQ(key_by_virtual_key(-1), nullptr);
    EXPECT_EQ(virtual_key_by_usb_usage(0), std::nullopt);
    EXPECT_EQ(virtual_key_by_usb_usage(88), 13);  // the keypad's Enter
    EXPECT_EQ(virtual_key_by_usb_usage(57), std::nullopt);
}

TEST(Keys, ControllerButtonsTakeDistinctBitsAndTheDpadTakesNone)
{
    std::set<int> bits;
    int dpad = 0;
    for (const PadButtonInfo& b : pad_buttons()) {
        SCOPED_TRACE(std::string(b.name));
        EXPECT_EQ(pad_button_by_name(b.name), &b);
        if (b.control == PadControl::Button) {
            // Button bits must fit a 32-bit mask and never repeat; d-pad entries are told apart by
            // control, not by a bit.
            EXPECT_LT(b.bit, 32);
            EXPECT_TRUE(bits.insert(b.bit).second);
        } else {
            ++dpad;
        }
    }
    EXPECT_EQ(dpad, 4);
    EXPECT_EQ(pad_button_by_name("A")->bit, 0);
    EXPECT_EQ(pad_button_by_name("RightShoulder")->bit, 10);
    EXPECT_EQ(pad_button_by_name("DPUP")->control, PadControl::DpadUp);
    EXPECT_EQ(pad_button_by_name("trigger"), nullptr);
}

TEST(Keys, PadAxisFromDpadAndStick)
{
    struct Case {
        bool low, high;
        int stick;
        uint32_t want;
    };
    // Below a magnitude of 8000 the stick is ignored and the axis rests at 0x7FFF; beyond it the
    // value is stick + 32768, so 8000 gives 40768 and -32768 gives 0; a pressed d-pad direction
    // overrides the stick.
    for (auto [low, high, stick, want] : std::initializer_list<Case>{
             {false, false, 0, 0x7FFF},
             {false, false, 7999, 0x7FFF},
             {false, false, -7999, 0x7FFF},
             {false, false, 8000, 8000 + 32768},
             {false, false, -32768, 0},
             {false, false, 32767, 0xFFFF},
             {true, false, 32767, 0},      // the d-pad wins over the stick
             {false, true, -32768, 0xFFFF},
             {true, true, 32767, 0x7FFF},  // both directions cancel
         }) {
        SCOPED_TRACE(stick);
        EXPECT_EQ(pad_axis(low, high, stick), want);
    }
}

// docs/input.md lists every key with its name and code, in slot order.
TEST(Keys, TheDocumentedTableMatches)
{
    // ZV_SOURCE_DIR is a string literal joined to the path, so the file is read from the source
    // tree.
    std::ifstream in(ZV_SOURCE_DIR "/docs/input.md");
    ASSERT_TRUE(in) << "docs/input.md";
    std::vector<std::pair<std::string, int>> rows;
    std::string line;
    while (std::getline(in, line)) {
        // | `` Name `` | 13 | 40 |   (double backticks, so "`" itself fits)
        if (line.rfind("| `` ", 0) != 0)
            continue;
        // The name runs from offset 5, past the opening "| `` ", up to the closing " `` | ", whose
        // 6 characters are skipped to reach the code.
        size_t end = line.find(" `` | ", 5);
        if (end == std::string::npos)
            continue;
        std::string name = line.substr(5, end - 5);
        std::istringstream code(line.substr(end + 6));
        int vk = -1;
        // Lines whose next cell does not start with a number are skipped.
        if (code >> vk)
            rows.emplace_back(name, vk);
    }
    // The document must list exactly as many keys as the table and, row by row, the same name and
    // code.
    ASSERT_EQ(rows.size(), keyboard_keys().size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].first, keyboard_keys()[i].name);
        EXPECT_EQ(rows[i].second, keyboard_keys()[i].virtual_key);
    }
}
