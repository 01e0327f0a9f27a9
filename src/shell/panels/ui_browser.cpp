/*
 * Builds the two default addresses by putting an https prefix before the host constants.
 */
#include "shell/panels/ui_browser.hpp"

namespace teleop {

UIBrowser::UIBrowser()
    : defaultSearchWeb(std::string("https://") + kSearchHost + "/"),
      homePage(std::string("https://") + kVideoHost + "/video?keyword=dance") {}

UIBrowser::~UIBrowser() = default;

}  // namespace teleop
