/*
 * Provides a behaviour that logs its callbacks to a journal and then runs an optional hook, so
 * tests can check their order and act in the middle of one.
 */
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/core/behaviour.hpp"

namespace engine::test {

// Writes "<tag>.<callback>" into a shared journal for every callback it gets.
class Recorder : public Behaviour {
  public:
    Recorder(std::vector<std::string>& journal, std::string tag)
        : journal_(&journal), tag_(std::move(tag)) {}

    // An unset hook is skipped.
    std::function<void()> onAwake, onStart, onUpdate, onLateUpdate, onDisable, onDestroy;

    void Awake() override { Note("Awake", onAwake); }
    void OnEnable() override { Note("OnEnable", {}); }
    void Start() override { Note("Start", onStart); }
    void Update() override { Note("Update", onUpdate); }
    void LateUpdate() override { Note("LateUpdate", onLateUpdate); }
    void OnDisable() override { Note("OnDisable", onDisable); }
    void OnDestroy() override { Note("OnDestroy", onDestroy); }
    void OnApplicationFocus(bool focus) override {
        journal_->push_back(tag_ + ".Focus" + (focus ? "1" : "0"));
    }
    void OnApplicationQuit() override { Note("Quit", {}); }

  private:
    // The entry is written before the hook runs, so it precedes whatever the hook triggers and
    // stays even if the hook throws.
    void Note(const char* callback, const std::function<void()>& hook) {
        journal_->push_back(tag_ + "." + callback);
        if (hook) hook();
    }

    // Not owned: the journal must outlive the component, OnDestroy included.
    std::vector<std::string>* journal_;
    std::string tag_;
};

}  // namespace engine::test
