#pragma once

#include <glm/vec4.hpp>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/render/color.hpp"
#include "engine/render/shader.hpp"
#include "engine/render/texture.hpp"

namespace engine {

// A shader plus named property values. Renderers and images share materials by
// std::shared_ptr; copying a Material makes an independent one with the same values
// (textures themselves stay shared). Colours and vectors share one store, so a
// colour property reads back as a vector and the other way round. Main thread only.
class Material {
  public:
    // The shader's declared properties start at their defaults. A null shader is allowed.
    explicit Material(std::shared_ptr<const Shader> shader);
    Material(const Material&) = default;
    Material& operator=(const Material&) = default;

    std::string name;

    const std::shared_ptr<const Shader>& shader() const { return shader_; }
    // Keeps values already set; adds the new shader's defaults for the others.
    void setShader(std::shared_ptr<const Shader> shader);

    // The queue set on the material, else the shader's (2000 without a shader).
    int renderQueue() const;
    void setRenderQueue(int queue) { renderQueue_ = queue; }  // -1: the shader's

    // Declared by the shader or set on this material.
    bool HasProperty(std::string_view property) const;
    bool HasProperty(int id) const;

    // Missing properties read as 0, transparent black, the zero vector or none.
    void SetFloat(std::string_view property, float value) { SetFloat(Id(property), value); }
    void SetFloat(int id, float value) { floats_[id] = value; }
    float GetFloat(std::string_view property) const { return GetFloat(Id(property)); }
    float GetFloat(int id) const;

    void SetInt(std::string_view property, int value) { SetFloat(property, float(value)); }
    int GetInt(std::string_view property) const { return static_cast<int>(GetFloat(property)); }

    void SetColor(std::string_view property, const Color& c) { SetColor(Id(property), c); }
    void SetColor(int id, const Color& c) { vectors_[id] = {c.r, c.g, c.b, c.a}; }
    Color GetColor(std::string_view property) const { return GetColor(Id(property)); }
    Color GetColor(int id) const;

    void SetVector(std::string_view property, const glm::vec4& v) { vectors_[Id(property)] = v; }
    void SetVector(int id, const glm::vec4& v) { vectors_[id] = v; }
    glm::vec4 GetVector(std::string_view property) const { return GetVector(Id(property)); }
    glm::vec4 GetVector(int id) const;

    void SetTexture(std::string_view property, std::shared_ptr<Texture> texture) {
        SetTexture(Id(property), std::move(texture));
    }
    void SetTexture(int id, std::shared_ptr<Texture> texture) {
        textures_[id] = std::move(texture);
    }
    std::shared_ptr<Texture> GetTexture(std::string_view property) const {
        return GetTexture(Id(property));
    }
    std::shared_ptr<Texture> GetTexture(int id) const;

    // "_Color" and "_MainTex".
    Color color() const { return GetColor(ColorId()); }
    void setColor(const Color& c) { SetColor(ColorId(), c); }
    std::shared_ptr<Texture> mainTexture() const { return GetTexture(MainTexId()); }
    void setMainTexture(std::shared_ptr<Texture> t) { SetTexture(MainTexId(), std::move(t)); }

    void EnableKeyword(std::string_view keyword) { keywords_.emplace(keyword); }
    void DisableKeyword(std::string_view keyword);
    bool IsKeywordEnabled(std::string_view keyword) const;

  private:
    static int Id(std::string_view property) { return Shader::PropertyToID(property); }
    static int ColorId();
    static int MainTexId();
    void AddShaderDefaults();

    std::shared_ptr<const Shader> shader_;
    int renderQueue_ = -1;
    std::unordered_map<int, float> floats_;
    std::unordered_map<int, glm::vec4> vectors_;
    std::unordered_map<int, std::shared_ptr<Texture>> textures_;
    std::set<std::string, std::less<>> keywords_;
};

}  // namespace engine
