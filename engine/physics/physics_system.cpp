#include "engine/physics/physics_system.hpp"

#include <exception>
#include <map>
#include <utility>
#include <vector>

#include "engine/core/behaviour.hpp"
#include "engine/core/ref.hpp"
#include "engine/core/scene_object.hpp"
#include "engine/io/log.hpp"
#include "engine/physics/collider.hpp"

namespace engine {
namespace detail {

struct Contact {
    Ref<Collider> a;
    Ref<Collider> b;
    bool announced = false;  // its enter has gone out: an exit is owed
};

// Keyed by address; a collider's contacts are erased before it is freed, so a
// key never names a dead collider whose address could be reused.
using ContactKey = std::pair<const Collider*, const Collider*>;

struct PhysicsState {
    std::vector<Ref<Collider>> colliders;  // in the order they woke
    std::map<ContactKey, Contact> contacts;
};

}  // namespace detail

namespace {

enum class Phase { Enter, Stay, Exit };

detail::ContactKey KeyOf(const Collider& a, const Collider& b) {
    return &a < &b ? detail::ContactKey{&a, &b} : detail::ContactKey{&b, &a};
}

const char* PhaseName(Phase phase) {
    switch (phase) {
        case Phase::Enter:
            return "OnTriggerEnter";
        case Phase::Stay:
            return "OnTriggerStay";
        case Phase::Exit:
            return "OnTriggerExit";
    }
    return "";
}

// Calls the phase on every enabled behaviour of self's object, with `other`.
void NotifyObject(const Ref<Collider>& self, const Ref<Collider>& other, Phase phase) {
    Collider* selfCollider = self.get();
    if (selfCollider == nullptr || !other) return;
    std::vector<Ref<Behaviour>> receivers;
    for (Behaviour* b : selfCollider->gameObject().GetComponents<Behaviour>())
        receivers.emplace_back(b);
    for (const Ref<Behaviour>& receiver : receivers) {
        Collider* otherCollider = other.get();
        if (otherCollider == nullptr || !self) return;
        Behaviour* behaviour = receiver.get();
        if (behaviour == nullptr || !behaviour->isActiveAndEnabled()) continue;
        try {
            switch (phase) {
                case Phase::Enter:
                    behaviour->OnTriggerEnter(*otherCollider);
                    break;
                case Phase::Stay:
                    behaviour->OnTriggerStay(*otherCollider);
                    break;
                case Phase::Exit:
                    behaviour->OnTriggerExit(*otherCollider);
                    break;
            }
        } catch (const std::exception& e) {
            // Same form as the frame loop's guarded callbacks.
            Log::Error("Exception in {}.{}: {}", receiver ? receiver->name() : std::string("?"),
                       PhaseName(phase), e.what());
        } catch (...) {
            Log::Error("Exception in {}.{}: unknown exception",
                       receiver ? receiver->name() : std::string("?"), PhaseName(phase));
        }
    }
}

void Notify(const detail::Contact& contact, Phase phase) {
    NotifyObject(contact.a, contact.b, phase);
    NotifyObject(contact.b, contact.a, phase);
}

bool Eligible(const Collider& c) {
    return c.isActiveAndEnabled();
}

}  // namespace

PhysicsSystem::PhysicsSystem(World&) : state_(std::make_shared<detail::PhysicsState>()) {}

PhysicsSystem::~PhysicsSystem() = default;

void PhysicsSystem::Register(Collider& collider) {
    for (const auto& known : state_->colliders)
        if (known.get() == &collider) return;
    state_->colliders.emplace_back(&collider);
}

void PhysicsSystem::BeforeUpdate(World&) {
    // Keep the state alive even if a callback ends the world's systems.
    const std::shared_ptr<detail::PhysicsState> state = state_;
    std::erase_if(state->colliders, [](const Ref<Collider>& c) { return !c; });

    std::vector<Collider*> live;
    std::vector<OrientedBox> boxes;
    for (const auto& ref : state->colliders) {
        Collider* c = ref.get();
        if (Eligible(*c)) {
            live.push_back(c);
            boxes.push_back(c->WorldBox());
        }
    }

    std::map<detail::ContactKey, detail::Contact> now;
    std::vector<std::pair<detail::Contact, Phase>> events;
    for (std::size_t i = 0; i < live.size(); ++i) {
        for (std::size_t j = i + 1; j < live.size(); ++j) {
            if (!live[i]->isTrigger && !live[j]->isTrigger) continue;
            if (!boxes[i].Overlaps(boxes[j])) continue;
            const auto key = KeyOf(*live[i], *live[j]);
            detail::Contact contact{Ref<Collider>(live[i]), Ref<Collider>(live[j])};
            auto previous = state->contacts.find(key);
            const bool known = previous != state->contacts.end();
            contact.announced = known && previous->second.announced;
            events.emplace_back(contact, known ? Phase::Stay : Phase::Enter);
            now.emplace(key, std::move(contact));
        }
    }
    std::vector<std::pair<detail::Contact, Phase>> exits;
    for (const auto& [key, contact] : state->contacts)
        if (!now.contains(key) && contact.announced) exits.emplace_back(contact, Phase::Exit);

    // The new set is in place before any callback, so a destruction inside one
    // finds (and ends) the contacts of this frame.
    state->contacts = std::move(now);
    for (const auto& [contact, phase] : exits) Notify(contact, phase);
    for (const auto& [contact, phase] : events) {
        if (!contact.a || !contact.b) continue;
        // A contact ended by a destruction earlier in this frame is not raised again.
        auto it = state->contacts.find(KeyOf(*contact.a, *contact.b));
        if (it == state->contacts.end()) continue;
        it->second.announced = true;
        Notify(contact, phase);
    }
}

void PhysicsSystem::ColliderDestroyed(detail::PhysicsState& state, Collider& collider) {
    std::vector<detail::Contact> ended;
    for (auto it = state.contacts.begin(); it != state.contacts.end();) {
        if (it->first.first == &collider || it->first.second == &collider) {
            if (it->second.announced) ended.push_back(it->second);
            it = state.contacts.erase(it);
        } else {
            ++it;
        }
    }
    // Only the partner hears it: the dying side has had its OnDisable already when
    // its whole object goes.
    for (const auto& contact : ended) {
        const bool selfIsA = contact.a.get() == &collider;
        NotifyObject(selfIsA ? contact.b : contact.a, selfIsA ? contact.a : contact.b, Phase::Exit);
    }
}

void PhysicsSystem::Forget(detail::PhysicsState& state, const Collider& collider) {
    std::erase_if(state.contacts, [&collider](const auto& entry) {
        return entry.first.first == &collider || entry.first.second == &collider;
    });
}

std::size_t PhysicsSystem::contactCount() const {
    return state_->contacts.size();
}

bool PhysicsSystem::InContact(const Collider& a, const Collider& b) const {
    return state_->contacts.contains(KeyOf(a, b));
}

}  // namespace engine
