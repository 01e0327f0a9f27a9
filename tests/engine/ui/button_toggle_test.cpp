/*
 * Drives buttons and toggles through their press and setter calls and counts what their listeners
 * receive. A press by the user depends on the widget's state, while a setter called from code does
 * not, and a toggle raises its event only when the state really changes. Listeners may also
 * destroy the widget in the middle of its own event; a Ref then shows that it is gone.
 */
#include <gtest/gtest.h>

#include "engine/core/test_world.hpp"
#include "engine/ui/button.hpp"
#include "engine/ui/toggle.hpp"

namespace engine {
namespace {

// The members are initialised in order of declaration: the world first, then the panel, then the
// widget as its child. The references are valid only as long as the world keeps those objects.
struct WidgetFixture : ::testing::Test {
    TestWorld tw;
    SceneObject& parent = tw->CreateObject("panel");
    SceneObject& object = tw->CreateObject("widget", &parent);
};

using ButtonTest = WidgetFixture;

TEST_F(ButtonTest, ClickRaisesOnlyWhileInteractableActiveAndEnabled) {
    struct Case {
        const char* what;
        bool interactable, enabled, selfActive, parentActive;
        int clicks;
    };
    const Case cases[] = {
        {"all on", true, true, true, true, 1},
        {"not interactable", false, true, true, true, 0},
        {"disabled", true, false, true, true, 0},
        {"object inactive", true, true, false, true, 0},
        {"parent inactive", true, true, true, false, 0},
    };
    for (const Case& c : cases) {
        // Every case gets a new button, destroyed at the end of the loop, so no listener or flag
        // carries over. The two objects are reused, which is why both are set active again below.
        auto& button = object.AddComponent<Button>();
        int clicks = 0;
        button.onClick.AddListener([&] { ++clicks; });
        button.setInteractable(c.interactable);
        button.setEnabled(c.enabled);
        object.SetActive(c.selfActive);
        parent.SetActive(c.parentActive);
        button.Click();
        EXPECT_EQ(clicks, c.clicks) << c.what;
        object.SetActive(true);
        parent.SetActive(true);
        tw->DestroyImmediate(button);
    }
}

TEST_F(ButtonTest, AListenerMayDestroyTheButtonsObjectDuringTheClick) {
    auto& button = object.AddComponent<Button>();
    Ref<SceneObject> watched(&object);
    int later = 0;
    button.onClick.AddListener([&] { tw->DestroyImmediate(object); });
    button.onClick.AddListener([&] { ++later; });  // still called: the raise runs a snapshot
    button.Click();
    // The object reference of the fixture is dead by now, so only the Ref may be asked.
    EXPECT_FALSE(watched);
    EXPECT_EQ(later, 1);
}

using ToggleTest = WidgetFixture;

TEST_F(ToggleTest, OnlyANewStateRaisesTheChange) {
    auto& toggle = object.AddComponent<Toggle>();
    std::vector<bool> raised;
    toggle.onValueChanged.AddListener([&](bool on) { raised.push_back(on); });

    toggle.setIsOn(false);  // same as the start: nothing
    toggle.setIsOn(true);
    toggle.setIsOn(true);
    toggle.SetIsOnWithoutNotify(false);
    toggle.setIsOn(false);  // already false after the silent write
    toggle.setIsOn(true);
    // The first true and the last one are raised. The silent write between them resets the state
    // to false, which makes the last true a change again.
    EXPECT_EQ(raised, (std::vector<bool>{true, true}));
    EXPECT_TRUE(toggle.isOn());
}

TEST_F(ToggleTest, SettersWorkWhenNotInteractableButThePressDoesNot) {
    auto& toggle = object.AddComponent<Toggle>();
    int raised = 0;
    toggle.onValueChanged.AddListener([&](bool) { ++raised; });
    toggle.setInteractable(false);
    toggle.Press();
    EXPECT_FALSE(toggle.isOn());
    toggle.setIsOn(true);  // code may set it regardless
    EXPECT_EQ(raised, 1);

    toggle.setInteractable(true);
    // The toggle was left on by the setter, so this press turns it off and raises the second
    // event.
    toggle.Press();
    EXPECT_FALSE(toggle.isOn());
    EXPECT_EQ(raised, 2);
}

TEST_F(ToggleTest, AListenerMayDestroyTheToggleDuringTheChange) {
    auto& toggle = object.AddComponent<Toggle>();
    Ref<Toggle> watched(&toggle);
    toggle.onValueChanged.AddListener([&](bool) { tw->DestroyImmediate(toggle); });
    // After this call the toggle reference dangles, and only watched can be read.
    toggle.setIsOn(true);
    EXPECT_FALSE(watched);
}

}  // namespace
}  // namespace engine
