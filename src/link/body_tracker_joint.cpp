#include "link/body_tracker_joint.hpp"
