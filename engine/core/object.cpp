/*
 * Creates an object's life token and marks it dead on destruction, so Refs that outlive the object
 * read as none.
 */
#include "engine/core/object.hpp"

namespace engine {

Object::Object(std::string name)
    : name_(std::move(name)), token_(std::make_shared<detail::LifeToken>()) {}

Object::~Object() {
    MarkDestroyed();
}

}  // namespace engine
