#pragma once

#include <string>

#include "engine/core/behaviour.hpp"
#include "shell/settings/player_pref_data.hpp"

namespace engine {
class SettingsStore;
}

namespace teleop {

// Process-wide holder of the operator's settings. Created on first use of Instance(),
// survives scene loads, loads the record once and writes it back on focus loss and at
// quit only. Main thread only.
class PlayerPrefManager : public engine::Behaviour {
  public:
    static constexpr const char* kKeyPrefix = "PlayerPref_";
    static constexpr const char* kDefaultUserID = "default";

    PlayerPrefManager();
    ~PlayerPrefManager() override;

    // The manager, created (with its record loaded) when there is none; nullptr only
    // without a current world.
    static PlayerPrefManager* Instance();

    // The store that Load and Save use; nullptr (the default) means
    // engine::SettingsStore::Default(). For tests and the host; the store must outlive
    // its use.
    static void UseStore(engine::SettingsStore* store);

    teleop::PlayerPrefData PlayerPrefData;

    void Load(const std::string& userID);
    void Save();

    const std::string& userID() const { return _userID; }

    void Awake() override;
    void OnApplicationFocus(bool hasFocus) override;
    void OnApplicationQuit() override;
    void OnDestroy() override;

  private:
    static engine::SettingsStore& Store();
    // Takes the instance slot and loads the record, once.
    void RunCreationStep();
    void ClearInstance();

    static PlayerPrefManager* _instance;
    static engine::SettingsStore* store_;
    std::string _userID = kDefaultUserID;
    bool created_ = false;
};

}  // namespace teleop
