#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/behaviour.hpp"
#include "engine/core/ref.hpp"
#include "engine/render/material.hpp"
#include "engine/render/render_texture.hpp"
#include "engine/routine/routine.hpp"
#include "engine/ui/raw_image.hpp"

namespace teleop {

class UIBrowser;

// A small picture of the web page view: hidden until the browser reports that it is
// ready, then each frame copies the page texture into a render target of its own.
// Nothing initialises the browser today, so the picture stays hidden. Main thread only.
class UIMinimap : public engine::Behaviour {
  public:
    UIMinimap() = default;
    ~UIMinimap() override;

    // Scene-set.
    engine::Ref<engine::RawImage> destImage;
    engine::Ref<UIBrowser> browser;

    void Start() override;
    void Update() override;
    void OnDestroy() override;

    const std::shared_ptr<engine::RenderTexture>& renderTexture() const { return _renderTexture; }
    // Copies made into the render target, and the texture of the last one.
    std::uint64_t copies() const { return copies_; }
    const std::weak_ptr<engine::Texture>& lastCopied() const { return lastCopied_; }

  private:
    engine::Routine ShowWhenReady();
    void Blit(const std::shared_ptr<engine::Texture>& source);

    std::shared_ptr<engine::RenderTexture> _renderTexture;
    std::shared_ptr<engine::Material> _webMaterial;  // none: a plain copy
    std::uint64_t copies_ = 0;
    std::weak_ptr<engine::Texture> lastCopied_;
};

}  // namespace teleop
