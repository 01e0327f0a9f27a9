/*
 * Turns a click on a tab button into a page change. Awake gives each button present a listener
 * that carries its index, then selects page 0; ChangePage updates buttons and pages in one pass.
 */
#include "shell/panels/ui_tab.hpp"

#include "engine/core/scene_object.hpp"

namespace teleop {

UITab::~UITab() = default;

void UITab::Awake() {
    // Missing buttons get a slot as well, so that listener i still belongs to button i in
    // OnDestroy.
    listeners_.assign(btnTabs.size(), 0);
    for (std::size_t i = 0; i < btnTabs.size(); ++i) {
        engine::Button* button = btnTabs[i].get();
        if (button == nullptr) continue;
        const int index = static_cast<int>(i);
        listeners_[i] = button->onClick.AddListener([self = engine::Ref<UITab>(this), index] {
            if (UITab* tab = self.get()) tab->ChangePage(index);
        });
    }
    ChangePage(0);
}

void UITab::OnDestroy() {
    for (std::size_t i = 0; i < listeners_.size() && i < btnTabs.size(); ++i) {
        if (engine::Button* button = btnTabs[i].get())
            button->onClick.RemoveListener(listeners_[i]);
    }
    listeners_.clear();
}

void UITab::OnTab(int idx) {
    ChangePage(idx);
}

void UITab::ChangePage(int idx) {
    for (std::size_t i = 0; i < btnTabs.size(); ++i) {
        // An index outside the row matches no button: ChangePage(-1) makes all present buttons
        // interactable and hides the pages paired with them.
        const bool current = static_cast<int>(i) == idx;
        if (engine::Button* button = btnTabs[i].get()) button->setInteractable(!current);
        if (i < pages.size()) {
            if (engine::SceneObject* page = pages[i].get()) page->SetActive(current);
        }
    }
}

}  // namespace teleop
