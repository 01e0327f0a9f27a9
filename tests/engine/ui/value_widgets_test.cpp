/*
 * Exercises the widgets that hold a value: sliders, dropdowns and text inputs. Written values are
 * first brought into range, then compared with the stored one, and listeners hear only of a real
 * difference; the WithoutNotify setters store in silence. The tests record events in a list and
 * compare it with the writes made, so both missing and surplus events fail. Input on the user's
 * side is ignored while a widget is not interactable.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/test_world.hpp"
#include "engine/ui/dropdown.hpp"
#include "engine/ui/label.hpp"
#include "engine/ui/slider.hpp"
#include "engine/ui/text_input.hpp"

namespace engine {
namespace {

struct ValueWidgetFixture : ::testing::Test {
    TestWorld tw;
    SceneObject& object = tw->CreateObject("widget");
};

using SliderTest = ValueWidgetFixture;

TEST_F(SliderTest, WritesAreClampedAndOnlyRealChangesRaise) {
    auto& slider = object.AddComponent<Slider>();
    slider.setMaxValue(250.0f);
    slider.setMinValue(100.0f);  // re-clamps 0 to 100
    std::vector<float> raised;
    // Added after the range is set, so the move from 0 to 100 is not among the recorded events.
    slider.onValueChanged.AddListener([&](float v) { raised.push_back(v); });

    struct Case {
        float input;
        float stored;
        bool raises;
    };
    // The rows run in order on one slider, so whether a row raises depends on the row before it.
    // 260 is clamped to 250, which 300 has already stored, and NaN leaves the 100 that came from
    // 40.
    const Case cases[] = {
        {175.4f, 175.4f, true}, {175.4f, 175.4f, false},  // same value: nothing
        {300.0f, 250.0f, true}, {260.0f, 250.0f, false},  // clamped to the same end
        {40.0f, 100.0f, true},  {std::nanf(""), 100.0f, false},
    };
    for (const Case& c : cases) {
        const std::size_t before = raised.size();
        slider.setValue(c.input);
        EXPECT_FLOAT_EQ(slider.value(), c.stored) << c.input;
        EXPECT_EQ(raised.size() - before, c.raises ? 1u : 0u) << c.input;
        if (c.raises) {
            EXPECT_FLOAT_EQ(raised.back(), c.stored);
        }
    }
}

TEST_F(SliderTest, WholeNumbersRoundAndRangeChangesReclamp) {
    auto& slider = object.AddComponent<Slider>();
    slider.setMaxValue(10.0f);
    slider.setWholeNumbers(true);
    slider.SetValueWithoutNotify(3.6f);
    EXPECT_FLOAT_EQ(slider.value(), 4.0f);

    int raised = 0;
    slider.onValueChanged.AddListener([&](float) { ++raised; });
    // The new maximum lies below the stored 4, so the value is pulled down to 2, and this counts
    // as a change although setValue was not called.
    slider.setMaxValue(2.0f);
    EXPECT_FLOAT_EQ(slider.value(), 2.0f);
    EXPECT_EQ(raised, 1);
    EXPECT_FLOAT_EQ(slider.normalizedValue(), 1.0f);

    slider.setInteractable(false);
    // Would move the value off 2 if the slider accepted input.
    slider.Drag(0.0f);
    EXPECT_FLOAT_EQ(slider.value(), 2.0f);
}

using DropdownTest = ValueWidgetFixture;

TEST_F(DropdownTest, IndexesOutOfRangeAreClampedAndUnchangedIndexesRaiseNothing) {
    auto& dropdown = object.AddComponent<Dropdown>();
    dropdown.AddOptions({"none", "step", "heel"});
    std::vector<int> raised;
    dropdown.onValueChanged.AddListener([&](int v) { raised.push_back(v); });

    struct Case {
        int input;
        int stored;
    };
    // Clamping comes before the comparison: 99 becomes the stored 2 and raises nothing, and 0
    // after -5 is likewise no change. Four of the six writes remain as events.
    for (const Case& c : {Case{2, 2}, Case{99, 2}, Case{-5, 0}, Case{0, 0}, Case{1, 1},
                          Case{std::numeric_limits<int>::max(), 2}}) {
        dropdown.setValue(c.input);
        EXPECT_EQ(dropdown.value(), c.stored) << c.input;
    }
    EXPECT_EQ(raised, (std::vector<int>{2, 0, 1, 2}));

    dropdown.SetValueWithoutNotify(-1);
    EXPECT_EQ(dropdown.value(), 0);
    EXPECT_EQ(raised.size(), 4u);
}

TEST_F(DropdownTest, WithoutOptionsTheIndexStaysZero) {
    auto& dropdown = object.AddComponent<Dropdown>();
    int raised = 0;
    dropdown.onValueChanged.AddListener([&](int) { ++raised; });
    // With no entry to select, 3 falls back to 0, which equals the current index, so no event
    // follows.
    dropdown.setValue(3);
    EXPECT_EQ(dropdown.value(), 0);
    EXPECT_EQ(raised, 0);
    EXPECT_EQ(dropdown.shownText(), "");
}

TEST_F(DropdownTest, RebuildKeepsTheSelectionByTextAndShowsItInTheCaption) {
    auto& caption = tw->CreateObject("caption", &object).AddComponent<Label>();
    auto& dropdown = object.AddComponent<Dropdown>();
    dropdown.captionText = &caption;
    dropdown.AddOptions({"None", "a/1"});
    dropdown.setValue(1);
    EXPECT_EQ(caption.text(), "a/1");

    std::vector<int> raised;
    dropdown.onValueChanged.AddListener([&](int v) { raised.push_back(v); });
    // A copy of the text, since clearing the options destroys the string it was read from and
    // resets the index.
    const std::string remembered = dropdown.options()[dropdown.value()].text;
    dropdown.ClearOptions();  // back to 0 silently
    EXPECT_EQ(dropdown.value(), 0);
    EXPECT_TRUE(raised.empty());
    dropdown.AddOptions({"None", "b/2", "a/1"});
    // Looks the text up again because its position moved from 1 to 2 in the new list. With no
    // match the index would stay at the 0 left by ClearOptions().
    for (int i = 0; i < static_cast<int>(dropdown.options().size()); ++i)
        if (dropdown.options()[i].text == remembered) dropdown.setValue(i);
    dropdown.RefreshShownValue();

    EXPECT_EQ(dropdown.value(), 2);
    EXPECT_EQ(raised, (std::vector<int>{2}));  // 0 -> 2 is a change of index
    EXPECT_EQ(caption.text(), "a/1");
}

TEST_F(DropdownTest, PickNeedsAnInteractableDropdown) {
    auto& dropdown = object.AddComponent<Dropdown>();
    dropdown.AddOptions({"x", "y"});
    dropdown.setInteractable(false);
    dropdown.Pick(1);
    EXPECT_EQ(dropdown.value(), 0);
    dropdown.setInteractable(true);
    dropdown.Pick(1);
    EXPECT_EQ(dropdown.value(), 1);
}

TEST_F(DropdownTest, AListenerMayDestroyTheDropdownDuringTheChange) {
    auto& dropdown = object.AddComponent<Dropdown>();
    dropdown.AddOptions({"x", "y"});
    Ref<SceneObject> watched(&object);
    dropdown.onValueChanged.AddListener([&](int) { tw->DestroyImmediate(object); });
    dropdown.setValue(1);
    // The listener destroyed the dropdown's object inside setValue, so the dropdown reference must
    // not be used from here on.
    EXPECT_FALSE(watched);
}

using TextInputTest = ValueWidgetFixture;

TEST_F(TextInputTest, CodeWritesRaiseTheChangeButNotTheEndOfEdit) {
    auto& input = object.AddComponent<TextInput>();
    std::vector<std::string> changed, ended;
    input.onValueChanged.AddListener([&](std::string t) { changed.push_back(t); });
    input.onEndEdit.AddListener([&](std::string t) { ended.push_back(t); });

    // Of these three writes only the first is reported: the second repeats the same text, and the
    // third changes it silently to "0.00".
    input.setText("0.0");
    input.setText("0.0");
    input.SetTextWithoutNotify("0.00");
    EXPECT_EQ(changed, (std::vector<std::string>{"0.0"}));
    EXPECT_TRUE(ended.empty());

    // Typing replaces the whole text instead of appending to "0.00" and raises the change. The end
    // of edit comes only with Submit(), which passes on the text held at that moment.
    input.Type("12.5");
    input.Submit();
    EXPECT_EQ(changed.back(), "12.5");
    EXPECT_EQ(ended, (std::vector<std::string>{"12.5"}));

    input.setInteractable(false);
    // With interaction off, neither call has an effect: the text stays "12.5" and no second end of
    // edit is raised.
    input.Type("x");
    input.Submit();
    EXPECT_EQ(input.text(), "12.5");
    EXPECT_EQ(ended.size(), 1u);
}

TEST_F(TextInputTest, AListenerMayDestroyTheInputAtTheEndOfEdit) {
    auto& input = object.AddComponent<TextInput>();
    input.SetTextWithoutNotify("abc");
    std::string seen;
    input.onEndEdit.AddListener([&](std::string) { tw->DestroyImmediate(object); });
    input.onEndEdit.AddListener([&](std::string t) { seen = t; });
    // The first listener destroys the input, yet the second is still called and receives "abc".
    // The text passed on must therefore not depend on the destroyed component.
    input.Submit();
    EXPECT_EQ(seen, "abc");
}

}  // namespace
}  // namespace engine
