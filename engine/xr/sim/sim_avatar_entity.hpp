#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/core/ref.hpp"
#include "engine/xr/avatar_entity.hpp"
#include "engine/xr/sim/walking_operator.hpp"

namespace engine::xr::sim {

// The entity of a simulated avatar: its object holds a "LOD0" child with the
// half-body skeleton and two mesh parts ("Body", "Hands"); the skeleton is posed each frame from
// the walking operator at frame time (relative to the avatar object) while posing is on.
class SimAvatarEntity : public AvatarEntity {
  public:
    struct Animation {
        std::string name;
        float loopTime;
        std::string layer;
    };

    explicit SimAvatarEntity(WalkingOperator walker = WalkingOperator{},
                             std::vector<std::string> omittedBones = {});

    SceneObject* CurrentLodObject() const override;
    void SetUpdateWhenInvisible(bool enabled) override { updateWhenInvisible_ = enabled; }
    bool PlayAnimation(const std::string& name, float loopTime, const std::string& layer) override;

    void Update() override;

    // Scripting: a missing level of detail, posing off (bones stay where they are).
    void SetLodPresent(bool present) { lodPresent_ = present; }
    void SetPosing(bool posing) { posing_ = posing; }
    // Poses the skeleton for `time` now.
    void PoseAt(double time);

    bool updateWhenInvisible() const { return updateWhenInvisible_; }
    const std::vector<Animation>& animations() const { return animations_; }

  private:
    WalkingOperator walker_;
    Ref<SceneObject> lod_;
    bool lodPresent_ = true;
    bool posing_ = true;
    bool updateWhenInvisible_ = false;
    std::vector<Animation> animations_;
};

}  // namespace engine::xr::sim
