#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "engine/io/settings_store.hpp"
#include "shell/settings/player_pref_manager.hpp"

namespace teleop {

// The settings in a real file of a fresh temp folder, used by PlayerPrefManager while
// alive. Reopen() reads the file afresh, as the next launch would; a hook given there
// runs before each write of the store (a disk that hangs).
class PlayerPrefStoreFixture {
  public:
    PlayerPrefStoreFixture() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "shell-settings-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        folder_ = pattern;
        Reopen();
    }
    ~PlayerPrefStoreFixture() {
        PlayerPrefManager::UseStore(nullptr);
        store_.reset();  // its writer is done before the folder goes
        std::filesystem::remove_all(folder_);
    }
    PlayerPrefStoreFixture(const PlayerPrefStoreFixture&) = delete;
    PlayerPrefStoreFixture& operator=(const PlayerPrefStoreFixture&) = delete;

    std::filesystem::path file() const { return folder_ / "settings.json"; }
    engine::SettingsStore& store() { return *store_; }

    void Reopen(engine::SettingsStore::WriteHook beforeWrite = {}) {
        store_.reset();  // the last launch ends first: its pending write is done
        store_ = std::make_unique<engine::SettingsStore>(file(), std::move(beforeWrite));
        PlayerPrefManager::UseStore(store_.get());
    }
    // The stored document as a fresh read of the file gives it ("" when none), once
    // the saves asked for so far are written.
    std::string StoredDocument() const {
        store_->Flush(kWait);
        return engine::SettingsStore(file()).GetString("PlayerPref_default");
    }
    // A document stored in the file before the app starts.
    void Store(const std::string& document) {
        engine::SettingsStore writer(file());
        writer.SetString("PlayerPref_default", document);
        writer.Save();
        EXPECT_TRUE(writer.Flush(kWait));
        Reopen();
    }

  private:
    // Far beyond any write here: only a hung writer runs into it.
    static constexpr std::chrono::seconds kWait{60};

    std::filesystem::path folder_;
    std::unique_ptr<engine::SettingsStore> store_;
};

}  // namespace teleop
