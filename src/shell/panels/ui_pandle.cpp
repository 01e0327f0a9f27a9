/*
 * Flips a flag at each button click and sets the label to match. Start subscribes to the click and
 * keeps the listener id, with which OnDestroy unsubscribes. After a click the label names what the
 * next click offers: the disconnect text while isConnected is true.
 */
#include "shell/panels/ui_pandle.hpp"

#include "engine/io/log.hpp"

namespace teleop {

UIPandle::~UIPandle() = default;

void UIPandle::Start() {
    engine::Log::Info("[UIPandle] Start");
    if (engine::Button* button = connectButton.get()) {
        clickListener_ = button->onClick.AddListener([self = engine::Ref<UIPandle>(this)] {
            if (UIPandle* pandle = self.get()) pandle->ToggleConnectionStatus();
        });
    }
    if (engine::Label* label = buttonText.get()) label->setText(kConnectText);
}

void UIPandle::OnDestroy() {
    if (engine::Button* button = connectButton.get())
        button->onClick.RemoveListener(clickListener_);
}

void UIPandle::ToggleConnectionStatus() {
    engine::Log::Info("[UIPandle] Button clicked");
    isConnected = !isConnected;
    if (engine::Label* label = buttonText.get())
        label->setText(isConnected ? kDisconnectText : kConnectText);
}

}  // namespace teleop
