/*
 * Shows the browser's page texture in a raw image by way of a render target. Start launches a
 * routine that hides the image, waits for the browser, then shows the image and creates a target
 * of the image's size. Update does nothing until that target exists and the browser has a texture,
 * so the target itself is the signal between the two.
 */
#include "shell/panels/ui_minimap.hpp"

#include <fmt/format.h>

#include <glm/vec2.hpp>

#include "engine/core/scene_object.hpp"
#include "engine/io/log.hpp"
#include "engine/ui/rect_transform.hpp"
#include "shell/panels/ui_browser.hpp"

namespace teleop {

UIMinimap::~UIMinimap() = default;

void UIMinimap::Start() {
    StartRoutine(ShowWhenReady());
}

engine::Routine UIMinimap::ShowWhenReady() {
    if (engine::RawImage* image = destImage.get()) image->setEnabled(false);
    // The browser is resolved anew at each check, so it may be assigned or replaced during the
    // wait.
    co_await engine::WaitUntil([this] {
        UIBrowser* view = browser.get();
        return view != nullptr && view->Initialized;
    });
    // Resolved again because the image may have gone while the routine was waiting.
    engine::RawImage* image = destImage.get();
    if (image == nullptr) co_return;
    image->setEnabled(true);
    glm::vec2 size(0.0f);
    if (auto* rect = image->GetComponent<engine::RectTransform>()) size = rect->sizeDelta();
    // The casts drop fractions: a rect of 320.8 by 180.5 gives a target of 320 by 180.
    _renderTexture = std::make_shared<engine::RenderTexture>(static_cast<int>(size.x),
                                                             static_cast<int>(size.y), 0);
    _renderTexture->useMipMap = true;
    _renderTexture->filterMode = engine::FilterMode::Bilinear;
    _renderTexture->useDynamicScale = true;
    _renderTexture->Create();
    image->texture = _renderTexture;
    engine::Log::Info("UIMinimap.Start: material = {}, size = ({:.2f}, {:.2f})",
                      _webMaterial ? _webMaterial->name : std::string("null"), size.x, size.y);
}

void UIMinimap::Update() {
    UIBrowser* view = browser.get();
    if (!_renderTexture || view == nullptr || !view->Texture) return;
    Blit(view->Texture);
}

void UIMinimap::OnDestroy() {
    if (_renderTexture) _renderTexture->Release();
}

void UIMinimap::Blit(const std::shared_ptr<engine::Texture>& source) {
    // No GPU here: the copy is recorded, through _webMaterial when one is set.
    if (_webMaterial) _webMaterial->setMainTexture(source);
    // Held weakly, so this record does not keep a page texture alive.
    lastCopied_ = source;
    ++copies_;
}

}  // namespace teleop
