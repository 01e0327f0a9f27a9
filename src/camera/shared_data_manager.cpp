#include "camera/shared_data_manager.hpp"

#include "engine/core/world.hpp"

namespace teleop {

std::atomic<SharedDataManager*> SharedDataManager::_instance{nullptr};
std::recursive_mutex SharedDataManager::_lock;
std::atomic<bool> SharedDataManager::_isInitialized{false};
std::atomic<std::thread::id> SharedDataManager::mainThread_{};

SharedDataManager::~SharedDataManager() {
    OnDestroy();
}

void SharedDataManager::OnDestroy() {
    // The instance must not dangle; a later launch (a new world) may create another.
    std::lock_guard guard(_lock);
    SharedDataManager* self = this;
    if (_instance.compare_exchange_strong(self, nullptr)) _isInitialized = false;
}

SharedDataManager* SharedDataManager::Instance() {
    if (SharedDataManager* found = _instance.load()) return found;
    std::lock_guard guard(_lock);
    const std::thread::id main = mainThread_.load();
    const bool onMainThread = main == std::thread::id{} || main == std::this_thread::get_id();
    if (_instance.load() == nullptr && onMainThread && engine::World::Current() != nullptr)
        Initialize();
    return _instance.load();
}

void SharedDataManager::Initialize() {
    if (_isInitialized.load()) return;
    mainThread_ = std::this_thread::get_id();
    engine::World& world = engine::CurrentWorld();
    engine::SceneObject& object = world.CreateObject("SharedDataManager");
    // Awake runs at once here and takes the instance slot.
    object.AddComponent<SharedDataManager>();
}

void SharedDataManager::Awake() {
    bool becameInstance = false;
    {
        std::lock_guard guard(_lock);
        SharedDataManager* current = _instance.load();
        if (current == nullptr) {
            _instance = this;
            _isInitialized = true;
            becameInstance = true;
        } else if (current == this) {
            return;
        }
    }
    if (becameInstance) {
        world().DontDestroyOnLoad(gameObject());
    } else {
        world().DestroyImmediate(gameObject());
    }
}

std::string SharedDataManager::WebRtcSignalingUrl() const {
    std::lock_guard guard(_lock);
    return webRtcSignalingUrl_;
}

void SharedDataManager::SetWebRtcSignalingUrl(std::string url) {
    std::lock_guard guard(_lock);
    webRtcSignalingUrl_ = std::move(url);
}

int SharedDataManager::camera_info_width() const {
    std::lock_guard guard(_lock);
    return cameraInfoWidth_;
}

void SharedDataManager::set_camera_info_width(int width) {
    std::lock_guard guard(_lock);
    cameraInfoWidth_ = width;
}

int SharedDataManager::camera_info_height() const {
    std::lock_guard guard(_lock);
    return cameraInfoHeight_;
}

void SharedDataManager::set_camera_info_height(int height) {
    std::lock_guard guard(_lock);
    cameraInfoHeight_ = height;
}

int SharedDataManager::ConnectionStatus() const {
    std::lock_guard guard(_lock);
    return connectionStatus_;
}

void SharedDataManager::SetConnectionStatus(int status) {
    std::lock_guard guard(_lock);
    connectionStatus_ = status;
}

void SharedDataManager::ResetData() {
    std::lock_guard guard(_lock);
    webRtcSignalingUrl_.clear();
    cameraInfoWidth_ = 0;
    cameraInfoHeight_ = 0;
    connectionStatus_ = 0;
}

void LaunchSharedDataManager() {
    SharedDataManager::mainThread_ = std::this_thread::get_id();
    SharedDataManager::Initialize();
}

}  // namespace teleop
