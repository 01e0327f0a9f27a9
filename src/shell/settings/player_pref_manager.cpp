#include "shell/settings/player_pref_manager.hpp"

#include "engine/core/world.hpp"
#include "engine/io/log.hpp"
#include "engine/io/log_limits.hpp"
#include "engine/io/settings_store.hpp"

namespace teleop {

PlayerPrefManager* PlayerPrefManager::_instance = nullptr;
engine::SettingsStore* PlayerPrefManager::store_ = nullptr;

PlayerPrefManager::PlayerPrefManager() = default;

PlayerPrefManager::~PlayerPrefManager() {
    ClearInstance();
}

PlayerPrefManager* PlayerPrefManager::Instance() {
    if (_instance != nullptr) return _instance;
    engine::World* world = engine::World::Current();
    if (world == nullptr) return nullptr;
    engine::SceneObject& object = world->CreateObject("PlayerPrefData");
    PlayerPrefManager& manager = object.AddComponent<PlayerPrefManager>();
    // Inside a scene build Awake waits for the build's end; the caller needs the loaded
    // record now, and a load at the build's end would undo what the build wrote.
    manager.RunCreationStep();
    world->DontDestroyOnLoad(object);
    return _instance;
}

void PlayerPrefManager::UseStore(engine::SettingsStore* store) {
    store_ = store;
}

engine::SettingsStore& PlayerPrefManager::Store() {
    return store_ != nullptr ? *store_ : engine::SettingsStore::Default();
}

void PlayerPrefManager::Awake() {
    RunCreationStep();
}

void PlayerPrefManager::RunCreationStep() {
    if (created_) return;
    created_ = true;
    _instance = this;
    Load(kDefaultUserID);
}

void PlayerPrefManager::Load(const std::string& userID) {
    _userID = userID;
    const std::string stored = Store().GetString(kKeyPrefix + userID);
    teleop::PlayerPrefData loaded;
    if (!stored.empty()) {
        try {
            loaded = teleop::PlayerPrefData::FromJson(stored);
        } catch (const std::exception& failure) {
            // A damaged document must not cost the operator the app: defaults instead.
            // The next save writes them over it, so the file is kept first: the fields
            // that were fine can still be read from the copy. The parser's reason quotes
            // the stored text.
            engine::Log::Warning(
                "PlayerPrefManager.Load: stored settings unreadable, defaults used: {}; {}",
                engine::QuoteBounded(failure.what()), Store().KeepCopy());
            loaded = teleop::PlayerPrefData();
        }
    }
    PlayerPrefData = loaded;
    engine::Log::Info("{}", PlayerPrefData.ToString());
}

void PlayerPrefManager::Save() {
    const std::string content = PlayerPrefData.ToJson();
    engine::SettingsStore& store = Store();
    store.SetString(kKeyPrefix + _userID, content);
    store.Save();  // the file work is the store's writer thread's: a hung disk holds no frame
    engine::Log::Info("PlayerPrefManager.Save: userID = {}, content = {}", _userID, content);
}

void PlayerPrefManager::OnApplicationFocus(bool hasFocus) {
    if (!hasFocus) Save();
}

void PlayerPrefManager::OnApplicationQuit() {
    Save();
}

void PlayerPrefManager::OnDestroy() {
    ClearInstance();
}

void PlayerPrefManager::ClearInstance() {
    if (_instance == this) _instance = nullptr;
}

}  // namespace teleop
