/*
 * Checks that a tab strip shows one page at a time and disables the button of the shown page. The
 * scene pairs buttons and pages by index, then activates the object, which selects page 0.
 * Selection by click and by direct call must both leave the pages and the buttons in step.
 */
#include "shell/panels/ui_tab.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/test_world.hpp"

namespace teleop::test {
namespace {

struct TabScene {
    explicit TabScene(int count) {
        engine::World& w = world.world();
        engine::SceneObject& object = w.CreateObject("Tabs");
        // Inactive until both lists are filled, since the component selects its first page on
        // activation and needs the entries by then.
        object.SetActive(false);
        tab = &object.AddComponent<UITab>();
        for (int i = 0; i < count; ++i) {
            // Button and page are appended in the same pass, so index i means the same tab in all
            // four lists.
            buttons.push_back(&w.CreateObject("Tab", &object).AddComponent<engine::Button>());
            pages.push_back(&w.CreateObject("Page", &object));
            tab->btnTabs.emplace_back(buttons.back());
            tab->pages.emplace_back(pages.back());
        }
        object.SetActive(true);
    }
    std::vector<bool> Interactable() const {
        std::vector<bool> flags;
        for (auto* button : buttons) flags.push_back(button->interactable());
        return flags;
    }
    std::vector<bool> Shown() const {
        std::vector<bool> flags;
        for (auto* page : pages) flags.push_back(page->activeSelf());
        return flags;
    }

    engine::TestWorld world;
    UITab* tab = nullptr;
    std::vector<engine::Button*> buttons;
    std::vector<engine::SceneObject*> pages;
};

TEST(UITab, ShowsPageZeroThenThePageOfTheClickedTab) {
    TabScene scene(3);
    // No frame has run yet: activating the object is enough to show page 0.
    EXPECT_EQ(scene.Shown(), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(scene.Interactable(), (std::vector<bool>{false, true, true}));

    scene.buttons[2]->Click();
    EXPECT_EQ(scene.Interactable(), (std::vector<bool>{true, true, false}));
    EXPECT_EQ(scene.Shown(), (std::vector<bool>{false, false, true}));

    // The shown page's own tab is not interactable: a click on it does nothing.
    scene.buttons[2]->Click();
    EXPECT_EQ(scene.Shown(), (std::vector<bool>{false, false, true}));

    // Calling the method directly must also re-enable button 2, which the earlier click had
    // disabled.
    scene.tab->OnTab(1);
    EXPECT_EQ(scene.Shown(), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(scene.Interactable(), (std::vector<bool>{true, false, true}));
}

}  // namespace
}  // namespace teleop::test
