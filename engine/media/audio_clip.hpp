#pragma once

#include <memory>
#include <string>

namespace engine {

// A sound asset: only its name and length matter here (no samples are played).
class AudioClip {
  public:
    static std::shared_ptr<AudioClip> Create(std::string name, float lengthSeconds);

    AudioClip(std::string name, float lengthSeconds);

    const std::string& name() const { return name_; }
    // Seconds; never negative.
    float length() const { return length_; }

  private:
    std::string name_;
    float length_;
};

}  // namespace engine
