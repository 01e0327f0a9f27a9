/*
 * Builds small worlds and compares object identities to pin down when a renderer shares a material
 * and when it holds a private copy, which camera is picked as main, and what a new cube carries.
 * Each test has its own TestWorld, and its components live in that world. Camera::main() and
 * Camera::allCameras() take no world, so their results depend on the cameras alive at the moment
 * of the call.
 */
#include <gtest/gtest.h>

#include "engine/core/test_world.hpp"
#include "engine/physics/box_collider.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/mesh_renderer.hpp"
#include "engine/render/primitive.hpp"

namespace engine {
namespace {

TEST(Renderer, FirstMaterialAccessGivesThisRendererItsOwnCopy) {
    TestWorld tw;
    auto shared = std::make_shared<Material>(Shader::Find("Lit"));
    shared->setColor(Color::white);
    auto& a = tw->CreateObject("a").AddComponent<MeshRenderer>();
    auto& b = tw->CreateObject("b").AddComponent<MeshRenderer>();
    a.setSharedMaterial(shared);
    b.setSharedMaterial(shared);

    auto own = a.material();
    // An assertion, because the red write below proves nothing about sharing unless own and shared
    // are different objects.
    ASSERT_NE(own, shared);
    EXPECT_EQ(a.material(), own);  // later calls: the same copy
    EXPECT_EQ(a.sharedMaterial(), own);
    own->setColor(Color::red);
    EXPECT_EQ(shared->color(), Color::white);
    EXPECT_EQ(b.sharedMaterial()->color(), Color::white);

    // Putting the original back (as an indicator does when destroyed).
    a.setSharedMaterial(shared);
    EXPECT_EQ(a.sharedMaterial(), shared);
    // Assigning the shared material again drops the earlier copy's claim, so material() has to
    // copy afresh instead of handing out shared itself.
    EXPECT_NE(a.material(), shared);  // copied again on the next access

    auto& empty = tw->CreateObject("c").AddComponent<MeshRenderer>();
    EXPECT_EQ(empty.material(), nullptr);
}

TEST(Renderer, AnAssignedMaterialIsUsedAsItsOwn) {
    TestWorld tw;
    auto& r = tw->CreateObject("r").AddComponent<MeshRenderer>();
    auto mine = std::make_shared<Material>(Shader::Find("Lit"));
    r.setMaterial(mine);
    EXPECT_EQ(r.material(), mine);
}

TEST(Camera, MainIsTheFirstEnabledCameraMarkedMainOnAnActiveObject) {
    TestWorld tw;
    EXPECT_EQ(Camera::main(), nullptr);
    auto& mirror = tw->CreateObject("mirror").AddComponent<Camera>();
    EXPECT_EQ(Camera::main(), nullptr);  // not marked

    auto& off = tw->CreateObject("off").AddComponent<Camera>();
    off.isMainCamera = true;
    off.setEnabled(false);
    auto& hidden = tw->CreateObject("hidden").AddComponent<Camera>();
    hidden.isMainCamera = true;
    hidden.gameObject().SetActive(false);
    auto& head = tw->CreateObject("head").AddComponent<Camera>();
    head.isMainCamera = true;

    // off and hidden were both added and marked before head, but one is disabled and the other
    // sits on an inactive object, so the third marked camera wins.
    EXPECT_EQ(Camera::main(), &head);
    off.setEnabled(true);
    EXPECT_EQ(Camera::main(), &off);
    // The list asks for no mark, so mirror is in it. It leaves out hidden, whose object is
    // inactive, and keeps the order of creation.
    EXPECT_EQ(Camera::allCameras(), (std::vector<Camera*>{&mirror, &off, &head}));
}

TEST(Primitive, CubeHasARendererWithItsOwnMaterialAndAUnitBoxCollider) {
    TestWorld tw;
    SceneObject& a = Primitive::CreateCube(tw.world(), "LeftFootCollision");
    SceneObject& b = Primitive::CreateCube(tw.world());
    EXPECT_EQ(a.name(), "LeftFootCollision");
    ASSERT_NE(a.GetComponent<MeshRenderer>(), nullptr);
    ASSERT_NE(a.GetComponent<BoxCollider>(), nullptr);
    EXPECT_EQ(a.GetComponent<BoxCollider>()->size, glm::vec3(1.0f));
    EXPECT_NE(a.GetComponent<MeshRenderer>()->sharedMaterial(),
              b.GetComponent<MeshRenderer>()->sharedMaterial());
}

}  // namespace
}  // namespace engine
