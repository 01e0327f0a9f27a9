/*
 * Treats shaders as named sets of typed properties with defaults, and materials as values laid
 * over them. A shader is found or registered by name, a material is made from it, and its
 * properties are read and written by name, by id or through shorthand accessors. Other tests cover
 * absent properties, copies and a change of shader.
 */
#include "engine/render/material.hpp"

#include <gtest/gtest.h>

#include "engine/render/shader.hpp"
#include "engine/render/texture_2d.hpp"

namespace engine {
namespace {

TEST(Shader, FindsBuiltInsAndRegisteredShadersButNotUnknownNames) {
    EXPECT_NE(Shader::Find("Lit"), nullptr);
    EXPECT_EQ(Shader::Find("NoSuchShader"), nullptr);
    EXPECT_EQ(Shader::Find(""), nullptr);

    auto ring =
        Shader::Register("Test/Ring", {{"_Progress", ShaderPropertyType::Float, 0.0f, {}},
                                       {"_Color", ShaderPropertyType::Color, 0.0f, {0, 1, 0, 1}}});
    EXPECT_EQ(Shader::Find("Test/Ring"), ring);
    EXPECT_TRUE(ring->HasProperty("_Progress"));
    EXPECT_FALSE(ring->HasProperty("_Thickness"));
}

TEST(Shader, PropertyIdsAreStablePerName) {
    EXPECT_EQ(Shader::PropertyToID("_Progress"), Shader::PropertyToID("_Progress"));
    EXPECT_NE(Shader::PropertyToID("_Progress"), Shader::PropertyToID("_Thickness"));
}

TEST(Material, StartsWithTheShadersDefaultsAndReadsMissingPropertiesAsZero) {
    // A property lists its name, type, float default and vector default. The type decides which
    // default counts: white for the colour, 0.1 for the float.
    auto shader = Shader::Register("Test/Defaults",
                                   {{"_Color", ShaderPropertyType::Color, 0.0f, {1, 1, 1, 1}},
                                    {"_Thickness", ShaderPropertyType::Float, 0.1f, {}}},
                                   Shader::kTransparentQueue);
    Material m(shader);
    EXPECT_EQ(m.color(), Color::white);
    EXPECT_FLOAT_EQ(m.GetFloat("_Thickness"), 0.1f);
    EXPECT_TRUE(m.HasProperty("_Thickness"));
    EXPECT_EQ(m.renderQueue(), Shader::kTransparentQueue);

    // These reads must stay ahead of the SetFloat below, which adds the property.
    EXPECT_FALSE(m.HasProperty("_Missing"));
    EXPECT_EQ(m.GetFloat("_Missing"), 0.0f);
    EXPECT_EQ(m.GetColor("_Missing"), Color::clear);
    EXPECT_EQ(m.GetTexture("_Missing"), nullptr);

    m.SetFloat("_Missing", 2.0f);  // set on the material: present from now on
    EXPECT_TRUE(m.HasProperty("_Missing"));
}

TEST(Material, ColorAndMainTextureAreTheNamedProperties) {
    Material m(Shader::Find("Lit"));
    // Values are written by one route and read back by another, so an accessor keeping a value of
    // its own would show up.
    m.setColor(Color::red);
    EXPECT_EQ(m.GetColor("_Color"), Color::red);
    m.SetColor(Shader::PropertyToID("_Color"), Color::blue);
    EXPECT_EQ(m.color(), Color::blue);
    EXPECT_EQ(m.GetVector("_Color"), glm::vec4(0, 0, 1, 1));

    auto tex = std::make_shared<Texture2D>(2, 2);
    m.setMainTexture(tex);
    EXPECT_EQ(m.GetTexture("_MainTex"), tex);
}

TEST(Material, ACopyIsIndependentOfItsSource) {
    auto original = std::make_shared<Material>(Shader::Find("Lit"));
    original->setColor(Color::green);
    original->SetFloat("_ZWrite", 1.0f);
    original->EnableKeyword("_ALPHABLEND_ON");
    auto texture = std::make_shared<Texture2D>(1, 1);
    original->setMainTexture(texture);

    // Copies the material itself; copying the shared_ptr would leave two handles to one material.
    auto copy = std::make_shared<Material>(*original);
    EXPECT_EQ(copy->color(), Color::green);
    EXPECT_TRUE(copy->IsKeywordEnabled("_ALPHABLEND_ON"));
    EXPECT_EQ(copy->mainTexture(), texture);  // textures stay shared

    // Changes on the copy what the checks below read from the original. The original was never
    // given a render queue, so it must still report the geometry one.
    copy->setColor(Color::red);
    copy->SetFloat("_ZWrite", 0.0f);
    copy->DisableKeyword("_ALPHABLEND_ON");
    copy->setRenderQueue(Shader::kTransparentQueue);
    copy->setMainTexture(nullptr);

    EXPECT_EQ(original->color(), Color::green);
    EXPECT_EQ(original->GetFloat("_ZWrite"), 1.0f);
    EXPECT_TRUE(original->IsKeywordEnabled("_ALPHABLEND_ON"));
    EXPECT_EQ(original->renderQueue(), Shader::kGeometryQueue);
    EXPECT_EQ(original->mainTexture(), texture);
}

TEST(Material, ChangingTheShaderKeepsValuesAlreadySet) {
    Material m(Shader::Find("Unlit/Color"));
    m.setColor(Color::red);
    m.setShader(Shader::Find("Lit"));
    EXPECT_EQ(m.color(), Color::red);
    // Never set on this material, so 0.5 has to be a shader default, read after the switch.
    EXPECT_FLOAT_EQ(m.GetFloat("_Cutoff"), 0.5f);
}

}  // namespace
}  // namespace engine
