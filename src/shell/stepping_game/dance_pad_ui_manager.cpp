/*
 * Writes the score as decimal text into the label, if one resolves.
 */
#include "shell/stepping_game/dance_pad_ui_manager.hpp"

#include <string>

namespace teleop {

void DancePadUIManager::SetScoreText(std::int32_t score) {
    if (engine::Label* label = m_TextScore.get()) label->setText(std::to_string(score));
}

}  // namespace teleop
