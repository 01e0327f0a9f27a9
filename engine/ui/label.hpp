/*
 * Adds a text and a font size to the tint colour of Graphic; the setters just store what they are
 * given, without range checks or change events.
 */
#pragma once

#include <string>

#include "engine/ui/graphic.hpp"

namespace engine {

// A text label.
class Label : public Graphic {
  public:
    Label() = default;
    explicit Label(std::string text) : text_(std::move(text)) {}

    const std::string& text() const { return text_; }
    void setText(std::string text) { text_ = std::move(text); }

    float fontSize() const { return fontSize_; }
    void setFontSize(float size) { fontSize_ = size; }

  private:
    std::string text_;
    float fontSize_ = 14.0f;
};

}  // namespace engine
