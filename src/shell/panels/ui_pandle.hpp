#pragma once

#include "engine/core/behaviour.hpp"
#include "engine/core/event.hpp"
#include "engine/core/ref.hpp"
#include "engine/ui/button.hpp"
#include "engine/ui/label.hpp"

namespace teleop {

// A connect button whose label switches between "连接" and "断开连接". It changes
// the label only; nothing is connected. Main thread only.
class UIPandle : public engine::Behaviour {
  public:
    static constexpr const char* kConnectText = "连接";
    static constexpr const char* kDisconnectText = "断开连接";

    UIPandle() = default;
    ~UIPandle() override;

    // Scene-set; the label may be missing.
    engine::Ref<engine::Button> connectButton;
    engine::Ref<engine::Label> buttonText;
    bool isConnected = false;

    void Start() override;
    void OnDestroy() override;

    void ToggleConnectionStatus();

  private:
    engine::ListenerId clickListener_ = 0;
};

}  // namespace teleop
